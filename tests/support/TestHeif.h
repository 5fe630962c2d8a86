#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// HEIC fixtures made from small generated JPEGs: by heif-enc (package
// libheif-examples), as phones' files are made by an encoder of their own,
// and through libheif's encoder where heif-enc has no option for it.
namespace testheif {

// heif-enc's path; empty when it is not installed.
QString heifEncoder();

// A JPEG of a left red and right blue half (so that a turn shows), carrying
// profile as its ICC profile when given.
bool writeHalvesJpeg(const QString &path, int width, int height, const QByteArray &iccProfile = {});

// heif-enc's HEIC of the JPEG at jpegPath: its EXIF, XMP and ICC profile go
// along.
bool encodeWithHeifEnc(const QString &jpegPath, const QString &heicPath, QString *error);

// The EXIF of a JPEG as its APP1 segment holds it ("Exif\0\0" and the TIFF
// data); empty when it has none.
QByteArray jpegExifSegment(const QString &jpegPath);

// A HEIC of image whose container turns it by irot/imir to orientation (an
// EXIF orientation code, 1 to 8), with exif as its EXIF block. heif-enc 1.15
// cannot write such a file.
bool writeTurnedHeic(const QImage &image, int orientation, const QByteArray &exif, const QString &heicPath,
                     QString *error);

} // namespace testheif
