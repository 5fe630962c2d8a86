#pragma once

#include "photo/HeifColourProfile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// HEIF / HEIC files (the photos phones save) through libheif, in the HEIF
// module loaded by the first call (each call fails with the reason when the
// module cannot be loaded). Only the primary image is read; its metadata is
// handed over as the raw blocks the metadata seam parses like those of a
// JPEG.

struct HeifMetadataBlocks
{
    QByteArray exif;       // TIFF data from its header on; empty when absent
    QByteArray xmp;        // the XMP packet; empty when absent
    QByteArray iccProfile; // the pixels' colour profile; empty when none applies
};

// The metadata blocks of the primary image of a HEIF file held in bytes,
// without decoding its pixels. False (with error) when libheif cannot read
// the file.
bool readHeifMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error);

// The primary image as 8-bit RGB (ARGB with alpha), with the file's rotation
// and mirroring applied once and its colour space set. The EXIF orientation
// inside a HEIF only repeats those and is never applied. Null (with error)
// when it cannot be decoded: another codec, a damaged file.
QImage decodeHeifImage(const QByteArray &bytes, QString *error);

// The size of the primary image as it stands upright, from the container
// alone; invalid when libheif cannot read it.
QSize heifImageSize(const QByteArray &bytes);

// The three above, run in this process through the HEIF module: for the
// decoding helper itself and the fuzz target. Anything else uses the ones
// above, which run them in the helper, where a decoder's crash cannot take
// the program down.
bool readHeifMetadataInProcess(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error);
QImage decodeHeifImageInProcess(const QByteArray &bytes, QString *error);
QSize heifImageSizeInProcess(const QByteArray &bytes);

// The HEIF module's file, "cartofolio-heif.so".
QString heifModuleFileName();

// Loads the HEIF module now rather than on first use; false with error set
// when it cannot be.
bool loadHeifModule(QString *error);
