/*
 * Collects one map photo per outcome under a mutex while a batch runs, and hands the whole list
 * over once at the end. The list is the only shared state; a new batch starts by emptying it.
 */
#include "map/MapOutcomeListener.h"

MapOutcomeListener::MapOutcomeListener(std::function<void(const QList<MapPhoto> &)> ended)
    : ended(std::move(ended))
{
}

bool MapOutcomeListener::batchStarting(const ProcessingOptions &, const QString &)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos.clear();
    return true;
}

bool MapOutcomeListener::photoEnded(int, const PhotoOutcome &outcome, const QString &)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos << mapPhotoFromOutcome(outcome);
    return true;
}

void MapOutcomeListener::photoLeftUntouched(const PhotoOutcome &outcome)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos << mapPhotoFromOutcome(outcome);
}

bool MapOutcomeListener::batchEnded(const LogCallback &)
{
    QList<MapPhoto> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping empties the member under the lock, and the callback then runs unlocked, so it
        // can take its time without holding up the mutex.
        all.swap(photos);
    }
    if (ended)
        ended(all);
    return true;
}
