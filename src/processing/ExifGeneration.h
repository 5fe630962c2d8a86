#pragma once

#include "processing/ExifTagValue.h"
#include "processing/PhotoPosition.h"

#include <QDateTime>
#include <QList>

#include <cstdint>

// value rounded to the nearest integer (halves away from zero) and clamped to
// the unsigned 32-bit range; NaN gives 0.
std::uint32_t saturatedUnsigned(double value);

// Degrees, minutes and thousandths of a second of arc of |degrees|, as EXIF
// writes a GPS coordinate. The seconds are not carried into the minutes.
QList<UnsignedRational> exifDegreeTriple(double degrees);

// The EXIF tags a photo gets from its coordinate-table row, in writing order:
// GPS position, direction and altitude when known, the three date-times (local)
// and the GPS date and time (UTC through the system time zone). An invalid
// capture date-time is replaced by the current one.
QList<ExifTagValue> generateExifTags(const PhotoPosition &position, const QDateTime &captureDateTime);
