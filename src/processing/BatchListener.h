#pragma once

#include "photo/Callbacks.h"
#include "processing/PhotoOutcome.h"
#include "processing/ProcessingOptions.h"

#include <QString>

struct PhotoFile;

// Hears what a batch does as it does it: whoever keeps a record of the batch
// (its journal, a map's colours) subscribes here, so the batch needs none of
// them. The photo calls come from the batch's worker threads, several photos
// at once; a listener guards its own state.
class BatchListener
{
public:
    virtual ~BatchListener() = default;

    // Before the first photo is taken up, on the thread that runs the batch.
    virtual void batchStarting(const ProcessingOptions &options, const QString &folder)
    {
        Q_UNUSED(options);
        Q_UNUSED(folder);
    }
    // A photo is taken up; source is the one read its steps work on. slot
    // numbers the photos in the order they started.
    virtual void photoStarting(int slot, const QString &listedPath, const PhotoFile &source)
    {
        Q_UNUSED(slot);
        Q_UNUSED(listedPath);
        Q_UNUSED(source);
    }
    // The photo of slot may next take the name candidatePath (its copy, if
    // any, at backupPath): said before the name changes, so that a batch
    // killed in between leaves a trace.
    virtual void photoRenaming(int slot, const QString &candidatePath, const QString &backupPath)
    {
        Q_UNUSED(slot);
        Q_UNUSED(candidatePath);
        Q_UNUSED(backupPath);
    }
    // How the photo of slot ended; finalPath is where its last step left the
    // file, also when it failed. Never two at once.
    virtual void photoEnded(int slot, const PhotoOutcome &outcome, const QString &finalPath)
    {
        Q_UNUSED(slot);
        Q_UNUSED(outcome);
        Q_UNUSED(finalPath);
    }
    // A photo a cancelled batch never started. Never two at once.
    virtual void photoLeftUntouched(const PhotoOutcome &outcome) { Q_UNUSED(outcome); }
    // After the last photo and before the summary; what it says goes to the
    // batch's log.
    virtual void batchEnded(const LogCallback &log) { Q_UNUSED(log); }
};
