#pragma once

#include <QDateTime>
#include <QString>

// The photo's capture date-time from DateTimeOriginal, else Image.DateTime,
// as local time. False (out untouched) when neither holds a usable value.
bool readCaptureDateTime(const QString &path, QDateTime &out);

class PhotoMetadata;

// The same from metadata already read.
bool readCaptureDateTime(const PhotoMetadata &metadata, QDateTime &out);
