/*
 * Transforms map coordinates and reads local basemaps as images through GDAL. Opening a raster
 * runs every check once (bands, georeference, coordinate system) and stores the geotransform,
 * palette and per-band scaling; each read then relies on them without checking again. A read turns
 * a map area into a pixel window, clips it, estimates the decoding cost, fetches the samples and
 * colours them. Transformations lock a mutex around their PROJ handle, while raster reads take no
 * lock.
 */
#include "geo/GdalMapRaster.h"

#include "geo/GdalChecks.h"
#include "geo/GdalRegistration.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// A basemap shows colours: an RGB(A) image, a grey or paletted one.
constexpr int maxBands = 4;

// What one read may decode: the image handed back, and the pixels GDAL reads
// from the nearest overview to make it. A file without overviews asked for
// a wide view at a small size would otherwise decode all of it.
constexpr qint64 maxImagePixels = 4096LL * 4096;
constexpr qint64 maxSourcePixels = 64LL * 1024 * 1024;

// Gives null when GDAL cannot interpret the name; otherwise the caller must destroy the result.
OGRSpatialReferenceH systemFromName(const QString &name)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(srs, name.toUtf8().constData()) != OGRERR_NONE) {
        OSRDestroySpatialReference(srs);
        return nullptr;
    }
    // Keeps x as longitude or easting and y as latitude or northing. By the authority's own order,
    // EPSG:4326 would expect latitude first.
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

class GdalCoordinateTransform final : public CoordinateTransform
{
public:
    // Takes ownership of the handle, which the destructor frees.
    explicit GdalCoordinateTransform(OGRCoordinateTransformationH transform) : handle(transform) {}
    ~GdalCoordinateTransform() override { OCTDestroyCoordinateTransformation(handle); }
    GdalCoordinateTransform(const GdalCoordinateTransform &) = delete;
    GdalCoordinateTransform &operator=(const GdalCoordinateTransform &) = delete;

    // Converts the points in place. A point that fails becomes NaN in both coordinates while the
    // others keep their results, so false means that at least one is unusable, not that all are.
    bool transform(double *x, double *y, int count) const override
    {
        if (count <= 0)
            return true;
        std::vector<int> success(size_t(count), 0);
        // PROJ objects hold per-call state: one caller at a time.
        std::lock_guard<std::mutex> lock(mutex);
        const QuietGdalErrors quiet;
        OCTTransformEx(handle, count, x, y, nullptr, success.data());
        bool all = true;
        for (int i = 0; i < count; ++i) {
            if (!success[size_t(i)] || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
                x[i] = y[i] = std::nan("");
                all = false;
            }
        }
        return all;
    }

private:
    OGRCoordinateTransformationH handle;
    mutable std::mutex mutex;
};

class GdalMapRaster final : public MapRaster
{
public:
    // Also runs for a raster abandoned halfway through openGdalMapRaster, where dataset may still
    // be null.
    ~GdalMapRaster() override
    {
        if (dataset)
            GDALClose(dataset);
    }

    QString coordinateSystem() const override { return wkt; }
    QRectF extent() const override { return bounds; }

