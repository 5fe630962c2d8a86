#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>

#include <vector>

namespace testjpegs {

// How a fixture JPEG is encoded: the luma's sampling (chroma is 1x1, so
// 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4), grey, progressive, a restart marker
// every restartRows MCU rows, arithmetic coding, RGB without the YCbCr
// transform, Huffman tables made for the image's own symbols only.
struct JpegKind
{
    int hSampling = 2;
    int vSampling = 2;
    bool grey = false;
    bool progressive = false;
    int restartRows = 0;
    bool arithmetic = false;
    bool rgb = false;
    int quality = 88;
    bool optimised = false;
};

// Gradients, a texture and an edge, so that a misplaced or changed block
// shows.
QImage photoLikeImage(QSize size);

// image encoded with libjpeg-turbo as kind says, with markers (marker code,
// payload) written after the header. Empty on failure.
QByteArray encodeJpeg(const QImage &image, const JpegKind &kind,
                      const QList<QPair<int, QByteArray>> &markers = {});

// What a decoder tells of a JPEG: its blocks and kind, and pixels decoded
// without smooth upsampling (each pixel then depends on its own MCU only).
struct DecodedJpeg
{
    bool ok = false;
    QSize size;
    bool progressive = false;
    unsigned restartInterval = 0;
    int densityUnit = 0;
    int xDensity = 0;
    QList<QPair<int, QByteArray>> markers;
    // Per component: blocks per row, the pixels a block spans, then every
    // block's 64 coefficients row by row.
    QList<int> blocksPerRow;
    QList<int> blockWidth;
    QList<int> blockHeight;
    QList<std::vector<short>> blocks;
    QImage pixels;
};

DecodedJpeg decodeJpeg(const QByteArray &bytes);

// Mean difference of a and b per colour channel over the part of area inside
// a, in levels of 0..255; 0 when nothing of it is inside.
double meanDifference(const QImage &a, const QImage &b, const QRect &area);

// The first block (component, index) whose coefficients differ between a
// and b and that meets none of areas; (-1, -1) when there is none.
QPair<int, int> changedBlockOutside(const DecodedJpeg &a, const DecodedJpeg &b, const QList<QRect> &areas);

// primary (a JPEG) made a multi-picture file: an index after its APP0 and
// APP1 segments naming it and then second, put after it, and trailer after
// that (a motion photo's video, a vendor's trailer).
QByteArray multiPictureJpeg(const QByteArray &primary, const QByteArray &second,
                            const QByteArray &trailer = {}, bool bigEndian = false);

// A picture a multi-picture index names: where it starts in the file and its
// size, as the index gives them.
struct IndexedPicture
{
    qint64 start = 0;
    qint64 size = 0;
};

// The pictures jpeg's index names, the primary first; empty without one.
QList<IndexedPicture> indexedPictures(const QByteArray &jpeg);

// A motion photo's XMP payload (APP1, with its namespace) for a video of
// videoLength bytes at the end of the file, as phones write it.
QByteArray motionPhotoXmp(qint64 videoLength);

// A gain map's XMP payload (APP1, with its namespace) as Ultra HDR writes
// it: attributes (hdrgm:GainMapMax="2") and elements (per-channel rdf:Seq)
// of its rdf:Description, given as the text they take there.
QByteArray gainMapXmp(const QString &attributes, const QString &elements = {});

// A gain map's ISO 21496-1 description (APP2, with its namespace) of one
// channel: log2 range and gamma, offsets 1/64, with a denominator per
// fraction or one for all.
QByteArray isoGainMapMetadata(double minimum, double maximum, double gamma, bool commonDenominator);

// Bytes that look like the start of an MP4 video, size long.
QByteArray videoLikeBytes(int size);

} // namespace testjpegs
