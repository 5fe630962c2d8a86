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
    // The fraction of a second the camera wrote beside it (SubSecTimeOriginal),
    // in milliseconds; 0 when it wrote none.
    int subsecondMs = 0;
};

// "500" (0.500 s), "5" (0.5 s), "05" (0.05 s), digits as the decimals of the
// second; false for anything else (empty, spaces only, a sign).
bool parseExifSubseconds(const QString &text, int &milliseconds);

// "+02:00", "-04:00" (also "+0200", "Z"); false for anything else, such as
// the blank "   :  " some cameras write.
bool parseExifUtcOffset(const QString &text, int &seconds);

// DateTimeOriginal with OffsetTimeOriginal and SubSecTimeOriginal, else
// Image.DateTime with OffsetTime and SubSecTime: the instant the camera's
// clock showed. False (out untouched)
// when neither date-time is usable.
bool readExifCaptureTime(const QString &path, ExifCaptureTime &out);
// The same from metadata already read.
bool readExifCaptureTime(const PhotoMetadata &metadata, ExifCaptureTime &out);
