#pragma once

#include <QPointF>
#include <QString>

#include <memory>

class CoordinateTransform;

// The map's coordinate system and the way to it from WGS 84 and back,
// through PROJ (the GIS module). A UTM zone for a map without basemap or
// with one in it, Web Mercator under tiles, a raster's own system under it.
// A value: copies share the transformations, which any thread may use.
class MapProjection
{
public:
    MapProjection() = default; // invalid: places nothing

    // "EPSG:326zz" / "EPSG:327zz"; Web Mercator ("EPSG:3857"); any system as
    // GDAL names it (WKT of a raster). Invalid with error set when the GIS
    // module cannot be loaded or PROJ knows no way to the system. The UTM
    // zones and Web Mercator are made once per process.
    static MapProjection utm(int zone, bool south, QString *error = nullptr);
    static MapProjection webMercator(QString *error = nullptr);
    static MapProjection fromSystem(const QString &system, QString *error = nullptr);

    bool isValid() const { return bool(d); }
    QString system() const;
    bool isWebMercator() const;
    // The zone when this is a UTM zone, else 0; south for its hemisphere.
    int utmZone() const;
    bool utmSouth() const;

    // In place: x holds longitudes, y latitudes (degrees) on the way in and
    // map units on the way out, and back. False when any point fails (NaN).
    bool fromLatLon(double *x, double *y, int count) const;
    bool toLatLon(double *x, double *y, int count) const;
    // One point; NaN when it fails.
    QPointF fromLatLon(double latitude, double longitude) const;
    bool toLatLon(const QPointF &point, double &latitude, double &longitude) const;

    // Metres on the ground of one map unit eastward at point.
    double metresPerUnit(const QPointF &point) const;

    bool operator==(const MapProjection &other) const { return d == other.d; }
    bool operator!=(const MapProjection &other) const { return d != other.d; }

    struct Data;

private:
    static MapProjection make(const QString &system, int zone, bool south, QString *error);
    std::shared_ptr<const Data> d;
};

// Great-circle distance between two WGS 84 points, metres (a sphere of the
// mean radius: for scale bars, not for surveys).
double groundDistance(double latitude1, double longitude1, double latitude2, double longitude2);
