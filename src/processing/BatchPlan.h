#pragma once

#include "geo/PhotoPosition.h"
#include "geo/TxtData.h"
#include "photo/Callbacks.h"
#include "processing/ConvertedSources.h"
#include "processing/PhotoOutcome.h"
#include "processing/PhotoPositioning.h"
#include "processing/ProcessingOptions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QThreadPool;

// What a batch would do to one photo, worked out without writing anything.
struct PhotoPlan
{
    QString listedPath;
    // Where the photo's file would end up: its new name in place, or its copy
    // in the output folder. Empty when it would be left alone.
    QString plannedPath;
    PhotoStatus status = PhotoStatus::Failed; // Done: it would be written
    QString reason;                           // why it would be left alone
    PhotoPosition position;
    PositionSource source = PositionSource::None;
    // Whether position is the photo's own: set for a photo that would be
    // written and for one already processed (its position then from the GPS
    // block the batch wrote).
    bool placed = false;
    bool hasLatLon = false;
    double latitude = 0.0;
    double longitude = 0.0;
    QDateTime captureDateTime; // invalid when the photo tells none
    // Left without a position because its time falls outside the GPS log.
    bool outsideTrack = false;
    // A source only read (HEIF): plannedPath is a new JPEG beside it or in
    // the output folder.
    bool keptSource = false;
};

// The plan of a batch of options over the given photos of folder, in their
// order: each photo's position and its source, the name it would get (the
// free names counted as a real run of these photos one after another would
// take them) or why it would stop. Problems with the table come through log.
// Reads the photos and the table; writes nothing. The photos are examined on
// pool (the global one unless given).
QList<PhotoPlan> planBatch(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                           const LogCallback &log, QThreadPool *pool = nullptr);

// The number n of "<base> (n).jpg" each photo of a run is to claim first,
// by listed path (photos that take "<base>.jpg", keep their name or take
// none are left out): the plan's names, decided in the listing's order
// before any photo starts, so that photos ending in any order on any number
// of threads get the names one photo at a time would, and the dry run
// shows. Reads the photos' metadata, decodes nothing.
QHash<QString, int> plannedNameNumbers(const ProcessingOptions &options, const QString &folder,
                                       const QStringList &paths, const TxtDataMap &table,
                                       const TrackPositioning &track, ConvertedSources &converted,
                                       QThreadPool *pool = nullptr);

// The counts a real run of the plan would end with.
BatchSummary planSummary(const QList<PhotoPlan> &plans);

// The dry run's closing line over summary (from planSummary), as the window
// and the command both say it: "Simulación: 3 fotos: … No se ha escrito nada."
QString simulationSummaryLine(const BatchSummary &summary);

// "EXIF", "tabla", "track GPS" or, for a photo written without a position of
// its own, "coordenadas fijas".
QString planSourceName(PositionSource source);
