/*
 * Reads a photo's GPS position, image direction and altitude from its EXIF tags as signed numbers.
 * The overload with a path checks and loads the file, then hands over to the overload with
 * metadata, which looks up the tags under metadataMutex. The helpers pass a missing or malformed
 * value on as nullptr or nullopt, so that it costs only the item it belongs to. The result speaks
 * for the position alone: direction and altitude have their own flags and may be set when it is
 * false.
 */
#include "photo/ExifGps.h"

#include "photo/Exiv2Compat.h"
#include "photo/MetadataMutex.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoMetadata.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <optional>

namespace {

void reportError(const QString &reason)
{
    qDebug().noquote() << QStringLiteral("Error leyendo EXIF: ") + reason;
}

// The pointer leads into exif, so it is good only while that data stays unchanged, here for as
// long as the lock is held.
const Exiv2::Exifdatum *findTag(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? nullptr : &*it;
}

template <typename Pair> std::optional<double> ratio(const Pair &r)
{
    if (r.second == 0)
        return std::nullopt;
    // Converted before dividing to keep the fraction: 1368/100 gives 13.68, where integers would
    // give 13.
    return static_cast<double>(r.first) / static_cast<double>(r.second);
}

// Component n of a rational tag as a double. Only true rationals count: a
// text or integer value converts to nonsense through Exiv2's conversions, and
// a zero denominator would give an infinite or NaN value, so both read as
// absent. Unsigned rationals keep their full 32-bit range.
std::optional<double> rationalAt(const Exiv2::Value &value, size_t index)
{
    // The type the file really stored decides, since a tag can be written with another type than
    // its standard one.
    if (const auto *urational = dynamic_cast<const Exiv2::URationalValue *>(&value)) {
        if (index < urational->value_.size())
            return ratio(urational->value_[index]);
    } else if (const auto *srational = dynamic_cast<const Exiv2::RationalValue *>(&value)) {
        if (index < srational->value_.size())
            return ratio(srational->value_[index]);
    }
    return std::nullopt;
}

// A missing tag counts as zero components, which spares the callers a null check before they use
// datum.
long componentCount(const Exiv2::Exifdatum *datum)
{
    return datum ? static_cast<long>(datum->count()) : 0;
}

// Degrees, minutes and seconds as decimal degrees; nullopt unless all three
// components are usable rationals.
std::optional<double> readDegrees(const Exiv2::Exifdatum *datum)
{
    if (componentCount(datum) < 3)
        return std::nullopt;
    const Exiv2::Value &value = datum->value();
    const auto degrees = rationalAt(value, 0);
    const auto minutes = rationalAt(value, 1);
    const auto seconds = rationalAt(value, 2);
    // One unusable part refuses the whole coordinate, so seconds written as 0/0 do not pass for
    // zero.
    if (!degrees || !minutes || !seconds)
        return std::nullopt;
    // 3, 42 and 13.68 give 3 + 0.7 + 0.0038 = 3.7038. Minutes with decimals work as well: 42.228
    // and 0 seconds come to the same.
    return *degrees + *minutes / 60.0 + *seconds / 3600.0;
}

std::optional<double> readFirstRational(const Exiv2::Exifdatum *datum)
{
    if (componentCount(datum) < 1)
        return std::nullopt;
    return rationalAt(datum->value(), 0);
}

// datum must not be null; the caller has checked it.
bool referenceIs(const Exiv2::Exifdatum *datum, const char *upper, const char *lower)
{
    const std::string text = datum->toString();
    return text == upper || text == lower;
}

} // namespace

bool readExifGps(const QString &path, ExifGpsData &data)
{
    // Cleared before any check, so that a failure does not leave an earlier photo's values behind.
    data = ExifGpsData();

    if (!QFileInfo(path).isFile()) {
        reportError(QStringLiteral("no se encontró el archivo ") + path);
        return false;
    }
    // Exiv2 can crash or hang on a movie or an EPS file renamed .jpg.
    const PhotoFile file = readPhotoFile(path);
    if (!file.supported) {
        reportError(QStringLiteral("formato de archivo no admitido ") + path);
        return false;
    }
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(file, &error)) {
        reportError(error);
        return false;
    }
    return readExifGps(metadata, data);
}

bool readExifGps(const PhotoMetadata &metadata, ExifGpsData &data)
{
    data = ExifGpsData();
    bool result = false;
    try {
        // Declared inside the try block, so the mutex is already released when the handler below
        // runs.
        QMutexLocker locker(&metadataMutex);
        const Exiv2::ExifData &exif = metadata.exifData();
        if (exif.empty())
            return false;

        const Exiv2::Exifdatum *latitude = findTag(exif, "Exif.GPSInfo.GPSLatitude");
        const Exiv2::Exifdatum *latitudeRef = findTag(exif, "Exif.GPSInfo.GPSLatitudeRef");
        const Exiv2::Exifdatum *longitude = findTag(exif, "Exif.GPSInfo.GPSLongitude");
        const Exiv2::Exifdatum *longitudeRef = findTag(exif, "Exif.GPSInfo.GPSLongitudeRef");
        // The references are required too, because without them a coordinate could lie in either
        // hemisphere.
        if (latitude && latitudeRef && longitude && longitudeRef) {
            const auto lat = readDegrees(latitude);
            const auto lon = readDegrees(longitude);
            if (lat && lon) {
                // Any reference other than S or W leaves the value positive, that is, north or
                // east.
                data.latitude = referenceIs(latitudeRef, "S", "s") ? -*lat : *lat;
                data.longitude = referenceIs(longitudeRef, "W", "w") ? -*lon : *lon;
                result = true;
            }
        }

        if (const auto direction = readFirstRational(findTag(exif, "Exif.GPSInfo.GPSImgDirection"))) {
            data.direction = *direction;
            data.hasDirection = true;
        }

        if (const auto altitude = readFirstRational(findTag(exif, "Exif.GPSInfo.GPSAltitude"))) {
            data.altitude = *altitude;
            data.hasAltitude = true;
            const Exiv2::Exifdatum *altitudeRef = findTag(exif, "Exif.GPSInfo.GPSAltitudeRef");
            // A reference of 1 means below sea level. The count is checked first because an empty
            // value has no component 0 to convert; without a reference the altitude stays as read.
            if (componentCount(altitudeRef) >= 1 && exivcompat::toUint32(*altitudeRef, 0) == 1)
                data.altitude = -data.altitude;
        }
    } catch (const exivcompat::Error &e) {
        reportError(QString::fromUtf8(e.what()));
        // An error partway gives false even if the position is already in data, so callers must go
        // by the result.
        return false;
    }
    return result;
}
