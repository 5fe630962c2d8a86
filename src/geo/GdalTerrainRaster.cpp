#include "geo/GdalTerrainRaster.h"

#include "geo/GdalChecks.h"
#include "geo/GdalRegistration.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Side of the windows read and kept, in cells.
constexpr int windowSide = 64;

// A terrain model has one band of heights, sometimes a few more. GDAL reads
// every band of a pixel-interleaved file together, each into a block of its
// own, so a file claiming thousands makes every read take seconds.
constexpr int maxBands = 64;

// What GDAL decodes at once to answer a window (one block of the file, of
// every band when they are interleaved). Files made by GIS tools use strips
// or tiles far below this; a damaged header may claim gigabytes.
constexpr qint64 maxBlockBytes = 64 * 1024 * 1024;

// Sets a GDAL configuration option for this thread while it lives, as the
// drivers opening a file on it see it.
class ThreadConfigOption
{
public:
    ThreadConfigOption(const char *key, const char *value) : key(key)
    {
        if (const char *old = CPLGetThreadLocalConfigOption(key, nullptr))
            previous = old;
        CPLSetThreadLocalConfigOption(key, value);
    }
    ~ThreadConfigOption()
    {
        CPLSetThreadLocalConfigOption(key, previous.isNull() ? nullptr : previous.constData());
    }
    ThreadConfigOption(const ThreadConfigOption &) = delete;
    ThreadConfigOption &operator=(const ThreadConfigOption &) = delete;

private:
    const char *key;
    QByteArray previous;
};

QString tooManyBands(quint64 bands)
{
    return QStringLiteral("el ráster tiene %1 bandas, demasiadas para un modelo de elevación").arg(bands);
}

// The samples per pixel (GDAL's bands) the first directory of a TIFF
// declares; 0 when the file is no TIFF or does not say. Read before GDAL
// opens it, since GDAL builds an object for every band as it opens, which
// for the 65535 a damaged header may claim takes a second or more.
quint64 tiffSamplesPerPixel(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(16);
    if (header.size() < 8 || (!header.startsWith("II") && !header.startsWith("MM")))
        return 0;
    const bool little = header.startsWith("II");
    const auto number = [little](const QByteArray &bytes, qsizetype at, int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const quint64 byte = uchar(bytes[at + (little ? i : width - 1 - i)]);
            value |= byte << (8 * i);
        }
        return value;
    };
    const quint64 version = number(header, 2, 2);
    const bool big = version == 43;
    if (version != 42 && !(big && header.size() == 16))
        return 0;
    const int countWidth = big ? 8 : 2;
    const int entryWidth = big ? 20 : 12;
    const quint64 directory = big ? number(header, 8, 8) : number(header, 4, 4);
    if (directory > quint64(file.size()) || !file.seek(qint64(directory)))
        return 0;
    const QByteArray countBytes = file.read(countWidth);
    if (countBytes.size() < countWidth)
        return 0;
    // At most the 65535 entries a classic TIFF directory can hold.
    const quint64 count = std::min<quint64>(number(countBytes, 0, countWidth), 65535);
    const QByteArray entries = file.read(qint64(count) * entryWidth);
    for (qsizetype at = 0; at + entryWidth <= entries.size(); at += entryWidth) {
        if (number(entries, at, 2) != 277) // SamplesPerPixel
            continue;
        const quint64 type = number(entries, at + 2, 2);
        const qsizetype value = at + (big ? 12 : 8);
        if (type == 3) // SHORT
            return number(entries, value, 2);
        if (type == 4) // LONG
            return number(entries, value, 4);
        return 0;
    }
    return 0;
}

qint64 decodedBlockBytes(GDALDatasetH dataset, GDALRasterBandH band)
{
    int blockWidth = 0;
    int blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    qint64 bytes = qint64(std::max(blockWidth, 1)) * std::max(blockHeight, 1) *
                   std::max(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)), 1);
    const char *interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
    if (interleave && qstricmp(interleave, "PIXEL") == 0)
        bytes *= GDALGetRasterCount(dataset);
    return bytes;
}

struct Block
{
    std::vector<double> values;
    int width = 0;
    quint64 lastUse = 0;
};

class GdalTerrainRaster : public TerrainRaster
{
public:
    TerrainSample elevationAt(double latitude, double longitude) const override;
    QString lastReadError() const override;

