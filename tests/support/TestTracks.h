#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace testtracks {

// One fix to write; no time or no elevation leaves that element out.
struct Fix
{
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<QDateTime> time;
    std::optional<double> elevation;
};

// A straight track from start: fix i lies i * step seconds later, at
// latitude + i * dLat and longitude + i * dLon, elevation + i * dEle.
QList<Fix> straightTrack(const QDateTime &start, int count, int stepSeconds, double latitude,
                         double longitude, double dLat, double dLon, double elevation = 600.0,
                         double dEle = 1.0);

// A GPX 1.1 document with the fixes as one track segment of track points.
QByteArray gpx11(const QList<Fix> &fixes);

// Writes bytes to path; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testtracks
