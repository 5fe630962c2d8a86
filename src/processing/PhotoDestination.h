#pragma once

#include "processing/PhotoContext.h"

#include <QString>
#include <QStringList>

// Where a photo is worked on and what it is finally called. Each step adds its
// lines to lines; a false result means the photo stops there.

// Tells photo.intents what the photo is about to do to path (nothing to tell
// without them). False, with error set, when it could not be recorded: the
// step must not be taken.
bool announceIntent(const PhotoContext &photo, PhotoIntent::Kind kind, const QString &path,
                    const QByteArray &sha256, QString *error = nullptr);

// The photo's folder relative to the batch folder: "." (or empty) for a
// photo directly in it, "a/b" for one in subfolder a/b.
QString relativePhotoFolder(const QString &batchFolder, const QString &listedPath);

// Makes the folders of outputDir/rel and sets outputPath to <file name> in
// it, refusing a destination that is the source itself. The folders it had
// to create go to createdFolders; replacedOlderFile tells whether a file of
// that name was there.
bool planOutputPlace(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines);

// Copies the source unchanged to outputPath (replacing an older file there
// only once the copy is complete) and makes the copy the working file. Its
// line goes to lines at lineAt, or at the end when lineAt is negative.
bool copyUnchangedToOutput(PhotoContext &photo, QStringList &lines, int lineAt = -1);

// planOutputPlace, then copyUnchangedToOutput.
// Copies the source to outputDir/rel/<file name> (replacing an older file
// there only once the copy is complete) and makes the copy the working file.
// The folders it had to create go to createdFolders; replacedOlderFile tells
// whether a file of that name was there.
bool copyToOutputTree(const QString &outputDir, const QString &rel, PhotoContext &photo, QStringList &lines);

// Copies the source into the batch's Backup folder, mirrored by rel, under
// "<base>_backup.<ext>" or the first free "<base>_backup(n).<ext>". False,
// with the reason in lines, when the copy cannot be made: the photo then
// stops untouched. Sets backupPath, and adds the folders it had to create to
// createdFolders.
bool backUpOriginal(const QString &batchFolder, const QString &rel, PhotoContext &photo, QStringList &lines);

// For a source that is only read (HEIF): settles writeFolder, the folder its
// JPEG goes into: beside the source in place (no backup: the untouched source
// is one), or outputDir/rel, created as needed, when outputDir is given.
bool prepareKeptSourceFolder(const QString &outputDir, const QString &rel, PhotoContext &photo,
                             QStringList &lines);

// Writes the JPEG of a kept source into writeFolder under "<baseName>.jpg",
// or the first free "<baseName> (n).jpg": an existing file is never
// replaced, unless replaceOlder (an output folder without renaming, where a
// new run takes the place of the last one's JPEG, as output copies do). The
// file appears only once complete. Sets finalPath and returns it; empty,
// with error, on failure. A PhotoStore for savePhoto.
QString storeKeptSourcePhoto(const QByteArray &bytes, const QString &baseName, bool replaceOlder,
                             PhotoContext &photo, QString *error);

// n for "<baseName> (n).jpg" (0 for "<baseName>.jpg"); -1 for any other name.
int photoNameNumber(const QString &baseName, const QString &fileName);

// "<baseName>.jpg" for n = 0, "<baseName> (n).jpg" after: the names a renamed
// photo tries in turn.
QString numberedPhotoName(const QString &baseName, int n);

// Output mode with renaming: the checks renameWorkingFile makes, without a
// file to move yet; sets outputBaseName.
bool planOutputName(PhotoContext &photo, const QString &baseName, QStringList &lines);

// Output mode: writes the result under its final name, with one write and
// one sync, and sets finalPath. Renamed, it takes the first free name from
// outputBaseName, where the listed name counts as taken and an older file of
// the listed name is removed (as when the copy that replaced it was renamed);
// its line goes to lines at renameLineAt. Otherwise it replaces the file at
// outputPath in one step. Empty (error set) on failure.
QString storeInOutput(const QByteArray &bytes, PhotoContext &photo, QStringList &lines, int renameLineAt,
                      QString *error);

// The file name the result is expected to get, for the log lines written
// before it is stored: in output mode with renaming, the first name free now.
QString expectedResultName(const PhotoContext &photo);

// Renames the working file to "<baseName>.jpg", or the first free
// "<baseName> (n).jpg" (its own name counts as taken), and sets finalPath.
// Never replaces an existing file.
bool renameWorkingFile(PhotoContext &photo, const QString &baseName, QStringList &lines);

// Gives the working file back the name it had before renameWorkingFile
// (never replacing a file that took that name meanwhile) and resets finalPath.
// Nothing to do when it was not renamed.
bool restoreWorkingName(PhotoContext &photo, QStringList &lines);
