#pragma once

#include <QString>

#include <memory>

enum class TerrainStatus
{
    Value,   // elevation holds metres (or whatever unit the model is in)
    NoData,  // a cell the value depends on holds the model's no-data value
    Outside, // the point lies outside the model's area
    ReadError,
};

struct TerrainSample
{
    TerrainStatus status = TerrainStatus::Outside;
    double elevation = 0.0;
};

// A terrain model raster in any format and coordinate system GDAL reads
// (GeoTIFF, SRTM .hgt, ASCII grid, a VRT mosaic...), opened once and asked for
// the ground elevation at WGS 84 positions. The value is the bilinear
// interpolation of the four cell centres around the point, from band 1 with
// its scale and offset applied. Cells are read by window of 64 × 64 through
// GDAL's own block cache (which decodes each file block once), and the
// windows last used are kept, so that nearby points cost no read at all. Safe to share between threads
// (lookups are serialised).
class TerrainModel
{
public:
    // Null with error set when the file cannot be opened as a georeferenced
    // raster, or the GIS module that reads it cannot be loaded.
    static std::unique_ptr<TerrainModel> open(const QString &path, QString *error = nullptr);
    ~TerrainModel();
    TerrainModel(const TerrainModel &) = delete;
    TerrainModel &operator=(const TerrainModel &) = delete;

    TerrainSample elevationAt(double latitude, double longitude) const;

    QString path() const;
    // Text of the last failed block read; empty when none failed.
    QString lastReadError() const;

    // Bytes of windows kept; at least the four windows one lookup may need.
    static constexpr qint64 cacheBytes = 32 * 1024 * 1024;

private:
    TerrainModel();
    struct Private;
    std::unique_ptr<Private> d;
};
