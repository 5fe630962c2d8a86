#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// One photo of a batch at its end, as the driver reports it while the batch
// runs.
struct PhotoFinished
{
    QString listedPath;
    QString finalPath;          // where its file is now (or its copy in the output folder)
    bool reachedSaving = false; // decoded, annotated and handed to saving
    QStringList lines;          // its block of the log
};

// Called from worker threads, one photo at a time never being guaranteed:
// whoever supplies it makes it thread-safe.
using PhotoFinishedCallback = std::function<void(const PhotoFinished &photo)>;
