/*
 * Converts a table row's UTM position to latitude and longitude, then leaves building the tags to
 * the overload that takes a GPS fix.
 */
#include "processing/TableExifTags.h"

#include "geo/Utm.h"
#include "photo/ExifGeneration.h"

QList<ExifTagValue> generateExifTags(const PhotoPosition &position, const QDateTime &captureDateTime)
{
    ExifGpsFix gps;
    utmToLatLon(position.zone, position.zoneLetter, position.easting, position.northing, gps.latitude,
                gps.longitude);
    // Copied even when unknown; hasDirection says whether it counts.
    gps.direction = position.orientation;
    gps.hasDirection = position.hasOrientation;
    gps.altitude = position.altitude;
    gps.hasAltitude = position.hasAltitude;
    // An ExifGpsFix argument selects the other overload, so this does not recurse.
    return generateExifTags(gps, captureDateTime);
}
