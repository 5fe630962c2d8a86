#pragma once

#include "annex/AnnexEntries.h"
#include "annex/AnnexOptions.h"
#include "photo/Callbacks.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// How the annex's pages follow each other: the cover, the overview map (when
// a photo has a position), the photo pages, then the list of photos without
// a position.
struct AnnexPageCounts
{
    int cover = 1;
    int map = 0;
    int photos = 0;
    int unplaced = 0;
    int total() const { return cover + map + photos + unplaced; }
};
AnnexPageCounts annexPageCounts(const AnnexContents &contents, const AnnexOptions &options);

// Where the overview map sits on its page, in millimetres from the page's
// top left corner.
QRectF annexMapRectMm(const AnnexOptions &options);

// Columns and rows of a photo page.
QSize annexGrid(int photosPerPage, bool landscape);

// The photo at path upright, fitted within maxPixels and never enlarged, in
// a format the PDF writer embeds as JPEG. Decoded at a reduced size where the
// format allows it. Null when the file cannot be decoded.
QImage annexPhotoImage(const QString &path, const QSize &maxPixels);

struct AnnexWriteResult
{
    bool written = false;
    bool cancelled = false;
    QString error;        // in Spanish, when not written
    QStringList warnings; // photos that could not be read, shown as a blank frame
    int pages = 0;
};

// Writes the annex to path as a PDF: to a temporary file beside it, renamed
// over path once whole, so a failure or a cancel leaves what was there.
// progress gets (photos drawn, photos); cancelled is asked between photos.
AnnexWriteResult writeAnnexPdf(const AnnexContents &contents, const AnnexOptions &options,
                               const QString &path, const ProgressCallback &progress = {},
                               const std::function<bool()> &cancelled = {});