    GDALDatasetH dataset = nullptr;
    GDALRasterBandH band = nullptr;
    OGRCoordinateTransformationH fromWgs84 = nullptr;
    double toPixel[6] = {};
    int width = 0;
    int height = 0;
    int blockWidth = 0;
    int blockHeight = 0;
    bool hasNoData = false;
    double noData = 0.0;
    double scale = 1.0;
    double offset = 0.0;
    int maxBlocks = 4;

    mutable std::mutex mutex;
    mutable QHash<qint64, Block> blocks;
    mutable quint64 useCounter = 0;
    mutable QString readError;

    ~GdalTerrainRaster() override
    {
        if (fromWgs84)
            OCTDestroyCoordinateTransformation(fromWgs84);
        if (dataset)
            GDALClose(dataset);
    }

    // Null when the block cannot be read.
    const Block *block(int blockX, int blockY) const;
    // False when the cell cannot be read; value is NaN for a no-data cell.
    bool cell(int column, int row, double &value) const;
};

const Block *GdalTerrainRaster::block(int blockX, int blockY) const
{
    const qint64 key = (qint64(blockY) << 32) | qint64(blockX);
    const auto found = blocks.find(key);
    if (found != blocks.end()) {
        found->lastUse = ++useCounter;
        return &*found;
    }

    const int x = blockX * blockWidth;
    const int y = blockY * blockHeight;
    Block loaded;
    loaded.width = std::min(blockWidth, width - x);
    const int rows = std::min(blockHeight, height - y);
    loaded.values.resize(size_t(loaded.width) * size_t(rows));
    {
        const QuietGdalErrors quiet;
        if (GDALRasterIO(band, GF_Read, x, y, loaded.width, rows, loaded.values.data(), loaded.width, rows,
                         GDT_Float64, 0, 0) != CE_None) {
            readError = QuietGdalErrors::lastMessage(QStringLiteral("error de lectura"));
            return nullptr;
        }
    }
    if (blocks.size() >= maxBlocks) {
        const auto oldest =
            std::min_element(blocks.begin(), blocks.end(),
                             [](const Block &a, const Block &b) { return a.lastUse < b.lastUse; });
        blocks.erase(oldest);
    }
    loaded.lastUse = ++useCounter;
    return &*blocks.insert(key, std::move(loaded));
}

bool GdalTerrainRaster::cell(int column, int row, double &value) const
{
    const Block *b = block(column / blockWidth, row / blockHeight);
    if (!b)
        return false;
    const double raw = b->values[size_t(row % blockHeight) * size_t(b->width) + size_t(column % blockWidth)];
    if (std::isnan(raw) || (hasNoData && raw == noData))
        value = std::nan("");
    else
        value = raw * scale + offset;
    return true;
}

} // namespace

