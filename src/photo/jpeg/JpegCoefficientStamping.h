#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

// A JPEG's frame as stored (before any EXIF orientation) and its MCU, the
// unit in which its blocks can be replaced.
struct JpegBlockGrid
{
    QSize imageSize;
    QSize mcuSize;
    int components = 0;
    bool progressive = false;
};

// Why stampJpegCoefficients gave no result.
enum class CoefficientStampStatus
{
    Stamped,
    // The file is valid but not a kind this path takes (arithmetic coding,
    // CMYK, unusual sampling or precision): the caller stamps it in full.
    NotPossible,
    // The file could not be read or written.
    Failed,
};

struct CoefficientStamp
{
    CoefficientStampStatus status = CoefficientStampStatus::Failed;
    QByteArray bytes;           // the stamped JPEG when Stamped
    QList<QRect> replacedAreas; // the MCU-aligned areas whose blocks were replaced
    QString reason;             // libjpeg's message or what makes the file unusual
    bool spliced = false;       // the file's own coded data kept, but for the replaced MCUs
};

// How the stamped blocks are written: splicing the file's coded data where
// its kind allows (a baseline file of one scan), or coding every block anew.
enum class CoefficientWriting
{
    Splice,
    Recode,
};

// Paints onto pixels (RGB32), the decoded copy of the stored frame's area
// whose top left corner is origin.
using StampPainter = std::function<void(QImage &pixels, const QPoint &origin)>;

// The grid of jpeg from its header; NotPossible or Failed (with reason) when
// the coefficient path cannot take it.
CoefficientStampStatus readJpegBlockGrid(const QByteArray &jpeg, JpegBlockGrid *grid, QString *reason);

// rect grown outwards to whole MCUs and kept inside the frame.
QRect growToMcus(const QRect &rect, const JpegBlockGrid &grid);

// The areas to replace for rects: each grown to whole MCUs, clipped to the
// frame, and those that touch merged into their bounding rectangle so that no
// block is painted twice.
QList<QRect> mcuAreasFor(const QList<QRect> &rects, const JpegBlockGrid &grid);

// Stamps jpeg without recompressing it: every block outside the areas of
// rects keeps its coefficients bit for bit. Each area is decoded (with one MCU
// around it, so that chroma upsampling at its edges is the full decode's),
// handed to paint, and turned back into blocks with the file's own
// quantisation tables and sampling. The result keeps the source's kind
// (baseline or progressive), restart interval, density and APPn/COM markers,
// except a multi-picture index, whose further pictures are not kept. Spliced,
// the file's header, tables and coded data stay as they were but for the
// replaced MCUs and the one after each run of them.
CoefficientStamp stampJpegCoefficients(const QByteArray &jpeg, const QList<QRect> &rects,
                                       const StampPainter &paint,
                                       CoefficientWriting writing = CoefficientWriting::Splice);
