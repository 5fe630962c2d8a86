/*
 * Binds a batch to a recorder that lives only for this call: the recorder is attached, the
 * processor runs, and the recorder's paths are read after it is detached.
 */
#include "journal/JournaledBatch.h"

#include "journal/BatchRecorder.h"
#include "processing/PhotoProcessor.h"

JournaledRun runJournaledBatch(PhotoProcessor &processor, const QString &folder, const QStringList *paths,
                               const LogCallback &log, const ProgressCallback &progress)
{
    BatchRecorder recorder;
    processor.addListener(&recorder);
    JournaledRun run;
    // An empty list still counts as given; only null takes the whole folder.
    run.summary = paths ? processor.renamePhotos(folder, *paths, log, progress)
                        : processor.renamePhotosWithUTM(folder, log, progress);
    // The recorder is a local, so the processor must drop its pointer before this function
    // returns.
    processor.removeListener(&recorder);
    run.journalPath = recorder.journalPath();
    run.reportPath = recorder.reportPath();
    if (run.summary.recordFailed)
        run.journalError = recorder.failure();
    return run;
}
