#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One timed fix of a GPS log, in WGS84 degrees and metres; the time in
// milliseconds since the epoch, UTC.
struct TrackPoint
{
    qint64 timeMs = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double elevation = 0.0;
    bool hasElevation = false;
};

// Appends the timed track points, route points and waypoints of one GPX 1.0
// or 1.1 file, in file order; points without a time are skipped. False with a
// message for the user when the file cannot be read, is not GPX, is broken or
// holds no timed point (points is then left as it was).
bool readGpxFile(const QString &path, QList<TrackPoint> &points, QString &error);

// Every point of every file, in file order; stops at the first file that fails.
bool readGpxFiles(const QStringList &paths, QList<TrackPoint> &points, QString &error);
