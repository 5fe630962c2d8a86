// Fills the altitudes of a coordinate table from a large local terrain model
// and reports the time taken, for a table whose points are clustered along a
// survey walk and for one spread uniformly over the model.
//
//   bench_terrain_fill [cells per side = 10000] [rows = 100000]

#include "altitude/AltitudeFill.h"
#include "altitude/ElevationClient.h"
#include "geo/GdalRegistration.h"
#include "geo/TerrainModel.h"
#include "geo/Utm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Writes a synthetic terrain model as a GeoTIFF, generates two sets of points over it, and stores
// each set as a coordinate table. measure then times the elevation lookups on the points in memory
// and the filling of the table on disk, both against the same model file. left, top and cell, in
// metres, are shared by writeModel and the point generators, so that points and raster cover the
// same ground. The relief comes from a formula and the points from a fixed seed, so each run
// repeats the same work.
constexpr double left = 200000.0;
constexpr double top = 6500000.0;
constexpr double cell = 30.0;

// Smooth waves of up to 800 m around 1500 m, plus a slope of 2 m per kilometre eastward. Over a
// model of 10,000 cells, 300 km wide, that slope adds 600 m.
double surface(double e, double n)
{
    return 1500.0 + 800.0 * std::sin(e / 7000.0) * std::cos(n / 9000.0) + 0.002 * (e - left);
}

// Float32, 256 × 256 tiles, DEFLATE: the usual layout of distributed DEMs.
bool writeModel(const QString &path, int side)
{
    // Until the drivers are registered, GDALGetDriverByName cannot find GTiff.
    registerGdalDriversOnce();
    char **options = nullptr;
    // CSLSetNameValue may move the list, so its result has to be assigned back each time. The list
    // stays ours after GDALCreate and is freed below.
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    // The compressed size is not known in advance, so GDAL is told to choose BigTIFF whenever the
    // file might outgrow the 4 GB limit of a classic TIFF.
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), side, side, 1,
                                      GDT_Float32, options);
    CSLDestroy(options);
    if (!dataset)
        return false;
    // The origin is the top left corner of the raster and the cell height is negative because rows
    // run south: the corner of column 1, row 1 is at 200030, 6499970.
    double transform[6] = {left, cell, 0.0, top, 0.0, -cell};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // EPSG 32719 is WGS 84 / UTM zone 19 south, which has to agree with the zone 19 and letter H
    // given to the points.
    OSRImportFromEPSG(srs, 32719);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // As high as one tile, so each pass completes a whole row of tiles and none has to be
    // compressed twice. It also keeps the buffer at about 10 MB for 10,000 columns, instead of 400
    // MB for the whole raster.
    const int rowsPerPass = 256;
    std::vector<float> values(size_t(side) * rowsPerPass);
    bool ok = true;
    for (int y0 = 0; y0 < side && ok; y0 += rowsPerPass) {
        // The last pass may be shorter: 10,000 rows are 39 passes of 256 and one of 16.
        const int rows = std::min(rowsPerPass, side - y0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < side; ++c)
                values[size_t(r) * side + c] =
                    float(surface(left + (c + 0.5) * cell, top - (y0 + r + 0.5) * cell));
        ok = GDALRasterIO(band, GF_Write, 0, y0, side, rows, values.data(), side, rows, GDT_Float32, 0, 0) ==
             CE_None;
    }
    // Closing writes out what GDAL still holds in memory, so it has to happen before the model is
    // opened for reading.
    GDALClose(dataset);
    return ok;
}

struct Point
{
    double e;
    double n;
};

// Each new site is drawn between 5% and 95% of the extent, away from the borders. A tile is 7,680
// m wide and a step at most 50 m on each axis, so consecutive points mostly fall in the same tile.
std::vector<Point> walk(int count, int side, QRandomGenerator &random)
{
    // A photographer's day: steps of up to 50 m, a new site every 2,000 points.
    std::vector<Point> points;
    const double extent = side * cell;
    Point p{};
    for (int i = 0; i < count; ++i) {
        if (i % 2000 == 0)
            p = {left + extent * (0.05 + 0.9 * random.generateDouble()),
                 top - extent * (0.05 + 0.9 * random.generateDouble())};
        p.e += (random.generateDouble() - 0.5) * 100.0;
        p.n += (random.generateDouble() - 0.5) * 100.0;
        points.push_back(p);
    }
    return points;
}

