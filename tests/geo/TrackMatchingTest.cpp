/*
 * Checks how a moment is placed on a GPS track: fixes are written to GPX files, read back, merged
 * into one GpsTrack and queried with matchGpsTrack. Times are given as seconds after a common
 * start, which keeps the expected positions easy to work out by hand. The last test puts a
 * camera's clock reading through captureTimeUtcMs first and compares the result with a match at
 * the known moment.
 */
#include "geo/TrackMatching.h"
#include "geo/CameraClock.h"
#include "geo/GpxReader.h"

#include "TestTracks.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kStart(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// Milliseconds since the epoch for a moment relative to kStart; negative seconds lie before it.
// Anything finer than a millisecond is cut off, so 12.5 becomes start + 12500.
qint64 at(double seconds)
{
    return kStart.toMSecsSinceEpoch() + qint64(seconds * 1000.0);
}

// Goes through real files so that the reader is exercised too. Files are named t0.gpx, t1.gpx and
// so on, and later calls overwrite them. A failed write gives an empty track and a failed read
// only a warning, so it is the callers' checks on points or matches that fail.
GpsTrack trackFromFiles(const QTemporaryDir &dir, const QList<QList<testtracks::Fix>> &files)
{
    QStringList paths;
    for (const auto &fixes : files) {
        paths << dir.filePath(QStringLiteral("t%1.gpx").arg(paths.size()));
        if (!testtracks::writeFile(paths.back(), testtracks::gpx11(fixes)))
            return {};
    }
    QList<TrackPoint> points;
    QString error;
    if (!readGpxFiles(paths, points, error))
        qWarning() << error;
    return makeGpsTrack(points);
}

// Fixes every 10 s heading north-east from 40 N 3 W, 0.001 degrees of
// latitude and 0.002 of longitude apart, climbing 1 m per fix; then nothing
// from 50 s (fix 5) until 200 s, and four more fixes every 10 s.
QList<testtracks::Fix> trackWithGap()
{
    QList<testtracks::Fix> fixes = testtracks::straightTrack(kStart, 6, 10, 40.0, -3.0, 0.001, 0.002);
    // The second run starts just one step further on than fix 5 (40.005 to 40.006), so the gap is
    // one of time and not of distance.
    fixes += testtracks::straightTrack(kStart.addSecs(200), 4, 10, 40.006, -2.988, 0.001, 0.002, 606.0);
    return fixes;
}

} // namespace

class TrackMatchingTest : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void mergesOverlappingFiles();
    void course_data();
    void course();
    void crossesTheAntimeridian();
    void placesAPhotoFromItsCameraClock_data();
    void placesAPhotoFromItsCameraClock();

private:
    QTemporaryDir dir;
};

void TrackMatchingTest::matches_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("elevation");

    // Three tenths of the way from fix 0 to fix 1: 0.3 * 0.001 in latitude, 0.3 * 0.002 in
    // longitude and 0.3 m of climb.
    QTest::newRow("between two fixes") << 3.0 << true << 40.0003 << -2.9994 << 600.3;
    QTest::newRow("between, to the millisecond") << 12.5 << true << 40.00125 << -2.9975 << 601.25;
    QTest::newRow("on a fix") << 20.0 << true << 40.002 << -2.996 << 602.0;
    QTest::newRow("on the first fix") << 0.0 << true << 40.0 << -3.0 << 600.0;
    QTest::newRow("on the last fix") << 230.0 << true << 40.009 << -2.982 << 609.0;
    // A moment exactly on a fix is found even when the interval after it is too long to
    // interpolate.
    QTest::newRow("on the fix before the gap") << 50.0 << true << 40.005 << -2.99 << 605.0;
    QTest::newRow("after the gap") << 205.0 << true << 40.0065 << -2.987 << 606.5;
    QTest::newRow("before the first fix") << -0.5 << false << 0.0 << 0.0 << 0.0;
    QTest::newRow("long before") << -86400.0 << false << 0.0 << 0.0 << 0.0;
    QTest::newRow("after the last fix") << 230.001 << false << 0.0 << 0.0 << 0.0;
    // One second from a fix is still refused: what counts is the length of the interval between
    // the fixes, not the distance to the nearer one.
    QTest::newRow("in the gap, near its start") << 51.0 << false << 0.0 << 0.0 << 0.0;
    QTest::newRow("in the gap, near its end") << 199.0 << false << 0.0 << 0.0 << 0.0;
}

