#pragma once

#include "geo/GpxReader.h"

#include <QList>

// Every point of one or more GPX files in time order, sorted once so that each
// photo costs a binary search.
struct GpsTrack
{
    QList<TrackPoint> points;
};

GpsTrack makeGpsTrack(QList<TrackPoint> points);

struct TrackMatchOptions
{
    // Two fixes further apart than this do not bracket a photo: the logger had
    // lost the signal or was off, and a position in between would be a guess.
    int maxGapSeconds = 60;
};

// Where the track was at one instant. found is false ("fuera del track") before
// the first fix, after the last, or inside a gap longer than the maximum.
struct TrackMatch
{
    bool found = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double elevation = 0.0;
    bool hasElevation = false;
    // Degrees clockwise from true north, [0, 360); absent when the two fixes
    // around the instant sit on the same spot.
    double course = 0.0;
    bool hasCourse = false;
};

// Linear interpolation of latitude, longitude and elevation between the two
// fixes around timeMs (UTC milliseconds); the course is the bearing from the
// earlier to the later one. On an exact fix its own position is taken and the
// course spans its neighbours within the gap.
TrackMatch matchGpsTrack(const GpsTrack &track, qint64 timeMs, const TrackMatchOptions &options = {});

// Initial great-circle bearing from one point to another, degrees [0, 360).
double bearingDegrees(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude);
