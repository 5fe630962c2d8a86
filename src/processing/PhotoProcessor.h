#pragma once

#include "photo/Callbacks.h"
#include "processing/PhotoIntent.h"
#include "processing/PhotoOutcome.h"
#include "processing/ProcessingOptions.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class BatchListener;
class QThreadPool;
struct BatchState;

// Runs one batch: every photo of a folder through the pipeline, in parallel
// on the global thread pool. Lives for one renamePhotosWithUTM call.
class PhotoProcessor : public QObject
{
    Q_OBJECT

public:
    explicit PhotoProcessor(const ProcessingOptions &options);

    // Blocks until every photo is done and every line has been delivered.
    // log must be set; progress may be empty. Returns the batch's counts.
    BatchSummary renamePhotosWithUTM(const QString &folder, const LogCallback &log,
                                     const ProgressCallback &progress);

    // Told how each photo ended, as it ends (on a worker thread, never twice
    // at once). Set before the run.
    void setOutcomeCallback(const OutcomeCallback &callback);

    // Told everything the batch does (see BatchListener.h), in the order
    // added. Set before the run; the listener outlives it.
    void addListener(BatchListener *listener);
    void removeListener(BatchListener *listener);

    // The same over the given photos of folder (paths as listBatchPhotos
    // gives them), in that order as far as threads allow.
    BatchSummary renamePhotos(const QString &folder, const QStringList &paths, const LogCallback &log,
                              const ProgressCallback &progress);

    // Set before a run: the pool the photos run on, the global one unless
    // set. A window keeps the global pool free: the toolkit's raster
    // painting (6.4) hands its fills to the global pool and waits for them,
    // so a batch that fills it freezes the GUI thread until it ends.
    void setThreadPool(QThreadPool *pool);

    // Set before a run by a program that ends with it: the memory the run
    // freed is then left to the exit, since handing it back to the system
    // page by page first only delays the end (a fifth of a second after a
    // batch of large photos).
    void setProgramEndsWithRun(bool ends);

    // From any thread, at any time (also before the run): photos not yet
    // started are left untouched, those in flight finish, and the summary
    // says how many were left.
    void cancel();
    bool isCancelled() const;
    // After a run: how many photos it never started because of cancel().
    int untouchedCount() const;

private:
    void processPhoto(BatchState &batch, const QString &path);
    // A listener could not record what the batch did: no new photo is taken.
    void stopForRecord(const BatchListener *listener);
    bool intend(int slot, const PhotoIntent &intent);

    const ProcessingOptions options;
    OutcomeCallback outcomeCallback;
    QList<BatchListener *> listeners;
    // Set by renamePhotosWithUTM for the summary: names the listing skipped.
    QStringList unreadableNames;
    QThreadPool *threadPool = nullptr;
    bool programEndsWithRun = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> recordStopped{false};
    QMutex recordMutex;
    QString recordError; // guarded by recordMutex
    std::atomic<int> untouched{0};
};

// The photos a batch over folder works on, in file-system order.
QStringList listBatchPhotos(const QString &folder, bool includeSubdirs);

// The photos a batch with options works on: as above, without the batch's
// own Backup folder, its output folder and its logo file. Photo files whose
// names cannot be read back (not valid in the file system's encoding) cannot
// be listed; they are named in unreadable (relative to folder) when given.
QStringList listBatchPhotos(const QString &folder, const ProcessingOptions &options, QStringList *unreadable);

// "1h 02m 03s", "1m 05s" or "7s".
QString formatBatchDuration(qint64 ms);
