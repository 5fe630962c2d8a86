// cartofolio-heif-decode: libheif run on one HEIF file in a process of its
// own, so that a crash, an abort or a hang inside the decoder ends only this
// process and costs the batch one photo. The file comes on standard input,
// the answer (heifreply) goes to standard output.
//
//   cartofolio-heif-decode imagen|metadatos|tamano MEMORIA_BYTES
#include "photo/AddressSpaceLimit.h"
#include "photo/HeifDecodeReply.h"
#include "photo/LibheifDecoding.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readAllInput()
{
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(chunk, qsizetype(n));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: cartofolio-heif-decode imagen|metadatos|tamano MEMORIA_BYTES\n");
        return 2;
    }
    // The limit before the first byte of the file is looked at.
    const unsigned long long memory = std::strtoull(argv[2], nullptr, 10);
    if (!limitAddressSpace(memory))
        return 3;
    const QByteArray bytes = readAllInput();
    const QByteArray mode(argv[1]);
    QString error;
    QByteArray reply;
    if (mode == "imagen") {
        const QImage image = libheifDecodeImage(bytes, &error);
        reply = image.isNull() ? heifreply::failure(error) : heifreply::image(image);
    } else if (mode == "metadatos") {
        HeifMetadataBlocks blocks;
        reply = libheifReadMetadata(bytes, blocks, &error) ? heifreply::metadata(blocks)
                                                           : heifreply::failure(error);
    } else if (mode == "tamano") {
        reply = heifreply::size(libheifImageSize(bytes));
    } else {
        return 2;
    }
    return heifreply::writeWhole(STDOUT_FILENO, reply) ? 0 : 1;
}
