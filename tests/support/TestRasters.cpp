/*
 * Writes a QImage as a three-band GeoTIFF through GDAL. The dataset gets its position and
 * coordinate system first, then the red, green and blue samples band by band. Overviews come after
 * that because they are averaged from the stored pixels. GDALClose flushes the file and has to run
 * on success and failure alike once the dataset exists.
 */
#include "TestRasters.h"

#include "geo/GdalRegistration.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <vector>

namespace testrasters {

bool writeColourGeoTiff(const QString &path, const QImage &image, int epsg, double left, double top,
                        double cellSize, bool overviews, QString *error, bool sixteenBits)
{
    registerGdalDriversOnce();
    const auto fail = [error](const char *what) {
        if (error)
            *error = QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(CPLGetLastErrorMsg());
        return false;
    };
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const int width = image.width();
    const int height = image.height();
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), width, height, 3,
                                      sixteenBits ? GDT_UInt16 : GDT_Byte, nullptr);
    if (!dataset)
        return fail("GDALCreate");
    // The row step is negative, so y falls from top as rows go down.
    double transform[6] = {left, cellSize, 0.0, top, 0.0, -cellSize};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    bool written = true;
    for (int band = 0; band < 3; ++band) {
        // One 16-bit buffer serves both depths, as GDAL converts it to the band's type on writing.
        // With sixteenBits a level of 255 becomes 4080; otherwise it stays 255 and fits a byte.
        std::vector<quint16> values(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = rgb.pixel(x, y);
                const int level = band == 0 ? qRed(pixel) : band == 1 ? qGreen(pixel) : qBlue(pixel);
                values[size_t(y) * size_t(width) + size_t(x)] = quint16(sixteenBits ? level * 16 : level);
            }
        written = written && GDALRasterIO(GDALGetRasterBand(dataset, band + 1), GF_Write, 0, 0, width, height,
                                          values.data(), width, height, GDT_UInt16, 0, 0) == CE_None;
    }
    if (written && overviews) {
        int levels[] = {2, 4, 8};
        written = GDALBuildOverviews(dataset, "AVERAGE", 3, levels, 0, nullptr, nullptr, nullptr) == CE_None;
    }
    GDALClose(dataset);
    return written || fail("GDALRasterIO");
}

} // namespace testrasters
