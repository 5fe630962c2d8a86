#pragma once

#include "photo/Callbacks.h"

#include <QByteArray>
#include <QString>

// Writes a sample coordinate table for the photos of folder to targetPath,
// one row per photo, pre-filled from each photo's EXIF when useExif is set.
// Reports through log; false when the target could not be written.
bool createSampleTable(const QString &targetPath, const QString &folder, bool includeSubdirs, bool useExif,
                       const LogCallback &log);

// The table createSampleTable writes, its rows' notes reported through log.
QByteArray sampleTableContent(const QString &folder, bool includeSubdirs, bool useExif,
                              const LogCallback &log);
