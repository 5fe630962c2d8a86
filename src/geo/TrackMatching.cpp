/*
 * Finds where a recorded track was at a given instant. makeGpsTrack puts the fixes in time order,
 * and matchGpsTrack depends on that order for its binary search, so points must not be added
 * unsorted afterwards. An instant that falls on a fix takes that fix's position, and one between
 * two fixes is interpolated linearly. Anything else comes back with found still false. Nothing is
 * kept between calls.
 */
#include "geo/TrackMatching.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

bool samePlace(const TrackPoint &a, const TrackPoint &b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

// Equal points have no direction, yet bearingDegrees would still return a number for them, so
// hasCourse stays false.
void setCourse(TrackMatch &match, const TrackPoint &from, const TrackPoint &to)
{
    if (samePlace(from, to))
        return;
    match.course = bearingDegrees(from.latitude, from.longitude, to.latitude, to.longitude);
    match.hasCourse = true;
}

} // namespace

GpsTrack makeGpsTrack(QList<TrackPoint> points)
{
    // Stable, so that fixes logged at the same second keep their file order.
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPoint &a, const TrackPoint &b) { return a.timeMs < b.timeMs; });
    GpsTrack track;
    track.points = std::move(points);
    return track;
}

double bearingDegrees(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude)
{
    const double phi1 = radians(fromLatitude);
    const double phi2 = radians(toLatitude);
    const double deltaLambda = radians(toLongitude - fromLongitude);
    const double y = std::sin(deltaLambda) * std::cos(phi2);
    const double x =
        std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(deltaLambda);
    double bearing = std::atan2(y, x) * 180.0 / kPi;
    // atan2 yields -180 to 180; the shift wraps it, so -90 becomes 270, while 90 becomes 450 and
    // then 90 again.
    bearing = std::fmod(bearing + 360.0, 360.0);
    return bearing >= 360.0 ? 0.0 : bearing;
}

TrackMatch matchGpsTrack(const GpsTrack &track, qint64 timeMs, const TrackMatchOptions &options)
{
    TrackMatch match;
    const QList<TrackPoint> &points = track.points;
    if (points.isEmpty())
        return match;
    // Widened to 64 bits before the product so that a large gap in seconds cannot overflow. A
    // negative option counts as 0, and then only instants exactly on a fix match.
    const qint64 maxGapMs = qint64(std::max(0, options.maxGapSeconds)) * 1000;
    const auto later = std::lower_bound(points.cbegin(), points.cend(), timeMs,
                                        [](const TrackPoint &p, qint64 t) { return p.timeMs < t; });
    if (later == points.cend())
        return match;

    if (later->timeMs == timeMs) {
        const qsizetype i = later - points.cbegin();
        match.found = true;
        match.latitude = later->latitude;
        match.longitude = later->longitude;
        match.elevation = later->elevation;
        match.hasElevation = later->hasElevation;
        // The fixes sharing this instant form one run; its neighbours give the course.
        qsizetype last = i;
        // The search returned the first fix of the run, so only its end is sought. With fixes at
        // 10, 20, 20 and 30 s and an instant of 20 s, i is 1 and last is 2, and the course goes
        // from the fix at 10 s to the one at 30 s.
        while (last + 1 < points.size() && points.at(last + 1).timeMs == timeMs)
            ++last;
        const TrackPoint *from = &points.at(i);
        const TrackPoint *to = &points.at(last);
        if (i > 0 && timeMs - points.at(i - 1).timeMs <= maxGapMs)
            from = &points.at(i - 1);
        if (last + 1 < points.size() && points.at(last + 1).timeMs - timeMs <= maxGapMs)
            to = &points.at(last + 1);
        setCourse(match, *from, *to);
        return match;
    }

    if (later == points.cbegin())
        return match;
    const TrackPoint &b = *later;
    // Here a is strictly before the instant and b strictly after it, so the division below never
    // has a zero divisor.
    const TrackPoint &a = *(later - 1);
    if (b.timeMs - a.timeMs > maxGapMs)
        return match;

    const double f = double(timeMs - a.timeMs) / double(b.timeMs - a.timeMs);
    match.found = true;
    match.latitude = a.latitude + (b.latitude - a.latitude) * f;
    // A track that crosses the antimeridian goes the short way round.
    double deltaLongitude = b.longitude - a.longitude;
    // From 179.9 to -179.9 the difference is -359.8, which becomes 0.2. At f = 0.75 the longitude
    // is 180.05, brought back to -179.95 below.
    if (deltaLongitude > 180.0)
        deltaLongitude -= 360.0;
    else if (deltaLongitude < -180.0)
        deltaLongitude += 360.0;
    match.longitude = a.longitude + deltaLongitude * f;
    if (match.longitude > 180.0)
        match.longitude -= 360.0;
    else if (match.longitude < -180.0)
        match.longitude += 360.0;
    if (a.hasElevation && b.hasElevation) {
        match.elevation = a.elevation + (b.elevation - a.elevation) * f;
        match.hasElevation = true;
    }
    setCourse(match, a, b);
    return match;
}
