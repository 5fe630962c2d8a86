/*
 * Makes small photo files and reads their metadata back through Exiv2. The picture has to be
 * written first, since the tag and thumbnail functions edit a file that already exists; gpsTags
 * and cameraTags only build lists for writeTags to store. Each metadata function reopens the file
 * by its path, so no state is kept between calls and a read shows what reached the disk. An
 * exivcompat::Error is caught in the function that meets it and becomes a false, null or empty
 * result. Multi-page TIFFs are put together byte by byte.
 */
#include "TestPhotos.h"

#include "geo/Utm.h"
#include "photo/Exiv2Compat.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <array>
#include <cmath>

namespace testphotos {

namespace {

std::string bytes(const QString &path)
{
    return QFileInfo(path).absoluteFilePath().toUtf8().toStdString();
}

// Opens the file with its present metadata loaded. Without readMetadata, a later writeMetadata
// would store the new entries and drop the old ones. Both Exiv2 calls can throw, so callers keep
// open inside their try block.
exivcompat::ImagePtr open(const QString &path)
{
    initializeMetadataLibrary();
    auto image = Exiv2::ImageFactory::open(bytes(path));
    image->readMetadata();
    return image;
}

QString dms(double value)
{
    const double a = std::fabs(value);
    const int d = int(a);
    const int m = int((a - d) * 60);
    const long long s100 = std::llround(((a - d) * 60 - m) * 60 * 100);
    return QStringLiteral("%1/1 %2/1 %3/100").arg(d).arg(m).arg(s100);
}

} // namespace

bool writePhoto(const QString &path, QSize size, const QColor &color, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QImageWriter writer(path);
    // Overrides the suffix, so a file can hold another format than its name says.
    if (format)
        writer.setFormat(format);
    return writer.write(image);
}

// The image is encoded in memory first, so a failed encoding returns before the file is touched.
// ExifThumb works on the EXIF data held by file, and only writeMetadata brings the change to disk.
bool writeThumbnail(const QString &path, const QImage &image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 95))
        return false;
    try {
        auto file = open(path);
        Exiv2::ExifThumb thumb(file->exifData());
        exivcompat::setJpegThumbnail(thumb, jpeg.toStdString());
        file->writeMetadata();
        return true;
    } catch (const exivcompat::Error &) {
        return false;
    }
}

QImage readThumbnail(const QString &path)
{
    try {
        auto file = open(path);
        Exiv2::ExifThumbC thumb(file->exifData());
        // A photo without a thumbnail gives no bytes here; loadFromData then fails and the
        // returned image stays null.
        const std::string bytes = exivcompat::bytesOf(thumb.copy());
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size()), "JPEG");
        return image;
    } catch (const exivcompat::Error &) {
        return {};
    }
}

