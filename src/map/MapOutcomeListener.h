#pragma once

#include "map/PhotoMapScene.h"
#include "processing/BatchListener.h"

#include <QList>

#include <functional>
#include <mutex>

// Hears a batch's outcomes for the map: each photo as it ends, kept until
// the batch ends, then handed to ended (on the batch's thread: post it on).
class MapOutcomeListener final : public BatchListener
{
public:
    explicit MapOutcomeListener(std::function<void(const QList<MapPhoto> &)> ended);

    bool batchStarting(const ProcessingOptions &options, const QString &folder) override;
    bool photoEnded(int slot, const PhotoOutcome &outcome, const QString &finalPath) override;
    void photoLeftUntouched(const PhotoOutcome &outcome) override;
    bool batchEnded(const LogCallback &log) override;

private:
    std::function<void(const QList<MapPhoto> &)> ended;
    std::mutex mutex;
    QList<MapPhoto> photos;
};
