#pragma once

#include "geo/TerrainModel.h"
#include "geo/TxtData.h"
#include "photo/Callbacks.h"
#include "processing/ConvertedSources.h"
#include "processing/PhotoOutcome.h"
#include "processing/PhotoPositioning.h"
#include "processing/ProcessingOptions.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class FramePool;
class LogoCache;
class MemoryBudget;

// The values one batch prepares once and lends to every photo. Only the two
// counters, the photo's own slot of photoLogs, the summary and the mutexes
// are written while photos run.
struct BatchState
{
    BatchState(const ProcessingOptions &options, const QString &folder, const LogCallback &log,
               const ProgressCallback &progress)
        : options(options), folder(folder), log(log), progress(progress)
    {
    }

    const ProcessingOptions &options;
    const QString &folder;
    TxtDataMap txtData;
    TrackPositioning trackPositioning;
    // Opened once when the batch asks for altitudes from it; shared by the
    // photos' threads.
    std::unique_ptr<TerrainModel> terrainModel;
    QImage logoImage;
    // logoImage scaled for each photo size; null: scaled for every photo.
    LogoCache *logos = nullptr;
    QString fontFamily;
    const LogCallback &log;
    const ProgressCallback &progress;
    std::atomic<int> nextSlot{0};
    std::atomic<int> doneCount{0};
    int totalCount = 0;
    QList<QStringList> photoLogs;
    // What the photos in flight may hold at once; null: no bound.
    MemoryBudget *memory = nullptr;
    // The frames photos decode into, reused from photo to photo; null: a
    // fresh frame for each.
    FramePool *frames = nullptr;

    // Makes a free-name search and the copy or rename that takes the name one
    // step with respect to the other photos of this batch.
    QMutex nameMutex;

    // Photos run on several threads; lines they send straight to the log go
    // through this one at a time, so the callback never runs twice at once.
    mutable QMutex logMutex;

    // The number each photo's name claim starts at (plannedNameNumbers),
    // settled before the photos start; read-only while they run.
    QHash<QString, int> plannedNumbers;

    // Read as photos ask; guarded by its own mutex.
    mutable ConvertedSources convertedSources;

    // Counted, and handed to the outcome callback, as each photo ends.
    BatchSummary summary;
    QMutex outcomeMutex;
};