    // Returns an image of exactly the asked size, transparent wherever the raster does not reach.
    // A null image means failure; an area beside the raster is no failure and gives a wholly
    // transparent image.
    QImage read(const QRectF &area, const QSize &size, QString *error) override
    {
        const auto fail = [error](const QString &message) {
            if (error)
                *error = message;
            return QImage();
        };
        if (size.isEmpty() || qint64(size.width()) * size.height() > maxImagePixels)
            return fail(QStringLiteral("la imagen pedida al ráster es demasiado grande"));
        // The area in the raster's pixels, clipped to it.
        const double left = (area.left() - toWorld[0]) / toWorld[1];
        const double right = (area.right() - toWorld[0]) / toWorld[1];
        // The rectangle's bottom is its larger y, the north edge, hence the first row. With the
        // origin at y 1000 and a pixel height of -2, an area from y 800 to 900 gives top = 50 and
        // bottom = 100.
        const double top = (area.bottom() - toWorld[3]) / toWorld[5];
        const double bottom = (area.top() - toWorld[3]) / toWorld[5];
        const double x0 = std::clamp(std::min(left, right), 0.0, double(width));
        const double x1 = std::clamp(std::max(left, right), 0.0, double(width));
        const double y0 = std::clamp(std::min(top, bottom), 0.0, double(height));
        const double y1 = std::clamp(std::max(top, bottom), 0.0, double(height));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // An area outside the raster collapses to nothing when clamped. Leaving here also keeps
        // the divisions below from dividing by zero.
        if (x1 - x0 < 1e-9 || y1 - y0 < 1e-9)
            return image;
        // Where the clipped part lands in the image.
        const double sx = size.width() / std::abs(right - left);
        const double sy = size.height() / std::abs(bottom - top);
        // For example, an area over columns -50 to 150 drawn 400 pixels wide has sx = 2: the
        // raster starts at column 0, so outX = 100 and outW = 300, and the first 100 image columns
        // stay transparent.
        const int outX = std::clamp(int(std::lround((x0 - std::min(left, right)) * sx)), 0, size.width());
        const int outY = std::clamp(int(std::lround((y0 - std::min(top, bottom)) * sy)), 0, size.height());
        const int outW = std::clamp(int(std::lround((x1 - x0) * sx)), 1, size.width() - outX);
        const int outH = std::clamp(int(std::lround((y1 - y0) * sy)), 1, size.height() - outY);
        if (outW <= 0 || outH <= 0 || outX >= size.width() || outY >= size.height())
            return image;

        // GDAL reads from the overview nearest the asked resolution; what it
        // decodes is that overview's share of the window.
        const double sourcePixels = (x1 - x0) * (y1 - y0);
        // Source pixels per image pixel, by area. A 16000 x 16000 window shown at 1000 x 1000
        // gives 256. An overview a sixteenth the size each way has a factor of 256 and brings the
        // estimate down to 1 million pixels; without overviews it stays at 256 million and the
        // read is refused.
        const double reduction = sourcePixels / (double(outW) * outH);
        double decoded = sourcePixels;
        GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
        for (int i = 0; i < GDALGetOverviewCount(first); ++i) {
            GDALRasterBandH overview = GDALGetOverview(first, i);
            const double factor = double(width) / std::max(1, GDALGetRasterBandXSize(overview)) *
                                  double(height) / std::max(1, GDALGetRasterBandYSize(overview));
            // The margin of 1.2 lets an overview slightly coarser than the image count as usable.
            if (factor <= reduction * 1.2)
                decoded = std::min(decoded, sourcePixels / factor);
        }
        if (decoded > double(maxSourcePixels))
            return fail(QStringLiteral("el ráster no tiene vistas generales para mostrarse a esta escala"));

        const QuietGdalErrors quiet;
        // One whole band after another: the sample of band b at (x, y) lies at b * outW * outH + y
        // * outW + x, as the spacings passed to GDAL below lay it out. At the image limit, four
        // bands take 256 MiB.
        std::vector<float> planes(size_t(outW) * size_t(outH) * size_t(bandCount));
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        extra.eResampleAlg = GRIORA_Bilinear;
        // Makes GDAL honour the fractional window; with whole pixels alone, a closely zoomed map
        // would be shifted by part of a source pixel.
        extra.bFloatingPointWindowValidity = TRUE;
        extra.dfXOff = x0;
        extra.dfYOff = y0;
        extra.dfXSize = x1 - x0;
        extra.dfYSize = y1 - y0;
        // The whole-pixel window must enclose the fractional one: columns 10.3 to 20.6 give xOff =
        // 10 and xSize = 11. Since x0 is below width here, at least one column remains.
        const int xOff = int(std::floor(x0));
        const int yOff = int(std::floor(y0));
        const int xSize = std::clamp(int(std::ceil(x1)) - xOff, 1, width - xOff);
        const int ySize = std::clamp(int(std::ceil(y1)) - yOff, 1, height - yOff);
        if (GDALDatasetRasterIOEx(dataset, GF_Read, xOff, yOff, xSize, ySize, planes.data(), outW, outH,
                                  GDT_Float32, bandCount, nullptr, sizeof(float),
                                  qint64(outW) * sizeof(float), qint64(outW) * outH * qint64(sizeof(float)),
                                  &extra) != CE_None)
            return fail(QuietGdalErrors::lastMessage(QStringLiteral("error de lectura del ráster")));

        const size_t plane = size_t(outW) * size_t(outH);
        // Bytes as they are; wider samples (a 16-bit orthophoto) stretched
        // from their range to 0-255.
        const auto level = [&](size_t band, size_t at) {
            const float v = planes[band * plane + at];
            // With samples from 200 to 2240 the scale is 0.125, so 1000 becomes level 100. The
            // range may be approximate, so samples beyond it are clamped.
            return std::clamp(int(std::lround((v - offsets[band]) * scales[band])), 0, 255);
        };
        for (int y = 0; y < outH; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(outY + y)) + outX;
            for (int x = 0; x < outW; ++x) {
                const size_t at = size_t(y) * size_t(outW) + size_t(x);
                int r, g, b, a = 255;
                if (palette) {
                    // An index outside the colour table has no entry and is drawn fully
                    // transparent.
                    const GDALColorEntry *entry = GDALGetColorEntry(palette, int(planes[at]));
                    r = entry ? entry->c1 : 0;
                    g = entry ? entry->c2 : 0;
                    b = entry ? entry->c3 : 0;
                    a = entry ? entry->c4 : 0;
                } else if (bandCount >= 3) {
                    r = level(0, at);
                    g = level(1, at);
                    b = level(2, at);
                    if (bandCount == 4)
                        a = level(3, at);
                } else {
                    // One or two bands are grey, the second being taken as alpha, as the fourth is
                    // beside RGB.
                    r = g = b = level(0, at);
                    if (bandCount == 2)
                        a = level(1, at);
                }
                // The image format stores colours multiplied by their alpha: red 200 at alpha 128
                // is kept as 100.
                line[x] = qPremultiply(qRgba(r, g, b, a));
            }
        }
        return image;
    }

    // Owned, and closed by the destructor.
    GDALDatasetH dataset = nullptr;
    // Belongs to the dataset, so it must not be freed; null unless the raster is a single paletted
    // band.
    GDALColorTableH palette = nullptr;
    QString wkt;
    // In map units with y growing northwards, so top() is the south edge.
    QRectF bounds;
    // GDAL's geotransform: the origin in 0 and 3, the pixel size in 1 and 5. Opening refuses
    // nonzero terms in 2 and 4, which is why read can convert x and y independently.
    double toWorld[6] = {};
    int width = 0;
    int height = 0;
    int bandCount = 0;
    // Per band: level = (sample - offset) * scale.
    double offsets[maxBands] = {};
    double scales[maxBands] = {1, 1, 1, 1};
};

} // namespace

