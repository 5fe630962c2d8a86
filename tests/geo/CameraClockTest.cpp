/*
 * Checks the conversion of a photo's wall-clock time to UTC and the reverse step, which finds the
 * camera's clock error from a time shown by a GPS. The error in seconds is added to the camera's
 * time, so a slow camera has a positive one and a fast camera a negative one. The data rows build
 * photos with capture(), and utc() turns results into text so that a failure can be read. The last
 * test joins both directions by feeding the error it found back into the conversion.
 */
#include "geo/CameraClock.h"

#include <QtTest>

namespace {

// The text carries no zone, so it sets just the date and time digits. A separate flag records
// whether an offset was given, which keeps an offset of 0 distinct from none.
ExifCaptureTime capture(const char *wallClock, std::optional<int> offsetSeconds = std::nullopt)
{
    ExifCaptureTime time;
    time.wallClock = QDateTime::fromString(QString::fromLatin1(wallClock), Qt::ISODate);
    time.hasUtcOffset = offsetSeconds.has_value();
    time.utcOffsetSeconds = offsetSeconds.value_or(0);
    return time;
}

QString utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

// QTest keeps column values in QVariant, which can hold this type only once it is declared.
Q_DECLARE_METATYPE(ExifCaptureTime)

class CameraClockTest : public QObject
{
    Q_OBJECT

private slots:
    void captureTime_data();
    void captureTime();
    void defaultsToTheMachineZone();
    void offsetFromTheGpsScreen_data();
    void offsetFromTheGpsScreen();
};

void CameraClockTest::captureTime_data()
{
    QTest::addColumn<ExifCaptureTime>("photo");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("expected");

    // 06:00:00 at UTC-4 is 10:00:00 UTC, and 37 s more gives 10:00:37.
    QTest::newRow("UTC-4, 37 s slow") << capture("2024-05-01T06:00:00") << QByteArray("UTC-04:00")
                                      << qint64(37) << QStringLiteral("2024-05-01T10:00:37Z");
    // 20 s taken from 00:00:10 lands on the previous day, so the date must move as well.
    QTest::newRow("fast clock crosses midnight") << capture("2024-05-02T00:00:10") << QByteArray("UTC")
                                                 << qint64(-20) << QStringLiteral("2024-05-01T23:59:50Z");
    // Madrid is two hours ahead of UTC in July and one in January: noon becomes 10:00 here and
    // 11:00 in the next row, so the zone's rules must be applied for the photo's own date.
    QTest::newRow("summer time of a named zone")
        << capture("2024-07-01T12:00:00") << QByteArray("Europe/Madrid") << qint64(0)
        << QStringLiteral("2024-07-01T10:00:00Z");
    QTest::newRow("winter time of a named zone")
        << capture("2024-01-15T12:00:00") << QByteArray("Europe/Madrid") << qint64(0)
        << QStringLiteral("2024-01-15T11:00:00Z");
    // 12:00 at +2 h is 10:00 UTC, and the 37 s still apply. The zone would have given 16:00:37.
    QTest::newRow("OffsetTimeOriginal outranks the zone")
        << capture("2024-05-01T12:00:00", 2 * 3600) << QByteArray("UTC-04:00") << qint64(37)
        << QStringLiteral("2024-05-01T10:00:37Z");
}

void CameraClockTest::captureTime()
{
    QFETCH(ExifCaptureTime, photo);
    QFETCH(QByteArray, zone);
    QFETCH(qint64, offset);
    QFETCH(QString, expected);
    const CameraClock clock{QTimeZone(zone), offset};
    // An unknown zone name gives an invalid QTimeZone; stopping here separates that from a wrong
    // conversion.
    QVERIFY(clock.zone.isValid());
    QCOMPARE(utc(captureTimeUtcMs(photo, clock)), expected);
}

void CameraClockTest::defaultsToTheMachineZone()
{
    const CameraClock clock;
    QCOMPARE(clock.offsetSeconds, qint64(0));
    QCOMPARE(clock.zone, QTimeZone::systemTimeZone());
    const ExifCaptureTime photo = capture("2024-05-01T10:00:00");
    // The expected value is computed in local time too, so the test holds whatever zone the
    // machine is set to.
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
    QCOMPARE(captureTimeUtcMs(photo, clock), local.toMSecsSinceEpoch());
}

void CameraClockTest::offsetFromTheGpsScreen_data()
{
    QTest::addColumn<ExifCaptureTime>("photo");
    QTest::addColumn<QDateTime>("gpsShown");
    QTest::addColumn<qint64>("offset");

    const QTimeZone minus4(-4 * 3600);
    QTest::newRow("GPS in the camera's zone, camera slow")
        << capture("2024-05-01T06:00:00") << QDateTime(QDate(2024, 5, 1), QTime(6, 0, 37), minus4)
        << qint64(37);
    QTest::newRow("GPS showing UTC") << capture("2024-05-01T06:00:00")
                                     << QDateTime(QDate(2024, 5, 1), QTime(10, 0, 37), Qt::UTC) << qint64(37);
    // From 00:01:00 back to 23:59:30 of the day before is 90 s, hence -90.
    QTest::newRow("camera fast, across midnight")
        << capture("2024-05-02T00:01:00") << QDateTime(QDate(2024, 5, 1), QTime(23, 59, 30), minus4)
        << qint64(-90);
    // The difference is 4.6 s, which becomes 5.
    QTest::newRow("rounded to the second")
        << capture("2024-05-01T06:00:00") << QDateTime(QDate(2024, 5, 1), QTime(6, 0, 4, 600), minus4)
        << qint64(5);
    // The photo's +2 h puts it at 10:00:00 UTC, 12 s behind the GPS. The UTC-4 zone passed by the
    // test must not count.
    QTest::newRow("camera's own offset")
        << capture("2024-05-01T12:00:00", 7200) << QDateTime(QDate(2024, 5, 1), QTime(10, 0, 12), Qt::UTC)
        << qint64(12);
}

// The offset found from one photo puts that photo exactly at the GPS time.
void CameraClockTest::offsetFromTheGpsScreen()
{
    QFETCH(ExifCaptureTime, photo);
    QFETCH(QDateTime, gpsShown);
    QFETCH(qint64, offset);
    const QTimeZone zone(-4 * 3600);

    const qint64 found = clockOffsetFromGpsTime(photo, zone, gpsShown);
    QCOMPARE(found, offset);
    // Rounds to the nearest second as the offset is rounded: a fraction of .600 plus 500 ms passes
    // the next whole second, and the integer division drops the rest.
    const qint64 gpsSecond = (gpsShown.toMSecsSinceEpoch() + 500) / 1000 * 1000;
    QCOMPARE(utc(captureTimeUtcMs(photo, CameraClock{zone, found})), utc(gpsSecond));
}

QTEST_GUILESS_MAIN(CameraClockTest)
#include "CameraClockTest.moc"
