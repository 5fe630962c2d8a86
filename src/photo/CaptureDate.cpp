/*
 * Reads the moment a photo was taken from its EXIF tags, either as a plain local date-time or as a
 * wall-clock reading with its UTC offset and milliseconds. The overloads that take a path load the
 * file with readPhotoFile and PhotoMetadata, then hand over to the overloads that take metadata,
 * which do the tag work under metadataMutex. The text parsers take no lock and set their output
 * only on success.
 */
#include "photo/CaptureDate.h"

#include "photo/Exiv2Compat.h"
#include "photo/MetadataMutex.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoMetadata.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The caller holds metadataMutex and catches what Exiv2 throws. Once trimmed, the whole text must
// fit the pattern: "2023:07:14 18:05:09" is taken, while a blank or "0000:00:00 00:00:00" is
// refused and out keeps its value.
bool parseExifDateTime(const Exiv2::ExifData &exif, const char *key, QDateTime &out)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return false;
    QDateTime value = QDateTime::fromString(QString::fromStdString(it->toString()).trimmed(),
                                            QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!value.isValid())
        return false;
    value.setTimeSpec(Qt::LocalTime);
    out = value;
    return true;
}

} // namespace

bool readCaptureDateTime(const QString &path, QDateTime &out)
{
    const PhotoFile file = readPhotoFile(path);
    if (!file.supported) {
        qDebug() << "Error leyendo metadata para fecha de captura: formato no admitido:" << path;
        return false;
    }
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(file, &error)) {
        qDebug() << "Error leyendo metadata para fecha de captura:" << error;
        return false;
    }
    return readCaptureDateTime(metadata, out);
}

bool readCaptureDateTime(const PhotoMetadata &metadata, QDateTime &out)
{
    // Held until return, because the iterators used below point into the Exiv2 data.
    QMutexLocker locker(&metadataMutex);
    const Exiv2::ExifData &exif = metadata.exifData();
    if (exif.empty())
        return false;
    try {
        // The second tag is tried when the first is missing and also when it is there but
        // unusable, such as a blank one.
        return parseExifDateTime(exif, "Exif.Photo.DateTimeOriginal", out) ||
               parseExifDateTime(exif, "Exif.Image.DateTime", out);
    } catch (const exivcompat::Error &e) {
        qDebug() << "Error leyendo metadata para fecha de captura:" << e.what();
        return false;
    }
}

bool parseExifUtcOffset(const QString &text, int &seconds)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("Z")) {
        seconds = 0;
        return true;
    }
    static const QRegularExpression pattern(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(trimmed);
    if (!m.hasMatch())
        return false;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    // Time zones reach no further than 14 hours from UTC, so "+99:00" fits the pattern but is
    // refused here.
    if (hours > 14 || minutes > 59)
        return false;
    // The sign covers hours and minutes together: "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
    seconds = (hours * 3600 + minutes * 60) * (m.captured(1) == QLatin1String("-") ? -1 : 1);
    return true;
}

bool readExifCaptureTime(const QString &path, ExifCaptureTime &out)
{
    const PhotoFile file = readPhotoFile(path);
    if (!file.supported)
        return false;
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(file, &error))
        return false;
    return readExifCaptureTime(metadata, out);
}

bool parseExifSubseconds(const QString &text, int &milliseconds)
{
    // Some cameras pad the field with spaces or end it with NULs.
    QString digits = text;
    // trimmed() alone would stop at a NUL, so spaces and NULs are taken off the end in whatever
    // order they come.
    while (!digits.isEmpty() && (digits.back().isSpace() || digits.back() == QChar(0)))
        digits.chop(1);
    digits = digits.trimmed();
    if (digits.isEmpty())
        return false;
    for (const QChar c : std::as_const(digits))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Rounded to the millisecond; ".9996" stays below the next second.
    const QString three = (digits + QStringLiteral("000")).left(4);
    // Four digits count tenths of a millisecond: "5" becomes "5000" and gives 500, "1236" gives
    // (1236 + 5) / 10 = 124, and "9996" would give 1000 without the cap.
    const int tenths = three.toInt();
    milliseconds = std::min((tenths + 5) / 10, 999);
    return true;
}

bool readExifCaptureTime(const PhotoMetadata &metadata, ExifCaptureTime &out)
{
    QMutexLocker locker(&metadataMutex);
    const Exiv2::ExifData &exif = metadata.exifData();
    try {
        // Filled apart from out, so that a failure or an Exiv2 error halfway leaves out untouched.
        ExifCaptureTime read;
        const char *offsetKey = "Exif.Photo.OffsetTimeOriginal";
        const char *subsecondKey = "Exif.Photo.SubSecTimeOriginal";
        if (!parseExifDateTime(exif, "Exif.Photo.DateTimeOriginal", read.wallClock)) {
            if (!parseExifDateTime(exif, "Exif.Image.DateTime", read.wallClock))
                return false;
            // Offset and fraction must belong to the date-time actually used, so both keys change
            // along with it.
            offsetKey = "Exif.Photo.OffsetTime";
            subsecondKey = "Exif.Photo.SubSecTime";
        }
        const auto subseconds = exif.findKey(Exiv2::ExifKey(subsecondKey));
        if (subseconds == exif.end() ||
            !parseExifSubseconds(QString::fromStdString(subseconds->toString()), read.subsecondMs))
            read.subsecondMs = 0;
        const auto offset = exif.findKey(Exiv2::ExifKey(offsetKey));
        if (offset != exif.end())
            read.hasUtcOffset =
                parseExifUtcOffset(QString::fromStdString(offset->toString()), read.utcOffsetSeconds);
        if (!read.hasUtcOffset)
            read.utcOffsetSeconds = 0;
        out = read;
        return true;
    } catch (const exivcompat::Error &e) {
        qDebug() << "Error leyendo metadata para fecha de captura:" << e.what();
        return false;
    }
}
