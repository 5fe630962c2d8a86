// A stand-in for cartofolio-heif-decode that fails as a broken decoder
// would, told how by the bytes it is given: "abort", "hang", "crash",
// "memory", "garbage" or "exit".
#include "photo/AddressSpaceLimit.h"

#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    if (argc == 3)
        limitAddressSpace(std::strtoull(argv[2], nullptr, 10));
    char input[64] = {};
    const ssize_t n = read(STDIN_FILENO, input, sizeof input - 1);
    const QByteArray how(input, n > 0 ? int(n) : 0);
    if (how == "abort")
        std::abort();
    if (how == "hang")
        for (;;)
            pause();
    if (how == "crash")
        std::raise(SIGSEGV);
    if (how == "memory") {
        // Until the limit refuses: an uncaught bad_alloc ends in an abort.
        std::vector<char *> blocks;
        for (;;) {
            char *block = new char[64 << 20];
            std::memset(block, 1, 64 << 20);
            blocks.push_back(block);
        }
    }
    if (how == "garbage")
        return write(STDOUT_FILENO, "not an answer", 13) == 13 ? 0 : 1;
    return 7;
}
