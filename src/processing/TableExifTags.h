#pragma once

#include "geo/PhotoPosition.h"
#include "photo/ExifTagValue.h"

#include <QDateTime>
#include <QList>

// The EXIF tags a photo gets from its coordinate-table row: the position as
// latitude and longitude, direction and altitude when known, and the dates,
// in the order generateExifTags writes them.
QList<ExifTagValue> generateExifTags(const PhotoPosition &position, const QDateTime &captureDateTime);