void TrackMatchingTest::matches()
{
    QFETCH(double, seconds);
    QFETCH(bool, found);
    const GpsTrack track = trackFromFiles(dir, {trackWithGap()});
    // Six fixes before the gap and four after it; any other number means that writing or reading
    // went wrong.
    QCOMPARE(track.points.size(), 10);

    const TrackMatch match = matchGpsTrack(track, at(seconds));
    QCOMPARE(match.found, found);
    // The zeros in these rows are placeholders and are not fetched. A failed match must not claim
    // an elevation or a course either.
    if (!found) {
        QVERIFY(!match.hasElevation && !match.hasCourse);
        return;
    }
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, elevation);
    // 1e-7 degrees of latitude is about a centimetre on the ground.
    QVERIFY2(qAbs(match.latitude - latitude) < 1e-7, qPrintable(QString::number(match.latitude, 'f', 10)));
    QVERIFY2(qAbs(match.longitude - longitude) < 1e-7, qPrintable(QString::number(match.longitude, 'f', 10)));
    QVERIFY(match.hasElevation);
    QVERIFY(qAbs(match.elevation - elevation) < 1e-6);
}

// Two loggers over the same walk, each fixing every 20 s, 10 s out of step:
// only once merged into one time order do they bracket every moment within a
// 15 s gap.
void TrackMatchingTest::mergesOverlappingFiles()
{
    // The first file has fixes at 0, 20, 40 and 60 s, the second at 10, 30, 50 and 70 s. Both move
    // 0.0001 degrees of latitude per second, so the merged track is a single straight line.
    const auto first = testtracks::straightTrack(kStart, 4, 20, 40.0, -3.0, 0.002, 0.0);
    const auto second = testtracks::straightTrack(kStart.addSecs(10), 4, 20, 40.001, -3.0, 0.002, 0.0);
    const GpsTrack track = trackFromFiles(dir, {first, second});
    QCOMPARE(track.points.size(), 8);
    for (qsizetype i = 1; i < track.points.size(); ++i)
        QVERIFY(track.points.at(i - 1).timeMs < track.points.at(i).timeMs);

    const TrackMatchOptions options{15};
    // Each of these moments lies between a fix of one file and a fix of the other: 62.5 s falls
    // between 60 s and 70 s and gives 40.00625.
    for (double seconds : {5.0, 15.0, 35.0, 62.5}) {
        const TrackMatch match = matchGpsTrack(track, at(seconds), options);
        QVERIFY2(match.found, qPrintable(QString::number(seconds)));
        QVERIFY(qAbs(match.latitude - (40.0 + seconds * 0.0001)) < 1e-7);
    }
    // 75 s is past the last fix at 70 s. With the first file alone, 5 s falls in an interval of 20
    // s, which is over the limit of 15.
    QVERIFY(!matchGpsTrack(track, at(75.0), options).found);
    QVERIFY(!matchGpsTrack(trackFromFiles(dir, {first}), at(5.0), options).found);
}

void TrackMatchingTest::course_data()
{
    QTest::addColumn<double>("dLat");
    QTest::addColumn<double>("dLon");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("hasCourse");
    QTest::addColumn<double>("course");

    QTest::newRow("north") << 0.001 << 0.0 << 5.0 << true << 0.0;
    QTest::newRow("east") << 0.0 << 0.001 << 5.0 << true << 90.0;
    QTest::newRow("south") << -0.001 << 0.0 << 5.0 << true << 180.0;
    QTest::newRow("west") << 0.0 << -0.001 << 5.0 << true << 270.0;
    QTest::newRow("north-east on the equator") << 0.001 << 0.001 << 5.0 << true << 45.0;
    // The three fixes are at 0, 10 and 20 s, so this is the middle one, with a neighbour on each
    // side. The first fix, in the next row, has only the one after it.
    QTest::newRow("on a fix, from its neighbours") << 0.0 << 0.001 << 10.0 << true << 90.0;
    QTest::newRow("on the first fix") << 0.0 << -0.001 << 0.0 << true << 270.0;
    // The position is still found; only the direction is undefined when the fixes coincide.
    QTest::newRow("standing still") << 0.0 << 0.0 << 5.0 << false << 0.0;
}

// Along the equator, where bearings on the sphere equal those on the map.
void TrackMatchingTest::course()
{
    QFETCH(double, dLat);
    QFETCH(double, dLon);
    QFETCH(double, seconds);
    QFETCH(bool, hasCourse);
    QFETCH(double, course);
    const GpsTrack track =
        trackFromFiles(dir, {testtracks::straightTrack(kStart, 3, 10, 0.0, 10.0, dLat, dLon)});

    const TrackMatch match = matchGpsTrack(track, at(seconds));
    QVERIFY(match.found);
    QCOMPARE(match.hasCourse, hasCourse);
    if (hasCourse)
        QVERIFY2(qAbs(match.course - course) < 1e-3, qPrintable(QString::number(match.course)));
    // Checked without a course as well. It also matters for north, where a value just under 360
    // would be the same heading but fail the comparison with 0.
    QVERIFY(match.course >= 0.0 && match.course < 360.0);
}