// Every point is drawn independently over the whole extent. At 10,000 cells a side the model has
// 40 x 40 tiles, so consecutive points rarely share one, in contrast to walk.
std::vector<Point> spread(int count, int side, QRandomGenerator &random)
{
    std::vector<Point> points;
    const double extent = side * cell;
    for (int i = 0; i < count; ++i)
        points.push_back({left + extent * random.generateDouble(), top - extent * random.generateDouble()});
    return points;
}

// Coordinates are written to the centimetre. The three semicolons after the northing leave
// orientation, date and altitude empty, so every row has an altitude to fill.
bool writeTable(const QString &path, const std::vector<Point> &points)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n";
    for (size_t i = 0; i < points.size(); ++i)
        out << "IMG_" << i << ".jpg;19;H;" << QString::number(points[i].e, 'f', 2) << ';'
            << QString::number(points[i].n, 'f', 2) << ";;;\n";
    return out.status() == QTextStream::Ok;
}

// The fill changes the table it is given, so each table serves for one measurement. If the model
// cannot be opened, it reports that and measures nothing.
void measure(const char *name, const QString &table, const QString &model, const std::vector<Point> &points)
{
    // The lookups alone, then the whole fill (parse, convert, look up, rewrite).
    QString error;
    const auto terrain = TerrainModel::open(model, &error);
    if (!terrain) {
        std::fprintf(stderr, "cannot open the model: %s\n", qPrintable(error));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    int values = 0;
    for (const Point &p : points) {
        double latitude = 0.0;
        double longitude = 0.0;
        utmToLatLon(19, 'H', p.e, p.n, latitude, longitude);
        // The comparison adds 1 for each point that has an elevation. The conversion from UTM just
        // above is part of the lookup time.
        values += terrain->elevationAt(latitude, longitude).status == TerrainStatus::Value;
    }
    const qint64 lookupMs = timer.elapsed();

    ElevationEndpoints endpoints;
    endpoints.terrainModelPath = model;
    timer.restart();
    const AltitudeFillSummary summary =
        fillAltitudes(table, terrainModelProvider, QString(), true, nullptr, nullptr, endpoints);
    const qint64 fillMs = timer.elapsed();
    std::printf("%-8s %zu rows: lookups %lld ms (%d values), whole fill %lld ms (%d filled, %d failed)\n",
                name, points.size(), static_cast<long long>(lookupMs), values, static_cast<long long>(fillMs),
                summary.filled, summary.failed);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int side = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("modelo.tif"));
    QElapsedTimer timer;
    timer.start();
    if (!writeModel(model, side)) {
        std::fprintf(stderr, "cannot write the model\n");
        return 1;
    }
    std::printf("model %d x %d Float32 tiled DEFLATE GeoTIFF written in %lld ms (%lld MB)\n", side, side,
                static_cast<long long>(timer.elapsed()), static_cast<long long>(QFile(model).size() >> 20));

    QRandomGenerator random(2026);
    // Both sets draw from the same generator, so their order matters: swapping the calls, or
    // changing the number of rows, changes the points of the second set.
    const std::vector<Point> clustered = walk(rows, side, random);
    const std::vector<Point> uniform = spread(rows, side, random);
    const QString clusteredTable = dir.filePath(QStringLiteral("agrupada.csv"));
    const QString uniformTable = dir.filePath(QStringLiteral("dispersa.csv"));
    if (!writeTable(clusteredTable, clustered) || !writeTable(uniformTable, uniform)) {
        std::fprintf(stderr, "cannot write the tables\n");
        return 1;
    }
    measure("walk", clusteredTable, model, clustered);
    measure("spread", uniformTable, model, uniform);
    return 0;
}
