#pragma once

#include <QByteArray>
#include <QImage>

// Encodes a 32-bit image straight from its pixels with libjpeg-turbo, as the
// toolkit's writer does it (baseline, 4:2:0, standard tables, its density
// and ICC profile markers) without the toolkit's row-by-row copy. Empty when
// image is in another format or the encoder fails.
QByteArray encodeJpeg(const QImage &image, int quality);

// Whether encodeJpeg takes image as it is.
bool isDirectJpegFormat(QImage::Format format);
