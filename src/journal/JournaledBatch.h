#pragma once

#include "photo/Callbacks.h"
#include "processing/PhotoOutcome.h"

#include <QString>
#include <QStringList>

class PhotoProcessor;

// What a batch run with its record attached leaves.
struct JournaledRun
{
    BatchSummary summary;
    // Its journal and report; empty when it wrote none (no photos, or a
    // folder it cannot write into).
    QString journalPath;
    QString reportPath;
    // Why the journal could not be created or written whole (the batch then
    // did not start, or took no new photo from then on); empty when it was.
    QString journalError;
};

// Runs processor's batch over folder with its journal and report attached:
// the one way the window and the command start a batch, so neither can run
// one without its record. paths as listBatchPhotos gives them; the listing of
// folder when null.
JournaledRun runJournaledBatch(PhotoProcessor &processor, const QString &folder, const QStringList *paths,
                               const LogCallback &log, const ProgressCallback &progress);
