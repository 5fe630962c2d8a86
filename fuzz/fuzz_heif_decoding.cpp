// The HEIF reader on any bytes: the metadata blocks, the container's size and
// the decoded picture are read or declined, never a crash.
#include "FuzzSupport.h"

#include "photo/HeifDecoding.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    // Before the first input, so that the fuzzer counts the module's code
    // from the start.
    QString error;
    fuzzCheck(loadHeifModule(&error), "the HEIF module loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    HeifMetadataBlocks blocks;
    QString error;
    // In this process, where the fuzzer sees the crash a helper would hide.
    readHeifMetadataInProcess(bytes, blocks, &error);
    heifImageSizeInProcess(bytes);
    const QImage image = decodeHeifImageInProcess(bytes, &error);
    if (!image.isNull())
        fuzzCheck(image.width() > 0 && image.height() > 0, "a decoded HEIF has pixels");
    return 0;
}
