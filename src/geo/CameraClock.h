#pragma once

#include "photo/CaptureDate.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// How a camera's clock relates to true time: the zone its wall clock was set
// to, and how many seconds it ran behind (positive) or ahead (negative).
struct CameraClock
{
    QTimeZone zone = QTimeZone::systemTimeZone();
    qint64 offsetSeconds = 0;
};

// The true UTC instant of the capture in milliseconds since the epoch: the
// wall clock read in the camera's own offset when it wrote one, else in the
// given zone, then corrected by the clock offset.
qint64 captureTimeUtcMs(const ExifCaptureTime &capture, const CameraClock &clock);

// The clock offset, in seconds, that makes a photo's capture time agree with
// the time the GPS showed when the photo was taken (a picture of its screen).
// gpsShown carries its own zone; the photo is read with clock.zone and its
// own offset as in captureTimeUtcMs, clock.offsetSeconds being ignored.
qint64 clockOffsetFromGpsTime(const ExifCaptureTime &photo, const QTimeZone &cameraZone,
                              const QDateTime &gpsShown);
