#pragma once

#include <QDateTime>
#include <QString>

// The photo's capture date-time from DateTimeOriginal, else Image.DateTime,
// as local time. False (out untouched) when neither holds a usable value.
bool readCaptureDateTime(const QString &path, QDateTime &out);

class PhotoMetadata;

// The same from metadata already read.
bool readCaptureDateTime(const PhotoMetadata &metadata, QDateTime &out);

// A photo's EXIF capture time: the wall-clock reading, and the UTC offset the
// camera wrote beside it (OffsetTimeOriginal) when it wrote one.
struct ExifCaptureTime
{
    QDateTime wallClock; // date and time as written; its time spec is not used
    int utcOffsetSeconds = 0;
    bool hasUtcOffset = false;
};

// "+02:00", "-04:00" (also "+0200", "Z"); false for anything else, such as
// the blank "   :  " some cameras write.
bool parseExifUtcOffset(const QString &text, int &seconds);

// DateTimeOriginal with OffsetTimeOriginal, else Image.DateTime with
// OffsetTime: the instant the camera's clock showed. False (out untouched)
// when neither date-time is usable.
bool readExifCaptureTime(const QString &path, ExifCaptureTime &out);
// The same from metadata already read.
bool readExifCaptureTime(const PhotoMetadata &metadata, ExifCaptureTime &out);
