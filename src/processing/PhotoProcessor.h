#pragma once

#include "photo/Callbacks.h"
#include "processing/ProcessingOptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

struct BatchState;

// Runs one batch: every photo of a folder through the pipeline, in parallel
// on the global thread pool. Lives for one renamePhotosWithUTM call.
class PhotoProcessor : public QObject
{
    Q_OBJECT

public:
    explicit PhotoProcessor(const ProcessingOptions &options);

    // Blocks until every photo is done and every line has been delivered.
    // log must be set; progress may be empty.
    void renamePhotosWithUTM(const QString &folder, const LogCallback &log, const ProgressCallback &progress);

    // From any thread, at any time (also before the run): photos not yet
    // started are left untouched, those in flight finish, and the summary
    // says how many were left.
    void cancel();
    bool isCancelled() const;
    // After a run: how many photos it never started because of cancel().
    int untouchedCount() const;

private:
    void processPhoto(BatchState &batch, const QString &path);

    const ProcessingOptions options;
    std::atomic<bool> cancelled{false};
    std::atomic<int> untouched{0};
};

// The photos a batch over folder works on, in file-system order.
QStringList listBatchPhotos(const QString &folder, bool includeSubdirs);

// "1h 02m 03s", "1m 05s" or "7s".
QString formatBatchDuration(qint64 ms);
