/*
 * Wraps a pair of coordinate transformations, WGS 84 to a map system and back, in a cheap shared
 * value. The factories go through make, which yields a valid projection only when both directions
 * exist; the conversions and ground measures then work from that shared, constant data. Longitude
 * travels in x and latitude in y throughout.
 */
#include "map/MapProjection.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"

#include <QHash>

#include <cmath>
#include <mutex>

struct MapProjection::Data
{
    QString system;
    int zone = 0;
    bool south = false;
    std::unique_ptr<CoordinateTransform> forward; // WGS 84 -> map
    std::unique_ptr<CoordinateTransform> inverse;
};

namespace {

const QString wgs84 = QStringLiteral("EPSG:4326");

} // namespace

MapProjection MapProjection::fromSystem(const QString &system, QString *error)
{
    // Zone 0 marks a system not made through utm, even when its name is that of a UTM zone.
    return make(system, 0, false, error);
}

MapProjection MapProjection::make(const QString &system, int zone, bool south, QString *error)
{
    MapProjection projection;
    QString problem;
    GisLibrary *gis = gisLibrary(&problem);
    if (!gis) {
        if (error)
            *error = problem;
        return projection;
    }
    auto data = std::make_shared<Data>();
    data->system = system;
    data->zone = zone;
    data->south = south;
    data->forward = gis->createCoordinateTransform(wgs84, system, &problem);
    if (data->forward)
        data->inverse = gis->createCoordinateTransform(system, wgs84, &problem);
    // Both directions or nothing: a non-null d therefore guarantees forward and inverse, which is
    // why the conversions test d alone.
    if (!data->forward || !data->inverse) {
        if (error)
            *error = problem;
        return projection;
    }
    projection.d = std::move(data);
    return projection;
}

MapProjection MapProjection::utm(int zone, bool south, QString *error)
{
    static std::mutex mutex;
    static QHash<int, MapProjection> made;
    if (zone < 1 || zone > 60) {
        if (error)
            *error = QStringLiteral("zona UTM %1 fuera de 1 a 60").arg(zone);
        return MapProjection();
    }
    // The sign carries the hemisphere: zone 19 south is key -19 and becomes EPSG:32719, zone 19
    // north is key 19 and EPSG:32619.
    const int key = south ? -zone : zone;
    // Held through make as well, so two threads asking for the same zone get copies of one
    // projection, which operator== needs to call them equal.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.constFind(key);
    if (it != made.constEnd())
        return *it;
    MapProjection projection =
        make(QStringLiteral("EPSG:%1").arg((south ? 32700 : 32600) + zone), zone, south, error);
    // A failure is not kept, so the next call tries again.
    if (projection.isValid())
        made.insert(key, projection);
    return projection;
}

MapProjection MapProjection::webMercator(QString *error)
{
    static std::mutex mutex;
    static MapProjection made;
    std::lock_guard<std::mutex> lock(mutex);
    if (!made.isValid())
        made = fromSystem(QStringLiteral("EPSG:3857"), error);
    return made;
}

QString MapProjection::system() const
{
    return d ? d->system : QString();
}

bool MapProjection::isWebMercator() const
{
    // Compares the name as given; the same system described by WKT does not match.
    return d && d->system == QLatin1String("EPSG:3857");
}

int MapProjection::utmZone() const
{
    return d ? d->zone : 0;
}

bool MapProjection::utmSouth() const
{
    return d && d->south;
}

bool MapProjection::fromLatLon(double *x, double *y, int count) const
{
    return d && d->forward->transform(x, y, count);
}

bool MapProjection::toLatLon(double *x, double *y, int count) const
{
    return d && d->inverse->transform(x, y, count);
}

QPointF MapProjection::fromLatLon(double latitude, double longitude) const
{
    double x = longitude;
    double y = latitude;
    if (!fromLatLon(&x, &y, 1))
        return QPointF(std::nan(""), std::nan(""));
    return QPointF(x, y);
}

bool MapProjection::toLatLon(const QPointF &point, double &latitude, double &longitude) const
{
    double x = point.x();
    double y = point.y();
    if (!toLatLon(&x, &y, 1))
        return false;
    longitude = x;
    latitude = y;
    return true;
}

double MapProjection::metresPerUnit(const QPointF &point) const
{
    // Two points half a unit west and east of point, so their distance is that of one unit. In Web
    // Mercator at latitude 60 this gives about 0.5 m.
    double x[2] = {point.x() - 0.5, point.x() + 0.5};
    double y[2] = {point.y(), point.y()};
    if (!toLatLon(x, y, 2))
        return 1.0;
    const double metres = groundDistance(y[0], x[0], y[1], x[1]);
    // The fallback of 1.0 keeps callers from dividing by zero or NaN.
    return metres > 0.0 && std::isfinite(metres) ? metres : 1.0;
}

double groundDistance(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double radius = 6371008.8;
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    const double dLat = (latitude2 - latitude1) * toRadians;
    const double dLon = (longitude2 - longitude1) * toRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(latitude1 * toRadians) *
                                                                   std::cos(latitude2 * toRadians) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
    return 2.0 * radius * std::asin(std::min(1.0, std::sqrt(a)));
}
