#pragma once

#include "batch/BatchCommand.h"

#include <QStringList>

// The photos the command works on: the folder's listing (its part of it with
// --parte), sorted by path so that every run and every machine sees the same
// order.
// Without the batch's own Backup and output folders and logo. Files whose
// names cannot be read are said on standard error and given in unreadable.
QStringList commandPhotos(const BatchCommand &command, QStringList &unreadable);

// Runs the command's batch for real, showing progress; stops taking photos
// once interrupted() turns true. Returns the exit status.
int runBatchCommand(const BatchCommand &command, const QStringList &photos, const QStringList &unreadable);

// Undoes the batch of command.undoJournal (or, dry, prints what undoing it
// would do). Returns the exit status.
int undoBatchCommand(const BatchCommand &command);

// Prints what the batch would do, writing nothing. Returns the exit status
// the real run would have.
int simulateBatchCommand(const BatchCommand &command, const QStringList &photos,
                         const QStringList &unreadable);

// Exports the positions the photos of command.folder hold in their EXIF, for
// a folder no batch has processed. Returns the exit status.
int exportPhotosCommand(const BatchCommand &command);
