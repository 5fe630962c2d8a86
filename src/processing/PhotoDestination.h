#pragma once

#include "processing/PhotoContext.h"

#include <QString>
#include <QStringList>

// Where a photo is worked on and what it is finally called. Each step adds its
// lines to lines; a false result means the photo stops there.

// The photo's folder relative to the batch folder: "." (or empty) for a
// photo directly in it, "a/b" for one in subfolder a/b.
QString relativePhotoFolder(const QString &batchFolder, const QString &listedPath);

// Copies the source to outputDir/rel/<file name> (replacing an older file
// there only once the copy is complete) and makes the copy the working file.
// The folders it had to create go to createdFolders; replacedOlderFile tells
// whether a file of that name was there.
bool copyToOutputTree(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines);

// Copies the source into the batch's Backup folder, mirrored by rel, under
// "<base>_backup.<ext>" or the first free "<base>_backup(n).<ext>". A failure
// is reported and the photo goes on without a backup.
// Sets backupPath, and adds the folders it had to create to createdFolders.
void backUpOriginal(const QString &batchFolder, const QString &rel, PhotoContext &photo, QStringList &lines);

// "<baseName>.jpg" for n = 0, "<baseName> (n).jpg" after: the names a renamed
// photo tries in turn.
QString numberedPhotoName(const QString &baseName, int n);

// Renames the working file to "<baseName>.jpg", or the first free
// "<baseName> (n).jpg" (its own name counts as taken), and sets finalPath.
// Never replaces an existing file.
bool renameWorkingFile(PhotoContext &photo, const QString &baseName, QStringList &lines);

// Gives the working file back the name it had before renameWorkingFile
// (never replacing a file that took that name meanwhile) and resets finalPath.
// Nothing to do when it was not renamed.
bool restoreWorkingName(PhotoContext &photo, QStringList &lines);
