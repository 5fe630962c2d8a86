#pragma once

#include "geo/PhotoPosition.h"

#include <QDateTime>

// What is known of one photo and written on it.
struct PhotoFacts
{
    PhotoPosition position;
    QDateTime captureDateTime;
    // Where the photo was taken in degrees (negative to the south and west),
    // for the latitude/longitude line; without it that line keeps the UTM form.
    bool hasLatLon = false;
    double latitude = 0.0;
    double longitude = 0.0;
};
