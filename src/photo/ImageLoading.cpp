#include "photo/ImageLoading.h"

#include "photo/HeifDecoding.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <algorithm>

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

namespace {

// Turns the decoded image upright as the EXIF orientation asks, the way the
// reader's own transformation does, but keeping the colour profile: the
// toolkit drops it for the quarter turns of orientations 5 to 8.
QImage turnedUpright(QImage image, QImageIOHandler::Transformations orientation)
{
    if (image.isNull() || orientation == QImageIOHandler::TransformationNone)
        return image;
    const QColorSpace colorSpace = image.colorSpace();
    if (orientation == QImageIOHandler::TransformationRotate270) {
        image = image.transformed(QTransform().rotate(270));
    } else {
        image = image.mirrored(orientation & QImageIOHandler::TransformationMirror,
                               orientation & QImageIOHandler::TransformationFlip);
        if (orientation & QImageIOHandler::TransformationRotate90)
            image = image.transformed(QTransform().rotate(90));
    }
    if (colorSpace.isValid())
        image.setColorSpace(colorSpace);
    return image;
}

} // namespace

QImage turnedUprightFor(QImage image, int exifOrientation)
{
    // The reader's own reading of the tag.
    static const QImageIOHandler::Transformations transformations[] = {
        QImageIOHandler::TransformationNone,
        QImageIOHandler::TransformationMirror,
        QImageIOHandler::TransformationRotate180,
        QImageIOHandler::TransformationFlip,
        QImageIOHandler::TransformationFlipAndRotate90,
        QImageIOHandler::TransformationRotate90,
        QImageIOHandler::TransformationMirrorAndRotate90,
        QImageIOHandler::TransformationRotate270};
    if (exifOrientation < 1 || exifOrientation > 8)
        return image;
    return turnedUpright(std::move(image), transformations[exifOrientation - 1]);
}

namespace {

QImage uprightFrom(QImageReader &reader)
{
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations orientation = reader.transformation();
    return turnedUpright(reader.read(), orientation);
}

} // namespace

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
    return uprightFrom(reader);
}

QImage loadUprightImage(const PhotoFile &file, const QString &decodePath, const FrameAllocator &allocate,
                        QString *problem)
{
    if (!file.supported || file.heif)
        return loadUprightImage(file, decodePath);
    // The reader reads only the header here: its orientation is the one its
    // own decode would apply.
    QBuffer buffer;
    buffer.setData(file.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations orientation = reader.transformation();
    QString damage;
    QImage image = decodeJpeg(file.bytes, allocate, &damage);
    // Damaged data is refused, not handed to the toolkit's reader, which
    // would fill in what it could not read.
    if (image.isNull() && !damage.isEmpty()) {
        if (problem)
            *problem = damage;
        return {};
    }
    if (image.isNull())
        return uprightFrom(reader);
    return turnedUpright(std::move(image), orientation);
}

bool isCompleteJpeg(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xFF\xD8"))
        return true;
    const auto byteAt = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    qsizetype pos = 2;
    while (pos + 1 < bytes.size()) {
        if (byteAt(pos) != 0xFF)
            return false;
        while (pos < bytes.size() && byteAt(pos) == 0xFF)
            ++pos;
        if (pos >= bytes.size())
            return false;
        const unsigned char marker = byteAt(pos++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 1 >= bytes.size())
            return false;
        const qsizetype length = (qsizetype(byteAt(pos)) << 8) | byteAt(pos + 1);
        if (length < 2 || pos + length > bytes.size())
            return false;
        pos += length;
        // The compressed data follows the first scan header; it must reach
        // the end marker, looked for from the end, where it stands.
        if (marker == 0xDA)
            return bytes.lastIndexOf("\xFF\xD9") >= pos;
    }
    return false;
}

int tiffPageCount(const PhotoFile &file)
{
    if (!file.supported ||
        !(file.bytes.startsWith(QByteArray("II*\0", 4)) || file.bytes.startsWith(QByteArray("MM\0*", 4))))
        return 1;
    QBuffer buffer;
    buffer.setData(file.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 1;
    QImageReader reader(&buffer, "tiff");
    return std::max(1, reader.imageCount());
}

qint64 uprightFrameBytes(const PhotoFile &file, bool *turned)
{
    *turned = false;
    if (!file.supported)
        return -1;
    if (file.heif) {
        // libheif's own buffer comes first, then the 32-bit copy: counted as
        // a turned copy.
        const QSize size = heifImageSize(file.bytes);
        if (!size.isValid())
            return -1;
        *turned = true;
        return qint64(size.width()) * size.height() * 4;
    }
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
