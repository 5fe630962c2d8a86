#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace testterrain {

// A small terrain model to write as a GeoTIFF: width × height cells of
// cellSize units (degrees or metres, as epsg says), north up, the top-left
// corner at (left, top). Each cell holds value(x, y) of its centre.
struct Grid
{
    int epsg = 4326;
    int width = 20;
    int height = 10;
    double left = 0.0;
    double top = 0.0;
    double cellSize = 1.0;
    std::function<double(double x, double y)> value;
    // (column, row) holding the no-data value.
    std::optional<std::pair<int, int>> noDataCell;
    double noData = -9999.0;
    // 0: strips of one row; else square tiles of this side.
    int tileSide = 0;
    // No geotransform / no coordinate system written.
    bool georeferenced = true;
    bool withCoordinateSystem = true;
    // Band 1 holds the values; the others stay 0.
    int bands = 1;
    bool pixelInterleaved = false;
    // Rows per strip when not tiled, deflate-compressed; 0: GDAL's choice.
    int stripRows = 0;
    // No cell written: the file holds no strip or tile data at all.
    bool sparse = false;
};

// Geographic grid over part of Santiago: 40 × 30 cells of 0.001°, heights on
// a plane in longitude and latitude, so that bilinear interpolation is exact.
Grid santiagoPlane();

// Float64 GeoTIFF at path; false with error set when GDAL refused it.
bool writeGeoTiff(const QString &path, const Grid &grid, QString *error = nullptr);

// Centre of cell (column, row) in the grid's coordinates.
std::pair<double, double> cellCentre(const Grid &grid, double column, double row);

// (latitude, longitude) in WGS 84 of (x, y) in the coordinate system epsg.
std::pair<double, double> toWgs84(int epsg, double x, double y);

} // namespace testterrain
