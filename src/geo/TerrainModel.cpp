/*
 * Opens a terrain model file through the GIS library and passes elevation queries on to the raster
 * it gets back. A model leaves open() only once its raster is set, and the query methods rely on
 * that by using the raster without a null check. Failures while opening come back as a null
 * pointer with the reason in error, if the caller passed one.
 */
#include "geo/TerrainModel.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"

#include <QFileInfo>

struct TerrainModel::Private
{
    QString path;
    std::unique_ptr<TerrainRaster> raster;
};

TerrainModel::TerrainModel() : d(std::make_unique<Private>()) {}

TerrainModel::~TerrainModel() = default;

std::unique_ptr<TerrainModel> TerrainModel::open(const QString &path, QString *error)
{
    const auto fail = [error](const QString &text) -> std::unique_ptr<TerrainModel> {
        if (error)
            *error = text;
        return nullptr;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no se ha indicado ningún archivo"));
    // Said before the GIS module is looked for: a wrong path is the likelier
    // fault.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no se encuentra el archivo del modelo"));

    QString problem;
    GisLibrary *gis = gisLibrary(&problem);
    if (!gis)
        return fail(problem);
    std::unique_ptr<TerrainModel> model(new TerrainModel);
    model->d->path = path;
    // The caller's error pointer goes straight to the raster opener, so the null return below adds
    // no text of its own.
    model->d->raster = gis->openTerrainRaster(path, error);
    if (!model->d->raster)
        return nullptr;
    return model;
}

TerrainSample TerrainModel::elevationAt(double latitude, double longitude) const
{
    return d->raster->elevationAt(latitude, longitude);
}

QString TerrainModel::path() const
{
    return d->path;
}

QString TerrainModel::lastReadError() const
{
    return d->raster->lastReadError();
}
