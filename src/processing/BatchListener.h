#pragma once

#include "photo/Callbacks.h"
#include "processing/PhotoIntent.h"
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

    // Before the first photo is taken up, on the thread that runs the batch,
    // when there is a photo to take up. False stops the batch before it
    // touches any: failure() says why.
    virtual bool batchStarting(const ProcessingOptions &options, const QString &folder)
    {
        Q_UNUSED(options);
        Q_UNUSED(folder);
        return true;
    }
    // Why the last call that returned false failed, in the log's words.
    virtual QString failure() const { return {}; }
    // A photo is taken up; source is the one read its steps work on. slot
    // numbers the photos in the order they started.
    virtual void photoStarting(int slot, const QString &listedPath, const PhotoFile &source)
    {
        Q_UNUSED(slot);
        Q_UNUSED(listedPath);
        Q_UNUSED(source);
    }
    // The photo of slot is about to take a name or write a file: said
    // before, so that a batch killed in between leaves a trace. False keeps
    // the photo from doing it (it fails) and the batch from taking new ones.
    virtual bool photoIntending(int slot, const PhotoIntent &intent)
    {
        Q_UNUSED(slot);
        Q_UNUSED(intent);
        return true;
    }
    // How the photo of slot ended; finalPath is where its last step left the
    // file, also when it failed. Never two at once. False when it could not
    // be recorded: the batch takes no new photo.
    virtual bool photoEnded(int slot, const PhotoOutcome &outcome, const QString &finalPath)
    {
        Q_UNUSED(slot);
        Q_UNUSED(outcome);
        Q_UNUSED(finalPath);
        return true;
    }
    // A photo a cancelled batch never started. Never two at once.
    virtual void photoLeftUntouched(const PhotoOutcome &outcome) { Q_UNUSED(outcome); }
    // After the last photo and before the summary; what it says goes to the
    // batch's log. False when what the batch did is not all recorded.
    virtual bool batchEnded(const LogCallback &log)
    {
        Q_UNUSED(log);
        return true;
    }
};
