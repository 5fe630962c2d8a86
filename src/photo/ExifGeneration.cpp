/*
 * Turns a GPS fix and a date-time into a list of EXIF tags, each holding either text or unsigned
 * rationals; no file is touched here. Both public generators build on positionTags and
 * gpsTimeTags. They differ in how they read the time: generateExifTags takes it as a local wall
 * clock and also gives the camera's date-times, while generateGpsTags takes it as an instant and
 * gives the GPS block alone.
 */
#include "photo/ExifGeneration.h"

#include <cmath>
#include <limits>

namespace {

ExifTagValue textTag(const char *key, const QString &text)
{
    return {QString::fromLatin1(key), text, {}};
}

ExifTagValue rationalTag(const char *key, const QList<UnsignedRational> &rationals)
{
    return {QString::fromLatin1(key), QString(), rationals};
}

} // namespace

std::uint32_t saturatedUnsigned(double value)
{
    const double rounded = std::round(value);
    // Written as a negation so that NaN, which fails every comparison, ends here too. Converting
    // NaN or a value out of range to an integer is undefined, hence both checks before the cast.
    if (!(rounded > 0.0))
        return 0;
    if (rounded >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

QList<UnsignedRational> exifDegreeTriple(double degrees)
{
    // For -3.7038: d is 3, m is trunc(42.228) = 42 and the rest is 13.68 seconds, stored as
    // 13680/1000. The sign is dropped here and has to travel in a reference tag.
    const double v = std::fabs(degrees);
    const double d = std::trunc(v);
    const double f = v - d;
    const double m = std::trunc(f * 60.0);
    const double s1000 = (f - m / 60.0) * 3600.0 * 1000.0;
    return {{saturatedUnsigned(d), 1}, {saturatedUnsigned(m), 1}, {saturatedUnsigned(s1000), 1000}};
}

namespace {

QList<ExifTagValue> positionTags(const ExifGpsFix &gps)
{
    const double latitude = gps.latitude;
    const double longitude = gps.longitude;
    QList<ExifTagValue> tags;
    // Zero counts as north and east.
    tags << textTag("Exif.GPSInfo.GPSLatitudeRef", latitude < 0 ? QStringLiteral("S") : QStringLiteral("N"))
         << rationalTag("Exif.GPSInfo.GPSLatitude", exifDegreeTriple(latitude))
         << textTag("Exif.GPSInfo.GPSLongitudeRef", longitude < 0 ? QStringLiteral("W") : QStringLiteral("E"))
         << rationalTag("Exif.GPSInfo.GPSLongitude", exifDegreeTriple(longitude));
    if (gps.hasDirection) {
        tags << rationalTag("Exif.GPSInfo.GPSImgDirection", {{saturatedUnsigned(gps.direction * 100.0), 100}})
             << textTag("Exif.GPSInfo.GPSImgDirectionRef", QStringLiteral("T"));
    }
    if (gps.hasAltitude) {
        // Centimetres over 100, with the sign in the reference: -12.5 m gives 1250/100 and "1",
        // below sea level.
        tags << rationalTag("Exif.GPSInfo.GPSAltitude",
                            {{saturatedUnsigned(std::fabs(gps.altitude) * 100.0), 100}})
             << textTag("Exif.GPSInfo.GPSAltitudeRef",
                        gps.altitude < 0 ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return tags;
}

QList<ExifTagValue> gpsTimeTags(const QDateTime &utc)
{
    // utc must be valid and already in UTC, because its fields are copied as they stand; fractions
    // of a second are dropped.
    return {textTag("Exif.GPSInfo.GPSDateStamp", utc.toString(QStringLiteral("yyyy:MM:dd"))),
            rationalTag("Exif.GPSInfo.GPSTimeStamp", {{std::uint32_t(utc.time().hour()), 1},
                                                      {std::uint32_t(utc.time().minute()), 1},
                                                      {std::uint32_t(utc.time().second()), 1}})};
}

} // namespace

QList<ExifTagValue> generateExifTags(const ExifGpsFix &gps, const QDateTime &captureDateTime)
{
    QList<ExifTagValue> tags = positionTags(gps);

    // The table's wall-clock value is local time whatever it was tagged with.
    QDateTime local = captureDateTime;
    local.setTimeSpec(Qt::LocalTime);
    if (!local.isValid()) {
        // An unknown date is left unwritten rather than made up.
        tags << textTag("Exif.GPSInfo.GPSVersionID", QStringLiteral("2 3 0 0"));
        return tags;
    }
    // With the system two hours ahead of UTC, a reading of 18:00 stays 18:00 in the camera tags
    // and becomes 16:00 in the GPS time.
    const QDateTime utc = local.toUTC();
    const QString localText = local.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));

    tags << textTag("Exif.Photo.DateTimeOriginal", localText)
         << textTag("Exif.Photo.DateTimeDigitized", localText) << textTag("Exif.Image.DateTime", localText)
         << textTag("Exif.GPSInfo.GPSVersionID", QStringLiteral("2 3 0 0")) << gpsTimeTags(utc);
    return tags;
}

QList<ExifTagValue> generateGpsTags(const ExifGpsFix &gps, const QDateTime &fixTime)
{
    QList<ExifTagValue> tags{textTag("Exif.GPSInfo.GPSVersionID", QStringLiteral("2 3 0 0"))};
    // Here the time spec of fixTime does count: toUTC converts the instant instead of retagging
    // the clock reading.
    tags << positionTags(gps) << textTag("Exif.GPSInfo.GPSMapDatum", QStringLiteral("WGS-84"))
         << gpsTimeTags(fixTime.toUTC());
    return tags;
}
