#pragma once

#include "photo/ExifTagValue.h"

#include <QDateTime>
#include <QList>

#include <cstdint>

// value rounded to the nearest integer (halves away from zero) and clamped to
// the unsigned 32-bit range; NaN gives 0.
std::uint32_t saturatedUnsigned(double value);

// Degrees, minutes and thousandths of a second of arc of |degrees|, as EXIF
// writes a GPS coordinate. The seconds are not carried into the minutes.
QList<UnsignedRational> exifDegreeTriple(double degrees);

// The GPS values written into a photo: degrees (negative to the south and
// west), degrees clockwise from true north, metres above sea level.
struct ExifGpsFix
{
    double latitude = 0.0;
    double longitude = 0.0;
    double direction = 0.0;
    bool hasDirection = false;
    double altitude = 0.0;
    bool hasAltitude = false;
};

// The EXIF tags of a GPS fix, in writing order: GPS position, direction and
// altitude when known, the three date-times (local) and the GPS date and time
// (UTC through the system time zone). An invalid (unknown) capture date-time
// gives no date or time tags at all.
QList<ExifTagValue> generateExifTags(const ExifGpsFix &gps, const QDateTime &captureDateTime);

// The GPS block of a fix taken from a GPS log, to stand in for whatever GPS
// block the photo had: version, position, direction and altitude when known,
// the datum ("WGS-84", that of every GPS log) and the UTC date and time of the
// fix, to the second. The camera's own date-times are not part of it.
QList<ExifTagValue> generateGpsTags(const ExifGpsFix &gps, const QDateTime &fixTime);
