#pragma once

#include "geo/PhotoPosition.h"
#include "geo/TxtData.h"
#include "processing/PhotoContext.h"

#include <QString>
#include <QStringList>

// EXIF mode: the position, direction and altitude from the GPS block of the
// listed (untouched) source; the fixed position when it has none.
void positionFromExif(PhotoContext &photo, QStringList &lines);

// Table mode: the photo's row, looked up by file name, and its date-time when
// the row has one. False (with the line added) when the name has no row.
bool positionFromTable(const TxtDataMap &table, PhotoContext &photo, QStringList &lines);

// "19J 500000 6000000": zone, letter, easting and northing in whole metres.
QString utmNameOf(const PhotoPosition &position);
