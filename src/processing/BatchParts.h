#pragma once

#include "processing/ProcessingOptions.h"

#include <QString>
#include <QStringList>

// Splitting one batch into parts that separate processes (machines of a job
// array) run at the same time over one shared folder, with no word between
// them.
//
// A photo's part follows from its path relative to the folder alone, never
// from its place in a listing: while one part renames its photos, another
// that lists the folder later still sees every other photo where it was, and
// the renamed ones are no longer its own to take.

// The path a photo's part is decided from: relative to the folder's canonical
// path (symlinks resolved), so that "/campo/fotos", "fotos", "./fotos",
// "../x/fotos" and a link to it all split the folder alike.
QString partKeyOf(const QString &folder, const QString &path);

// The part (1..parts) that the photo at relativePath belongs to.
int partOfPhoto(const QString &relativePath, int parts);

// The photos of part (1..parts) among paths (as listBatchPhotos gives them for
// folder), sorted by partKeyOf. Left out as well, in every part: files
// already named after a position ("<prefix>19J 500000 6000000.jpg", "… (2).jpg")
// when renaming is on, since another part may just have written them, and
// anything under the batch's Backup or output folder.
QStringList photosOfPart(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                         int part, int parts);

// Whether fileName is one a renaming batch of options gives.
bool isPositionName(const ProcessingOptions &options, const QString &fileName);
