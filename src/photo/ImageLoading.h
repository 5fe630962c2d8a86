#pragma once

#include <QImage>
#include <QString>

// Raises the toolkit's per-image allocation limit so that photos of real
// cameras (36 to 50 megapixels and more) can be decoded.
void allowLargePhotos();

// Decodes the image at path with its EXIF orientation applied, so that the
// pixels stand upright. Null when the file cannot be decoded.
QImage loadUprightImage(const QString &path);
