/*
 * Joins a position's zone, letter and metres rounded to whole numbers: easting 345922.7 reads
 * 345923.
 */
#include "geo/PhotoPosition.h"

QString utmNameOf(const PhotoPosition &position)
{
    return QString::number(position.zone) + QLatin1Char(position.zoneLetter) + QLatin1Char(' ') +
           QString::number(position.easting, 'f', 0) + QLatin1Char(' ') +
           QString::number(position.northing, 'f', 0);
}
