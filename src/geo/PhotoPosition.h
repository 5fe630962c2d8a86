#pragma once

#include <QString>

// Where a photo was taken, as it is named and stamped. Starts as the fixed
// position used when nothing better is known.
struct PhotoPosition
{
    int zone = 19;
    char zoneLetter = 'J';
    double easting = 500000.0;
    double northing = 6000000.0;
    double orientation = 0.0;
    bool hasOrientation = false;
    double altitude = 0.0;
    bool hasAltitude = false;
};

// "19J 500000 6000000": zone, letter, easting and northing in whole metres.
QString utmNameOf(const PhotoPosition &position);
