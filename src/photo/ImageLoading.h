#pragma once

#include "photo/jpeg/JpegDecoding.h"

#include <QImage>
#include <QString>

struct PhotoFile;

// Raises the toolkit's per-image allocation limit so that photos of real
// cameras (36 to 50 megapixels and more) can be decoded.
void allowLargePhotos();

// image, stored as the EXIF orientation (1 to 8) says, turned upright.
QImage turnedUprightFor(QImage image, int exifOrientation);

// Decodes the image at path with its EXIF orientation applied, so that the
// pixels stand upright. Null when the file cannot be decoded.
QImage loadUprightImage(const QString &path);

// The same from a file already read: from its bytes when it was read whole,
// else from the file at decodePath (a file of another format the toolkit may
// still decode).
QImage loadUprightImage(const PhotoFile &file, const QString &decodePath);

// The same, decoding a JPEG of three components straight into a frame from
// allocate (the same pixels as the toolkit's reader gives). A frame turned
// upright is a fresh copy. A JPEG with damaged data (a premature end,
// corrupt data, bad restart markers) is null, with problem saying how.
QImage loadUprightImage(const PhotoFile &file, const QString &decodePath, const FrameAllocator &allocate,
                        QString *problem = nullptr);

// The frame that decoding file upright allocates, in bytes (32 bits a
// pixel), from its header alone; turned sets whether the decode makes a
// turned copy besides. -1 when the header gives no size: the toolkit's own
// limit then applies.
qint64 uprightFrameBytes(const PhotoFile &file, bool *turned);

// False for a JPEG whose compressed data stops before its end marker (a
// partial copy): the decoder would fill the rest with grey. True for anything
// else, complete JPEGs included.
bool isCompleteJpeg(const QByteArray &bytes);

// How many pages (images) a TIFF file read whole holds; 1 for other files.
int tiffPageCount(const PhotoFile &file);
