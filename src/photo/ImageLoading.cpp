#include "photo/ImageLoading.h"

#include "photo/HeifDecoding.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"

#include <QBuffer>
#include <QImageReader>

namespace {
// Per decoded image. 1 GiB holds a 32-bit image of 268 megapixels, with room
// for the rotated copy an upright decode of a 50-megapixel photo makes; the
// toolkit's default of 128 MB stops at 33 megapixels.
constexpr int photoAllocationLimitMb = 1024;
} // namespace

void allowLargePhotos()
{
    if (QImageReader::allocationLimit() < photoAllocationLimitMb)
        QImageReader::setAllocationLimit(photoAllocationLimitMb);
}

QImage loadUprightImage(const QString &path)
{
    if (isHeifHeader(readPhotoHeader(path)))
        return loadUprightImage(readPhotoFile(path), path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage loadUprightImage(const PhotoFile &file, const QString &decodePath)
{
    if (!file.supported)
        return loadUprightImage(decodePath);
    if (file.heif) {
        QString error;
        return decodeHeifImage(file.bytes, &error);
    }
    QBuffer buffer;
    buffer.setData(file.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

qint64 uprightFrameBytes(const PhotoFile &file, bool *turned)
{
    *turned = false;
    if (!file.supported)
        return -1;
    QBuffer buffer;
    buffer.setData(file.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return -1;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return -1;
    *turned = reader.transformation() != QImageIOHandler::TransformationNone;
    return qint64(size.width()) * size.height() * 4;
}
