#pragma once

#include <QImage>
#include <QString>

namespace testrasters {

// An RGB GeoTIFF of image's pixels, north up, its top-left corner at (left,
// top) in the coordinate system epsg, cellSize units a pixel; with
// overviews (2, 4, 8) when asked; of 16 bits a sample (each level times
// 16) when asked. False with error set when GDAL refused it.
bool writeColourGeoTiff(const QString &path, const QImage &image, int epsg, double left, double top,
                        double cellSize, bool overviews = false, QString *error = nullptr,
                        bool sixteenBits = false);

} // namespace testrasters
