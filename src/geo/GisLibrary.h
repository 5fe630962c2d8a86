#pragma once

#include "geo/PointLayer.h"
#include "geo/TerrainModel.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

// What the GIS module (GDAL and everything it pulls in) gives the rest of
// the program. It is loaded only when a terrain model or a GIS layer is
// asked for: linking GDAL would cost every start of the program a tenth of
// a second of symbol relocation. Only Qt and plain records cross.

// A terrain model raster, opened; see TerrainModel for what it answers.
class TerrainRaster
{
public:
    virtual ~TerrainRaster() = default;
    virtual TerrainSample elevationAt(double latitude, double longitude) const = 0;
    virtual QString lastReadError() const = 0;
};

// Points from one coordinate system to another through PROJ. Safe to share
// between threads (calls are serialised).
class CoordinateTransform
{
public:
    virtual ~CoordinateTransform() = default;
    // x and y in place, count points: longitude/easting in x, latitude/
    // northing in y (degrees or the system's units). False when any point
    // fails; the points that failed become NaN.
    virtual bool transform(double *x, double *y, int count) const = 0;
};

// A georeferenced raster to show under the map (an orthophoto, a scanned
// sheet, an MBTiles or GeoPackage tile set), north up, in its own system.
class MapRaster
{
public:
    virtual ~MapRaster() = default;
    // Its coordinate system as WKT, and its extent in that system.
    virtual QString coordinateSystem() const = 0;
    virtual QRectF extent() const = 0;
    // The part area (in the raster's system, y up) at size pixels, read from
    // the overview nearest that resolution. Null with error set when the
    // read fails or would cost more than the memory budget. Not to be
    // called from two threads at once.
    virtual QImage read(const QRectF &area, const QSize &size, QString *error) = 0;
};

class GisLibrary
{
public:
    // Null with error set (in Spanish) when path is no georeferenced raster
    // a terrain model can be read from.
    virtual std::unique_ptr<TerrainRaster> openTerrainRaster(const QString &path, QString *error) = 0;

    // Writes layer to a new file at path with the first of drivers that is
    // available, then reads it back to check that every feature is there.
    // False with error set (in Spanish) otherwise.
    virtual bool writePointLayer(const PointLayer &layer, const QList<PointLayerDriver> &drivers,
                                 const QString &path, QString *error) = 0;

    // From one coordinate system to another, each as GDAL names them
    // ("EPSG:32719", WKT, "+proj=..."), longitude/easting first. Null with
    // error set when PROJ knows no way between them.
    virtual std::unique_ptr<CoordinateTransform>
    createCoordinateTransform(const QString &from, const QString &to, QString *error) = 0;

    // Null with error set (in Spanish) when path is no north-up raster with
    // a coordinate system GDAL can read as an image.
    virtual std::unique_ptr<MapRaster> openMapRaster(const QString &path, QString *error) = 0;

protected:
    ~GisLibrary() = default;
};

// The module's one exported function, and the interface revision it and the
// program must share: a module from another build is refused, not called.
#define CARTOFOLIO_GIS_ENTRY "cartofolioGisLibrary"
constexpr int gisLibraryRevision = 3;
using GisLibraryEntry = GisLibrary *(*)(int revision);
