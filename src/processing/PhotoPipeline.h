#pragma once

#include <QString>
#include <QStringList>

struct BatchState;

// The per-photo steps between the "Procesando" line and the end of the photo:
// destination, backup, position, renaming, annotation, saving and metadata.
// Appends the photo's lines to lines. Returns true when the photo reached the
// saving step (its image was decoded and annotated), whatever came after.
bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines);