std::unique_ptr<CoordinateTransform> createGdalCoordinateTransform(const QString &from, const QString &to,
                                                                   QString *error)
{
    registerGdalDriversOnce();
    // Set before the names are parsed, so that a parsing error is still there to be reported
    // below.
    const QuietGdalErrors quiet;
    OGRSpatialReferenceH source = systemFromName(from);
    OGRSpatialReferenceH target = systemFromName(to);
    OGRCoordinateTransformationH handle = nullptr;
    if (source && target && kindMatchesItsCode(source) && kindMatchesItsCode(target))
        handle = OCTNewCoordinateTransformation(source, target);
    // The transformation holds its own copies of both systems, so they are freed whether or not it
    // was made.
    if (source)
        OSRDestroySpatialReference(source);
    if (target)
        OSRDestroySpatialReference(target);
    if (!handle) {
        if (error)
            *error = QuietGdalErrors::lastMessage(
                QStringLiteral("no se puede transformar de %1 a %2").arg(from.left(40), to.left(40)));
        return nullptr;
    }
    return std::make_unique<GdalCoordinateTransform>(handle);
}

// Fills the raster in step by step; any failed check returns null and drops it, which closes the
// dataset.
std::unique_ptr<MapRaster> openGdalMapRaster(const QString &path, QString *error)
{
    registerGdalDriversOnce();
    const auto fail = [error](const QString &message) -> std::unique_ptr<MapRaster> {
        if (error)
            *error = message;
        return nullptr;
    };
    const QuietGdalErrors quiet;
    auto raster = std::make_unique<GdalMapRaster>();
    raster->dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                 fileRasterDrivers(), nullptr, nullptr);
    if (!raster->dataset)
        return fail(QuietGdalErrors::lastMessage(QStringLiteral("no es un ráster que GDAL sepa leer")));
    raster->bandCount = GDALGetRasterCount(raster->dataset);
    if (raster->bandCount < 1 || raster->bandCount > maxBands)
        return fail(
            QStringLiteral("el ráster tiene %1 bandas; un mapa base tiene de 1 a 4").arg(raster->bandCount));
    // Wider samples: one range over the colour bands (the alpha band's own),
    // taken from the smallest overview, so that colours keep their hue.
    double low = INFINITY;
    double high = -INFINITY;
    const int colourBands =
        raster->bandCount == 2 || raster->bandCount == 4 ? raster->bandCount - 1 : raster->bandCount;
    for (int i = 0; i < raster->bandCount; ++i) {
        GDALRasterBandH band = GDALGetRasterBand(raster->dataset, i + 1);
        double range[2] = {0.0, 255.0};
        // Bytes need no stretching. A band whose range cannot be computed, or is a single value,
        // adds nothing to the shared range.
        if (GDALGetRasterDataType(band) == GDT_Byte ||
            GDALComputeRasterMinMax(band, TRUE, range) != CE_None || !(range[1] > range[0]))
            continue;
        if (i >= colourBands) {
            raster->offsets[i] = range[0];
            raster->scales[i] = 255.0 / (range[1] - range[0]);
            continue;
        }
        low = std::min(low, range[0]);
        high = std::max(high, range[1]);
    }
    // Bands spanning 100-900, 200-1070 and 50-800 share the range 50-1070, a scale of 0.25, so 450
    // becomes 100 in each of them. If no band gave a range, the offsets stay 0 and the scales 1.
    if (high > low)
        for (int i = 0; i < colourBands; ++i) {
            if (GDALGetRasterDataType(GDALGetRasterBand(raster->dataset, i + 1)) == GDT_Byte)
                continue;
            raster->offsets[i] = low;
            raster->scales[i] = 255.0 / (high - low);
        }
    if (raster->bandCount == 1) {
        GDALRasterBandH band = GDALGetRasterBand(raster->dataset, 1);
        // With a palette set, read takes samples as table indices and ignores offsets and scales.
        if (GDALGetRasterColorInterpretation(band) == GCI_PaletteIndex)
            raster->palette = GDALGetRasterColorTable(band);
    }
    if (GDALGetGeoTransform(raster->dataset, raster->toWorld) != CE_None)
        return fail(QStringLiteral("el ráster no está georreferenciado"));
    // Zero pixel sizes are refused too, because read divides by them.
    if (raster->toWorld[2] != 0.0 || raster->toWorld[4] != 0.0 || raster->toWorld[1] == 0.0 ||
        raster->toWorld[5] == 0.0)
        return fail(QStringLiteral("el ráster está girado; solo se muestran rásteres con el norte arriba"));
    // Owned by the dataset, so it is not destroyed here.
    const OGRSpatialReferenceH srs = GDALGetSpatialRef(raster->dataset);
    if (!srs)
        return fail(QStringLiteral("el ráster no indica su sistema de coordenadas"));
    if (!kindMatchesItsCode(srs))
        return fail(QStringLiteral("el sistema de coordenadas del ráster contradice su código EPSG"));
    char *wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    raster->wkt = QString::fromUtf8(wkt ? wkt : "");
    CPLFree(wkt);
    raster->width = GDALGetRasterXSize(raster->dataset);
    raster->height = GDALGetRasterYSize(raster->dataset);
    const double *t = raster->toWorld;
    const double x0 = t[0];
    const double x1 = t[0] + t[1] * raster->width;
    const double y0 = t[3];
    const double y1 = t[3] + t[5] * raster->height;
    // Sorts the corners, as the pixel height is usually negative: from origin (1000, 5000), 300 x
    // 200 pixels of 2 by -2 cover x 1000-1600 and y 4600-5000.
    raster->bounds =
        QRectF(QPointF(std::min(x0, x1), std::min(y0, y1)), QPointF(std::max(x0, x1), std::max(y0, y1)));
    return raster;
}
