#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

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
// extraArguments go to heif-enc before the file names.
bool encodeWithHeifEnc(const QString &jpegPath, const QString &heicPath, QString *error,
                       const QStringList &extraArguments = {});

// The EXIF of a JPEG as its APP1 segment holds it ("Exif\0\0" and the TIFF
// data); empty when it has none.
QByteArray jpegExifSegment(const QString &jpegPath);

// A HEIC of image whose container turns it by irot/imir to orientation (an
// EXIF orientation code, 1 to 8), with exif as its EXIF block. heif-enc 1.15
// cannot write such a file.
// nclxPrimaries, when not 0, describes the colours by an nclx box of those
// H.273 primaries and the sRGB curve, as phones do, instead of a profile.
bool writeTurnedHeic(const QImage &image, int orientation, const QByteArray &exif, const QString &heicPath,
                     QString *error, int nclxPrimaries = 0);

} // namespace testheif
