#include "geo/CameraClock.h"

#include <QRegularExpression>

namespace {

// The wall clock taken as the camera's reading, with no offset applied yet.
QDateTime cameraReading(const ExifCaptureTime &capture, const QTimeZone &zone)
{
    const QDate date = capture.wallClock.date();
    const QTime time = capture.wallClock.time();
    if (capture.hasUtcOffset)
        return QDateTime(date, time, QTimeZone(capture.utcOffsetSeconds));
    return QDateTime(date, time, zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

} // namespace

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
    if (hours > 14 || minutes > 59)
        return false;
    seconds = (hours * 3600 + minutes * 60) * (m.captured(1) == QLatin1String("-") ? -1 : 1);
    return true;
}

qint64 captureTimeUtcMs(const ExifCaptureTime &capture, const CameraClock &clock)
{
    return cameraReading(capture, clock.zone).toMSecsSinceEpoch() + clock.offsetSeconds * 1000;
}

qint64 clockOffsetFromGpsTime(const ExifCaptureTime &photo, const QTimeZone &cameraZone,
                              const QDateTime &gpsShown)
{
    const qint64 cameraMs = cameraReading(photo, cameraZone).toMSecsSinceEpoch();
    const qint64 deltaMs = gpsShown.toMSecsSinceEpoch() - cameraMs;
    // Whole seconds, rounded half away from zero: EXIF times have no finer grain.
    return deltaMs >= 0 ? (deltaMs + 500) / 1000 : -((-deltaMs + 500) / 1000);
}
