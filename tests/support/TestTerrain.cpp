/*
 * Writes computed terrain grids as GeoTIFFs and gives the coordinates to check them with.
 * writeGeoTiff asks grid.value for the height at each point that cellCentre returns, so a caller
 * using cellCentre gets exactly the points where the stored heights were taken. The layout fields
 * of Grid become GDAL creation options, which must be settled before the dataset is created.
 * toWgs84 turns projected points into latitude and longitude.
 */
#include "TestTerrain.h"

#include "geo/GdalRegistration.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <vector>

namespace testterrain {

// The half cell leads from a cell's corner to its centre: in santiagoPlane, cell (0, 0) is at
// (-70.6995, -33.4005). Fractions are allowed, and (-0.5, -0.5) gives the grid's top-left corner.
std::pair<double, double> cellCentre(const Grid &grid, double column, double row)
{
    return {grid.left + (column + 0.5) * grid.cellSize, grid.top - (row + 0.5) * grid.cellSize};
}

bool writeGeoTiff(const QString &path, const Grid &grid, QString *error)
{
    registerGdalDriversOnce();
    const auto fail = [error](const char *what) {
        if (error)
            *error = QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(CPLGetLastErrorMsg());
        return false;
    };
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        return fail("no GTiff driver");
    char **options = nullptr;
    // Tiles win over strips: with tileSide set, stripRows and its compression are ignored.
    if (grid.tileSide > 0) {
        options = CSLSetNameValue(options, "TILED", "YES");
        const QByteArray side = QByteArray::number(grid.tileSide);
        options = CSLSetNameValue(options, "BLOCKXSIZE", side.constData());
        options = CSLSetNameValue(options, "BLOCKYSIZE", side.constData());
    } else if (grid.stripRows > 0) {
        options = CSLSetNameValue(options, "BLOCKYSIZE", QByteArray::number(grid.stripRows).constData());
        options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    }
    if (grid.bands > 1)
        options = CSLSetNameValue(options, "INTERLEAVE", grid.pixelInterleaved ? "PIXEL" : "BAND");
    if (grid.sparse)
        options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), grid.width, grid.height, grid.bands,
                                      GDT_Float64, options);
    CSLDestroy(options);
    if (!dataset)
        return fail("GDALCreate");

    if (grid.georeferenced) {
        double transform[6] = {grid.left, grid.cellSize, 0.0, grid.top, 0.0, -grid.cellSize};
        GDALSetGeoTransform(dataset, transform);
    }
    if (grid.withCoordinateSystem) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, grid.epsg);
        GDALSetSpatialRef(dataset, srs);
        OSRDestroySpatialReference(srs);
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (grid.noDataCell)
        GDALSetRasterNoDataValue(band, grid.noData);
    // Returns before any height is computed, so a sparse grid needs no value function; other grids
    // must have one. The no-data value is already declared by then.
    if (grid.sparse) {
        GDALClose(dataset);
        return true;
    }

    std::vector<double> values(size_t(grid.width) * size_t(grid.height));
    for (int row = 0; row < grid.height; ++row) {
        for (int column = 0; column < grid.width; ++column) {
            const auto [x, y] = cellCentre(grid, column, row);
            // An empty noDataCell equals no pair, so every cell then takes its height from value.
            values[size_t(row) * size_t(grid.width) + size_t(column)] =
                grid.noDataCell == std::make_pair(column, row) ? grid.noData : grid.value(x, y);
        }
    }
    const bool written = GDALRasterIO(band, GF_Write, 0, 0, grid.width, grid.height, values.data(),
                                      grid.width, grid.height, GDT_Float64, 0, 0) == CE_None;
    GDALClose(dataset);
    return written || fail("GDALRasterIO");
}

std::pair<double, double> toWgs84(int epsg, double x, double y)
{
    OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(source, epsg);
    OSRImportFromEPSG(wgs84, 4326);
    // Keeps x as longitude or easting on both sides. By default GDAL 3 follows the authority's
    // order, which for EPSG 4326 is latitude first, and the swap in the return would then be
    // wrong.
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, wgs84);
    OCTTransform(transform, 1, &x, &y, nullptr);
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(source);
    OSRDestroySpatialReference(wgs84);
    return {y, x};
}

Grid santiagoPlane()
{
    Grid grid;
    grid.epsg = 4326;
    grid.width = 40;
    grid.height = 30;
    grid.left = -70.70;
    grid.top = -33.40;
    grid.cellSize = 0.001;
    // Heights rise 20 per column and 35 per row: cell (0, 0) has 500 + 10 + 17.5 = 527.5, and cell
    // (39, 29) has 500 + 790 + 1032.5 = 2322.5.
    grid.value = [](double lon, double lat) {
        return 500.0 + 20000.0 * (lon + 70.70) - 35000.0 * (lat + 33.40);
    };
    return grid;
}

} // namespace testterrain
