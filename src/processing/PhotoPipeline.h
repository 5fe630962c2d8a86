#pragma once

#include <QString>
#include <QStringList>

#include "processing/PhotoOutcome.h"

struct BatchState;

// The per-photo steps between the "Procesando" line and the end of the photo:
// destination, backup, metadata, position, decoding, renaming, annotation and
// saving with the metadata.
// Appends the photo's lines to lines and says in outcome how it ended.
// Returns true when the photo reached the saving step (its image was decoded
// and annotated), whatever came after. finalPath, when given, receives where
// the photo's file is at the end (the listed path when it was neither copied
// nor renamed).
bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines,
                   PhotoOutcome &outcome, QString *finalPath = nullptr);
