// The metadata snapshot of any file, restored into a good JPEG held in
// memory: either the restore is refused and the JPEG is left as it was, or
// the result is still a JPEG of the same picture.
#include "FuzzSupport.h"

#include "photo/PhotoMetadata.h"

#include <QBuffer>
#include <QImage>

namespace {

QByteArray goodJpeg;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 60));
    QBuffer buffer(&goodJpeg);
    buffer.open(QIODevice::WriteOnly);
    fuzzCheck(picture.save(&buffer, "JPEG"), "the JPEG image plugin is available");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzFile(data, size, QStringLiteral("foto.jpg"));
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(path, &error))
        return 0;
    metadata.setUprightOrientation();

    QByteArray encoded = goodJpeg;
    if (!metadata.writeInto(encoded, &error)) {
        fuzzCheck(encoded == goodJpeg, "a refused restore leaves the JPEG untouched");
        return 0;
    }
    const QImage restored = QImage::fromData(encoded, "JPEG");
    fuzzCheck(restored.size() == QSize(16, 12), "the restored JPEG still holds the picture");
    return 0;
}
