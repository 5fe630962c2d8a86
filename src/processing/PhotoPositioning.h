#pragma once

#include "geo/TxtData.h"
#include "processing/PhotoContext.h"

#include <QString>
#include <QStringList>

class PhotoMetadata;

// EXIF mode: the position, direction and altitude from the GPS block of the
// listed (untouched) source's metadata; the fixed position when it has none.
// Returns whether the source had a GPS position.
bool positionFromExif(const PhotoMetadata &metadata, PhotoContext &photo, QStringList &lines);

// Table mode: the photo's row, looked up by file name, and its date-time when
// the row has one; the latitude and longitude follow from the UTM values.
// False (with the line added) when the name has no row.
bool positionFromTable(const TxtDataMap &table, PhotoContext &photo, QStringList &lines);
