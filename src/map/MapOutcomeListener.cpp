#include "map/MapOutcomeListener.h"

MapOutcomeListener::MapOutcomeListener(std::function<void(const QList<MapPhoto> &)> ended)
    : ended(std::move(ended))
{
}

void MapOutcomeListener::batchStarting(const ProcessingOptions &, const QString &)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos.clear();
}

void MapOutcomeListener::photoEnded(int, const PhotoOutcome &outcome, const QString &)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos << mapPhotoFromOutcome(outcome);
}

void MapOutcomeListener::photoLeftUntouched(const PhotoOutcome &outcome)
{
    std::lock_guard<std::mutex> lock(mutex);
    photos << mapPhotoFromOutcome(outcome);
}

void MapOutcomeListener::batchEnded(const LogCallback &)
{
    QList<MapPhoto> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.swap(photos);
    }
    if (ended)
        ended(all);
}