// Tags are set in memory and written together at the end, so one that throws keeps those before it
// from reaching the file too. A key that starts with neither Exif. nor Iptc. is taken as XMP.
bool writeTags(const QString &path, const QList<Tag> &tags, QString *error)
{
    try {
        auto image = open(path);
        for (const Tag &tag : tags) {
            const std::string key = tag.key.toStdString();
            const std::string value = tag.value.toStdString();
            if (tag.key.startsWith(QLatin1String("Exif."))) {
                Exiv2::ExifKey exifKey(key);
                // The type of a tag counts in this branch only; IPTC and XMP values are assigned
                // as plain text.
                exivcompat::ValuePtr v = Exiv2::Value::create(
                    tag.type.isEmpty() ? exifKey.defaultTypeId()
                                       : Exiv2::TypeInfo::typeId(tag.type.toStdString()));
                v->read(value);
                // add appends without looking for an entry of the same key, while operator[] below
                // replaces the value of one that exists. The value is copied, so v may go out of
                // scope.
                image->exifData().add(exifKey, v.get());
            } else if (tag.key.startsWith(QLatin1String("Iptc."))) {
                image->iptcData()[key] = value;
            } else {
                image->xmpData()[key] = value;
            }
        }
        image->writeMetadata();
        return true;
    } catch (const exivcompat::Error &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

QList<Tag> gpsTags(double latitude, double longitude)
{
    return {
        {QStringLiteral("Exif.GPSInfo.GPSLatitudeRef"), latitude < 0 ? "S" : "N", {}},
        {QStringLiteral("Exif.GPSInfo.GPSLatitude"), dms(latitude), {}},
        {QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"), longitude < 0 ? "W" : "E", {}},
        {QStringLiteral("Exif.GPSInfo.GPSLongitude"), dms(longitude), {}},
    };
}

QList<Tag> cameraTags(const QString &dateTime)
{
    return {
        {QStringLiteral("Exif.Image.Make"), QStringLiteral("TestCam"), {}},
        {QStringLiteral("Exif.Image.Model"), QStringLiteral("Field 1"), {}},
        {QStringLiteral("Exif.Photo.DateTimeOriginal"), dateTime, {}},
        {QStringLiteral("Exif.Image.DateTime"), dateTime, {}},
    };
}

std::optional<QString> readTag(const QString &path, const QString &key)
{
    try {
        auto image = open(path);
        const std::string k = key.toStdString();
        if (key.startsWith(QLatin1String("Exif."))) {
            auto it = image->exifData().findKey(Exiv2::ExifKey(k));
            if (it != image->exifData().end())
                return QString::fromStdString(it->toString());
        } else if (key.startsWith(QLatin1String("Iptc."))) {
            auto it = image->iptcData().findKey(Exiv2::IptcKey(k));
            if (it != image->iptcData().end())
                return QString::fromStdString(it->toString());
        } else {
            auto it = image->xmpData().findKey(Exiv2::XmpKey(k));
            if (it != image->xmpData().end())
                return QString::fromStdString(it->toString());
        }
    } catch (const exivcompat::Error &) {
    }
    return std::nullopt;
}

// Knows EXIF keys only: an Iptc or Xmp key makes the ExifKey constructor throw, which ends in an
// empty type.
QString tagType(const QString &path, const QString &key)
{
    try {
        auto image = open(path);
        auto it = image->exifData().findKey(Exiv2::ExifKey(key.toStdString()));
        if (it != image->exifData().end())
            return QString::fromUtf8(it->typeName());
    } catch (const exivcompat::Error &) {
    }
    return {};
}

QList<QPair<qint64, qint64>> readRationals(const QString &path, const QString &key)
{
    QList<QPair<qint64, qint64>> result;
    try {
        auto image = open(path);
        auto it = image->exifData().findKey(Exiv2::ExifKey(key.toStdString()));
        if (it == image->exifData().end())
            return result;
        const Exiv2::Value &v = it->value();
        for (size_t i = 0; i < size_t(v.count()); ++i) {
            // Other integer types are converted as well, so a Short of 5 is read as (5, 1).
            const Exiv2::Rational r = v.toRational(long(i));
            result.append({r.first, r.second});
        }
    } catch (const exivcompat::Error &) {
    }
    return result;
}

QStringList allKeys(const QString &path)
{
    QStringList keys;
    try {
        auto image = open(path);
        for (const auto &d : image->exifData())
            keys << QString::fromStdString(d.key());
        for (const auto &d : image->iptcData())
            keys << QString::fromStdString(d.key());
        for (const auto &d : image->xmpData())
            keys << QString::fromStdString(d.key());
    } catch (const exivcompat::Error &) {
    }
    return keys;
}

} // namespace testphotos

namespace testphotos {

bool writeGpsPhoto(const QString &path, QSize size, const QColor &color, const char *format)
{
    double latitude = 0.0;
    double longitude = 0.0;
    // Easting 500000 is the central meridian of zone 19, 69 degrees west, and band H lies in the
    // south, so both values are negative and gpsTags writes S and W.
    utmToLatLon(19, 'H', 500000.0, 6000000.0, latitude, longitude);
    return writePhoto(path, size, color, format) && writeTags(path, gpsTags(latitude, longitude));
}

} // namespace testphotos

namespace testphotos {

bool writeTiffPages(const QString &path, const QList<QColor> &pages, QSize size)
{
    QByteArray tiff("II*\0", 4);
    const auto put16 = [&tiff](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&tiff](quint32 v) {
        for (int shift = 0; shift < 32; shift += 8)
            tiff.append(char((v >> shift) & 0xFF));
    };
    const auto patch32 = [&tiff](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            tiff[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // Offset 4, where the header keeps the place of the first directory. Afterwards this is the
    // position of the latest directory's closing link, which stays 0 until another page patches
    // it; the 0 left in the last one ends the chain.
    int nextIfdLink = int(tiff.size());
    put32(0);
    const quint32 stripBytes = quint32(size.width() * size.height() * 3);
    for (const QColor &color : pages) {
        const quint32 strip = quint32(tiff.size());
        for (quint32 i = 0; i < stripBytes / 3; ++i)
            tiff.append(char(color.red())).append(char(color.green())).append(char(color.blue()));
        // Three shorts take six bytes, more than the four of an entry's value field, so they are
        // stored apart and entry 258 holds their offset.
        const quint32 bits = quint32(tiff.size());
        put16(8);
        put16(8);
        put16(8);
        // A directory must start at an even offset. A 3 x 3 page has 27 pixel bytes from offset 8,
        // its bit counts end at 41, and one zero byte moves the directory to 42.
        if (tiff.size() % 2)
            tiff.append('\0');
        // The directory's place is known only after the pixels and bit counts. At 32 x 24 the
        // first strip runs from 8 to 2312 and the counts to 2318, so 2318 is written at offset 4.
        patch32(nextIfdLink, quint32(tiff.size()));
        // Tag, type (3 short, 4 long), count, value; in tag order.
        const QList<std::array<quint32, 4>> entries{
            {254, 4, 1, 2}, // a page of a document
            {256, 4, 1, quint32(size.width())},
            {257, 4, 1, quint32(size.height())},
            {258, 3, 3, bits},
            {259, 3, 1, 1}, // no compression
            {262, 3, 1, 2}, // RGB
            {273, 4, 1, strip},
            {277, 3, 1, 3},
            {278, 4, 1, quint32(size.height())},
            {279, 4, 1, stripBytes},
            {284, 3, 1, 1},
        };
        put16(quint16(entries.size()));
        for (const auto &entry : entries) {
            put16(quint16(entry[0]));
            put16(quint16(entry[1]));
            put32(entry[2]);
            if (entry[1] == 3 && entry[2] == 1) {
                put16(quint16(entry[3]));
                put16(0);
            } else {
                put32(entry[3]);
            }
        }
        nextIfdLink = int(tiff.size());
        put32(0);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(tiff) == tiff.size();
}

} // namespace testphotos
