// The GIS module's entry: the only code that links GDAL, loaded by
// gisLibrary() when a terrain model, a GIS layer or a map is first asked for.
#include "geo/GdalMapRaster.h"
#include "geo/GdalPointLayer.h"
#include "geo/GdalTerrainRaster.h"
#include "geo/GisLibrary.h"

#include <QtGlobal>

namespace {

class GdalLibrary final : public GisLibrary
{
public:
    std::unique_ptr<TerrainRaster> openTerrainRaster(const QString &path, QString *error) override
    {
        return openGdalTerrainRaster(path, error);
    }

    bool writePointLayer(const PointLayer &layer, const QList<PointLayerDriver> &drivers, const QString &path,
                         QString *error) override
    {
        return writeGdalPointLayer(layer, drivers, path, error);
    }

    std::unique_ptr<CoordinateTransform> createCoordinateTransform(const QString &from, const QString &to,
                                                                   QString *error) override
    {
        return createGdalCoordinateTransform(from, to, error);
    }

    std::unique_ptr<MapRaster> openMapRaster(const QString &path, QString *error) override
    {
        return openGdalMapRaster(path, error);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT GisLibrary *cartofolioGisLibrary(int revision)
{
    static GdalLibrary library;
    return revision == gisLibraryRevision ? &library : nullptr;
}
