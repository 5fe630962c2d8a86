#pragma once

#include "processing/ProcessingOptions.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// One preview render: the photo, the options of the run it previews and the
// size it is shown at (device pixels).
struct PreviewRequest
{
    quint64 serial = 0;
    QString photoPath;
    ProcessingOptions options;
    QSize shownSize;
};

// The photo as the batch would stamp it, decoded at about the shown size.
struct PreviewFrame
{
    quint64 serial = 0;
    QString photoPath;
    QImage image;       // null when the photo cannot be decoded
    QSize decodedFrom;  // the photo's stored size
    QString skipReason; // why the batch would leave the photo as it is; empty when it stamps it
};

// Decodes, positions and stamps on the calling (worker) thread; touches no
// file but to read it. The stamp's geometry follows the image size, so the
// reduced image looks like the full result.
PreviewFrame renderPreview(const PreviewRequest &request);

// The size to decode a photo stored at stored pixels (before its EXIF
// rotation; transposed when that rotation turns it by 90°) so that, fitted
// into shown, it is never enlarged: the stored size divided by the largest of
// 1, 2, 4, 8 that allows it. JPEG decoders give these scales almost for free.
QSize previewDecodeSize(QSize stored, bool transposed, QSize shown);

// The photos of folder the preview offers, in natural name order (IMG_2
// before IMG_10). Stops early, with what it has, once cancel reads true.
// Unlike a batch, links to files are listed: a render only reads them.
QStringList listPreviewPhotos(const QString &folder, bool includeSubdirs, const std::atomic<bool> &cancel);

// Natural order of paths: numbers compared as numbers.
void sortNaturally(QStringList &paths);
