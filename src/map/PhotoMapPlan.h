#pragma once

#include "map/PhotoMapScene.h"
#include "photo/Callbacks.h"
#include "processing/ProcessingOptions.h"

#include <QString>

class QThreadPool;

// The map of what a batch of options over folder would do, from the batch's
// own dry run: every listed photo numbered in the batch's order, placed where
// the run would place it, with its status; in track mode the GPS log as
// lines, broken where the log has a gap longer than the batch bridges.
// Blocks while it reads the photos (on pool, the global one unless given):
// call it off the GUI thread. Problems (a table, a track) come through log.
PhotoMapScene planPhotoMap(const ProcessingOptions &options, const QString &folder, const LogCallback &log,
                           QThreadPool *pool = nullptr);

// The GPS log of options as lines (empty outside track mode or when the
// files cannot be read).
QList<QList<MapLatLon>> trackLines(const ProcessingOptions &options);

// The scene after a run: each photo's outcome replaces its plan (matched by
// listed path); photos the run did not report keep theirs.
void applyOutcomes(PhotoMapScene &scene, const QList<MapPhoto> &outcomes);
