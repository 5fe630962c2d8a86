#include "geo/CameraClock.h"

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

qint64 captureTimeUtcMs(const ExifCaptureTime &capture, const CameraClock &clock)
{
    // The camera's fraction of a second: half a second is most of a metre at
    // a walk.
    return cameraReading(capture, clock.zone).toMSecsSinceEpoch() + capture.subsecondMs +
           clock.offsetSeconds * 1000;
}

qint64 clockOffsetFromGpsTime(const ExifCaptureTime &photo, const QTimeZone &cameraZone,
                              const QDateTime &gpsShown)
{
    const qint64 cameraMs = cameraReading(photo, cameraZone).toMSecsSinceEpoch();
    const qint64 deltaMs = gpsShown.toMSecsSinceEpoch() - cameraMs;
    // Whole seconds, rounded half away from zero: EXIF times have no finer grain.
    return deltaMs >= 0 ? (deltaMs + 500) / 1000 : -((-deltaMs + 500) / 1000);
}