void TrackMatchingTest::crossesTheAntimeridian()
{
    // The second fix is at 179.999 - 359.998 = -179.999, which is really 0.002 degrees further
    // east across the date line.
    const GpsTrack track =
        trackFromFiles(dir, {testtracks::straightTrack(kStart, 2, 10, -17.0, 179.999, 0.0, -359.998)});
    QCOMPARE(track.points.at(1).longitude, -179.999);

    // A quarter of the short way is 179.9995. Interpolating the plain numbers would give about 90,
    // on the far side of the globe.
    const TrackMatch quarter = matchGpsTrack(track, at(2.5));
    QVERIFY(quarter.found);
    QVERIFY2(qAbs(quarter.longitude - 179.9995) < 1e-7,
             qPrintable(QString::number(quarter.longitude, 'f', 7)));
    // Three quarters of the way is 180.0005, which has to come back wrapped to -179.9995. The
    // course stays east instead of turning west at the sign change.
    const TrackMatch late = matchGpsTrack(track, at(7.5));
    QVERIFY2(qAbs(late.longitude - -179.9995) < 1e-7, qPrintable(QString::number(late.longitude, 'f', 7)));
    QVERIFY(qAbs(late.course - 90.0) < 0.01);
}

void TrackMatchingTest::placesAPhotoFromItsCameraClock_data()
{
    QTest::addColumn<QString>("wallClock");
    QTest::addColumn<QString>("exifOffset");
    QTest::addColumn<double>("expectedSeconds");

    // The camera set to UTC-4 and running 37 s slow: 05:59:26 on its clock
    // is 10:00:03 UTC.
    QTest::newRow("camera zone and clock offset")
        << QStringLiteral("2024-05-01T05:59:26") << QString() << 3.0;
    // The camera's own offset outranks the zone the user gave.
    QTest::newRow("OffsetTimeOriginal")
        << QStringLiteral("2024-05-01T11:59:51") << QStringLiteral("+02:00") << 28.0;
    // Without the 37 s this would be 10:00:50, exactly on the last fix before the gap, and would
    // match. Corrected, it is 87 s after the start. The -1 stands for no match expected.
    QTest::newRow("in the gap once corrected") << QStringLiteral("2024-05-01T06:00:50") << QString() << -1.0;
    // SubSecTimeOriginal: half a second further along the track.
    QTest::newRow("half a second") << QStringLiteral("2024-05-01T05:59:26.500") << QString() << 3.5;
    QTest::newRow("a second's fraction with the camera's offset")
        << QStringLiteral("2024-05-01T11:59:51.250") << QStringLiteral("+02:00") << 28.25;
}

void TrackMatchingTest::placesAPhotoFromItsCameraClock()
{
    QFETCH(QString, wallClock);
    QFETCH(QString, exifOffset);
    QFETCH(double, expectedSeconds);
    const GpsTrack track = trackFromFiles(dir, {trackWithGap()});

    ExifCaptureTime capture;
    // The fraction as the reader gives it: apart from the whole-second reading.
    const QDateTime reading = QDateTime::fromString(wallClock, Qt::ISODateWithMs);
    capture.wallClock = reading.addMSecs(-reading.time().msec());
    capture.subsecondMs = reading.time().msec();
    if (!exifOffset.isEmpty())
        QVERIFY(parseExifUtcOffset(exifOffset, capture.utcOffsetSeconds));
    capture.hasUtcOffset = !exifOffset.isEmpty();
    // The zone is given in seconds east of UTC, and the 37 s are added because the camera runs
    // slow.
    const CameraClock clock{QTimeZone(-4 * 3600), 37};

    const TrackMatch match = matchGpsTrack(track, captureTimeUtcMs(capture, clock));
    if (expectedSeconds < 0) {
        QVERIFY(!match.found);
        return;
    }
    QVERIFY(match.found);
    // Both positions come from the same track and the same matching, so a difference can only come
    // from the conversion of the camera's time.
    const TrackMatch expected = matchGpsTrack(track, at(expectedSeconds));
    QCOMPARE(match.latitude, expected.latitude);
    QCOMPARE(match.longitude, expected.longitude);
}

// The tests need no GUI, so a console application is enough.
QTEST_GUILESS_MAIN(TrackMatchingTest)
#include "TrackMatchingTest.moc"
