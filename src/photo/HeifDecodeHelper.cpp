// cartofolio-heif-decode: libheif run on one HEIF file in a process of its
// own, so that a crash, an abort or a hang inside the decoder ends only this
// process and costs the batch one photo. The file comes on standard input,
// the answer (heifreply) goes to standard output.
//
//   cartofolio-heif-decode imagen|metadatos|tamano|todo MEMORIA_BYTES
//
// "todo" answers all three for one start: a batch asks for them all.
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

bool writeAllOutput(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writePart(const QByteArray &answer)
{
    return writeAllOutput(heifreply::partHead(answer.size())) && writeAllOutput(answer);
}

QByteArray metadataAnswer(const QByteArray &bytes)
{
    HeifMetadataBlocks blocks;
    QString error;
    return libheifReadMetadata(bytes, blocks, &error) ? heifreply::metadata(blocks)
                                                      : heifreply::failure(error);
}

QByteArray imageAnswer(const QByteArray &bytes)
{
    QString error;
    const QImage image = libheifDecodeImage(bytes, &error);
    return image.isNull() ? heifreply::failure(error) : heifreply::image(image);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: cartofolio-heif-decode imagen|metadatos|tamano|todo MEMORIA_BYTES\n");
        return 2;
    }
    // The limit before the first byte of the file is looked at.
    const unsigned long long memory = std::strtoull(argv[2], nullptr, 10);
    if (!limitAddressSpace(memory))
        return 3;
    const QByteArray bytes = readAllInput();
    const QByteArray mode(argv[1]);
    if (mode == "todo")
        return writePart(metadataAnswer(bytes)) && writePart(heifreply::size(libheifImageSize(bytes))) &&
                       writePart(imageAnswer(bytes))
                   ? 0
                   : 1;
    QByteArray reply;
    if (mode == "imagen") {
        reply = imageAnswer(bytes);
    } else if (mode == "metadatos") {
        reply = metadataAnswer(bytes);
    } else if (mode == "tamano") {
        reply = heifreply::size(libheifImageSize(bytes));
    } else {
        return 2;
    }
    return writeAllOutput(reply) ? 0 : 1;
}
