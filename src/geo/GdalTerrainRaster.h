#pragma once

#include "geo/GisLibrary.h"

#include <QString>

#include <memory>

// The terrain model's raster read through GDAL (part of the GIS module).
// Null with error set when the file cannot be opened as a georeferenced
// raster.
std::unique_ptr<TerrainRaster> openGdalTerrainRaster(const QString &path, QString *error);
