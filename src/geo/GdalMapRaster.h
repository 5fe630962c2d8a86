#pragma once

#include "geo/GisLibrary.h"

#include <QString>

#include <memory>

// The map's coordinate transformations and local basemap rasters, through
// GDAL and PROJ (part of the GIS module).
std::unique_ptr<CoordinateTransform> createGdalCoordinateTransform(const QString &from, const QString &to,
                                                                   QString *error);
std::unique_ptr<MapRaster> openGdalMapRaster(const QString &path, QString *error);
