#pragma once

#include "geo/PointLayer.h"
#include "geo/TerrainModel.h"

#include <QList>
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

protected:
    ~GisLibrary() = default;
};

// The module's one exported function, and the interface revision it and the
// program must share: a module from another build is refused, not called.
#define CARTOFOLIO_GIS_ENTRY "cartofolioGisLibrary"
constexpr int gisLibraryRevision = 1;
using GisLibraryEntry = GisLibrary *(*)(int revision);