std::unique_ptr<TerrainRaster> openGdalTerrainRaster(const QString &path, QString *error)
{
    const auto fail = [error](const QString &text) -> std::unique_ptr<TerrainRaster> {
        if (error)
            *error = text;
        return nullptr;
    };
    // A file on disk only: GDAL would also take a URL, a /vsi path or an
    // inline dataset description for a name, and fetch or build whatever it
    // says.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no se encuentra el archivo del modelo"));

    const quint64 samples = tiffSamplesPerPixel(path);
    if (samples > quint64(maxBands))
        return fail(tooManyBands(samples));

    registerGdalDriversOnce();
    const QuietGdalErrors quiet;
    auto model = std::make_unique<GdalTerrainRaster>();
    GdalTerrainRaster &p = *model;
    // Drivers that check the band count refuse a file claiming more before
    // they build a band object for each.
    const ThreadConfigOption bandLimit("GDAL_MAX_BAND_COUNT", QByteArray::number(maxBands).constData());
    p.dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, fileRasterDrivers(),
                           nullptr, nullptr);
    if (!p.dataset)
        return fail(QuietGdalErrors::lastMessage(QStringLiteral("no es un ráster que GDAL sepa leer")));
    const int bands = GDALGetRasterCount(p.dataset);
    if (bands < 1)
        return fail(QStringLiteral("el archivo no contiene ninguna banda ráster"));
    if (bands > maxBands)
        return fail(tooManyBands(quint64(bands)));
    p.band = GDALGetRasterBand(p.dataset, 1);
    if (decodedBlockBytes(p.dataset, p.band) > maxBlockBytes)
        return fail(QStringLiteral("los bloques del ráster son demasiado grandes para leerlos"));

    double toWorld[6];
    if (GDALGetGeoTransform(p.dataset, toWorld) != CE_None || !GDALInvGeoTransform(toWorld, p.toPixel))
        return fail(QStringLiteral("el ráster no está georreferenciado"));

    // Without its coordinate system the model's positions cannot be matched
    // to latitude and longitude; guessing one would give wrong heights.
    const OGRSpatialReferenceH rasterSrs = GDALGetSpatialRef(p.dataset);
    if (!rasterSrs)
        return fail(QStringLiteral("el ráster no indica su sistema de coordenadas"));
    if (!kindMatchesItsCode(rasterSrs))
        return fail(QStringLiteral("el sistema de coordenadas del ráster contradice su código EPSG"));
    OGRSpatialReferenceH target = OSRClone(rasterSrs);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    // Longitude first and easting first, whatever the authority's axis order.
    OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    if (OSRImportFromEPSG(wgs84, 4326) == OGRERR_NONE)
        p.fromWgs84 = OCTNewCoordinateTransformation(wgs84, target);
    OSRDestroySpatialReference(wgs84);
    OSRDestroySpatialReference(target);
    if (!p.fromWgs84)
        return fail(QuietGdalErrors::lastMessage(
            QStringLiteral("no se puede transformar WGS 84 al sistema de coordenadas del ráster")));

    p.width = GDALGetRasterXSize(p.dataset);
    p.height = GDALGetRasterYSize(p.dataset);
    int hasNoData = 0;
    p.noData = GDALGetRasterNoDataValue(p.band, &hasNoData);
    p.hasNoData = hasNoData != 0;
    int hasScale = 0;
    const double scale = GDALGetRasterScale(p.band, &hasScale);
    if (hasScale && scale != 0.0)
        p.scale = scale;
    int hasOffset = 0;
    const double offset = GDALGetRasterOffset(p.band, &hasOffset);
    if (hasOffset)
        p.offset = offset;

    // Small windows rather than the file's own blocks: a compressed tile of
    // 512 × 512 cells costs its decoding once in GDAL's block cache, and then
    // only the window around each point is copied out of it, so that points
    // spread over the whole model stay cheap.
    p.blockWidth = std::min(p.width, windowSide);
    p.blockHeight = std::min(p.height, windowSide);
    const qint64 windowBytes = qint64(p.blockWidth) * p.blockHeight * qint64(sizeof(double));
    p.maxBlocks = int(std::max<qint64>(4, TerrainModel::cacheBytes / windowBytes));
    return model;
}

TerrainSample GdalTerrainRaster::elevationAt(double latitude, double longitude) const
{
    const GdalTerrainRaster &p = *this;
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return {TerrainStatus::Outside, 0.0};

    std::lock_guard<std::mutex> lock(p.mutex);
    double x = longitude;
    double y = latitude;
    {
        const QuietGdalErrors quiet;
        if (!OCTTransform(p.fromWgs84, 1, &x, &y, nullptr) || !std::isfinite(x) || !std::isfinite(y))
            return {TerrainStatus::Outside, 0.0};
    }
    const double px = p.toPixel[0] + p.toPixel[1] * x + p.toPixel[2] * y;
    const double py = p.toPixel[3] + p.toPixel[4] * x + p.toPixel[5] * y;
    if (!(px >= 0.0 && py >= 0.0 && px <= p.width && py <= p.height))
        return {TerrainStatus::Outside, 0.0};

    // Between cell centres; within half a cell of the edge the edge cells
    // stand for the missing neighbours.
    const double column = px - 0.5;
    const double row = py - 0.5;
    const int c0 = int(std::floor(column));
    const int r0 = int(std::floor(row));
    const double fx = column - c0;
    const double fy = row - r0;
    const int columns[2] = {std::clamp(c0, 0, p.width - 1), std::clamp(c0 + 1, 0, p.width - 1)};
    const int rows[2] = {std::clamp(r0, 0, p.height - 1), std::clamp(r0 + 1, 0, p.height - 1)};
    const double weights[2][2] = {{(1 - fx) * (1 - fy), fx * (1 - fy)}, {(1 - fx) * fy, fx * fy}};

    double sum = 0.0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            if (weights[j][i] == 0.0)
                continue;
            double value = 0.0;
            if (!p.cell(columns[i], rows[j], value))
                return {TerrainStatus::ReadError, 0.0};
            // Never an average with a hole: no value rather than an invented one.
            if (std::isnan(value))
                return {TerrainStatus::NoData, 0.0};
            sum += weights[j][i] * value;
        }
    }
    return {TerrainStatus::Value, sum};
}

QString GdalTerrainRaster::lastReadError() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return readError;
}
