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
