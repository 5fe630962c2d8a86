/*
 * Runs the whole batch over small generated photos and a GPX track, then judges the outcome from
 * outside: file names, file bytes, log lines, the journal and the tags that the exiv2 tool prints.
 * initTestCase writes one good track, which both tests share through trackPath, and trackOptions
 * gives both their starting settings. The helpers restate that track as formulas of the seconds
 * since its start, so expected names and coordinates can be computed for the instant each
 * corrected camera clock gives. One test covers photos that can and cannot be placed; the other,
 * driven by data rows, covers batches that must stop early.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"
#include "TestTracks.h"

#include "geo/Utm.h"
#include "processing/PhotoPositioning.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pipelinefixture;
using testphotos::Tag;

namespace {

// The track starts at 14:00:00 UTC and fixes every 10 s for 5 minutes,
// 0.0001 degrees north and 0.0002 east apart, climbing 1 m a fix.
const QDateTime kStart(QDate(2024, 5, 1), QTime(14, 0), Qt::UTC);

// Dividing by the 10 s spacing gives a fractional number of steps, which is linear interpolation
// between fixes: 37 s is 3.7 steps, so 40.00037. The numbers must match those initTestCase passes
// to straightTrack.
double latitudeAt(double seconds)
{
    return 40.0 + seconds / 10.0 * 0.0001;
}
// Same rule for the longitude: 37 s gives -3.7 + 3.7 * 0.0002 = -3.69926, negative for west.
double longitudeAt(double seconds)
{
    return -3.7 + seconds / 10.0 * 0.0002;
}

// The base name expected for a photo taken that many seconds into the track; callers add the
// extension.
QString utmNameAt(double seconds)
{
    PhotoPosition position;
    latLonToUtm(latitudeAt(seconds), longitudeAt(seconds), position.zone, position.zoneLetter,
                position.easting, position.northing);
    return utmNameOf(position);
}

// What the exiv2 tool (a reader independent of ours) prints for each key:
// the plain value, rationals as "n/d".
QMap<QString, QString> exiv2Tags(const QString &path)
{
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-Pkv"), path});
    // A tool that fails to start or takes over 10 s yields an empty map, which the callers see as
    // missing tags and fail on.
    if (!exiv2.waitForFinished(10000))
        return {};
    QMap<QString, QString> tags;
    for (const QString &line : QString::fromUtf8(exiv2.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Only the first space ends the key. The value may hold spaces itself, such as "14/1 0/1
        // 37/1", so it is taken as all that follows the key, with the padding trimmed.
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        if (!key.isEmpty())
            tags.insert(key, line.mid(key.size()).trimmed());
    }
    return tags;
}

// Degrees, minutes and seconds to decimal degrees: "40/1 30/1 36/1" is 40 + 0.5 + 0.01 = 40.51.
// Anything but three parts gives NaN, which fails each tolerance check made with "<", so a missing
// tag cannot pass for a match.
double rationalsToDegrees(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return NAN;
    double value = 0.0;
    double scale = 1.0;
    for (const QString &part : parts) {
        const double n = part.section(QLatin1Char('/'), 0, 0).toDouble();
        const double d = part.section(QLatin1Char('/'), 1, 1).toDouble();
        value += n / d / scale;
        scale *= 60.0;
    }
    return value;
}

// "123/1" gives 123. The empty text of a missing tag gives 0/0, a NaN, and so fails the callers'
// comparisons as well.
double rational(const QString &text)
{
    return text.section(QLatin1Char('/'), 0, 0).toDouble() / text.section(QLatin1Char('/'), 1, 1).toDouble();
}

} // namespace

// QtTest calls initTestCase before the tests and takes the rows of a test from the slot with the
// same name plus _data, so those names must change together. The temporary folder is a member
// because the track in it has to outlive initTestCase.
class TrackBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placesPhotosOnTheTrack();
    void unreadableTrackStopsTheBatch_data();
    void unreadableTrackStopsTheBatch();

private:
    ProcessingOptions trackOptions(const QStringList &tracks) const;
    QTemporaryDir dir;
    QString trackPath;
};

void TrackBatchTest::initTestCase()
{
    // Checked first because a failure in initTestCase keeps QtTest from running the tests, which
    // would otherwise fail later on empty tag maps.
    QVERIFY(QStandardPaths::findExecutable(QStringLiteral("exiv2")).size() > 0);
    trackPath = dir.filePath(QStringLiteral("salida.gpx"));
    // 31 fixes have 30 gaps of 10 s, so the track covers 14:00:00 to 14:05:00 UTC, both ends
    // included.
    QVERIFY(testtracks::writeFile(trackPath, testtracks::gpx11(testtracks::straightTrack(
                                                 kStart, 31, 10, 40.0, -3.7, 0.0001, 0.0002, 650.0))));
}

// Whatever is not set here keeps its value from exifOptions. The zone and the offset together fix
// the instants expected below, so changing either one moves the expected names, times and
// messages.
ProcessingOptions TrackBatchTest::trackOptions(const QStringList &tracks) const
{
    ProcessingOptions options = exifOptions();
    options.useExif = false;
    options.useTrack = true;
    options.trackPaths = tracks;
    options.cameraTimeZone = QStringLiteral("UTC-04:00");
    options.clockOffsetSeconds = 37;
    options.orientationFromTrack = true;
    options.renamePhotos = true;
    return options;
}

// A camera set to UTC-4 and 37 s slow, without GPS: its photos get the
// interpolated position as name and GPS block; those it cannot place stay
// exactly as they were.
void TrackBatchTest::placesPhotosOnTheTrack()
{
    const QString folder = dir.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    struct Photo
    {
        const char *name;
        QList<Tag> tags;
    };
    // In seconds after the track's start, once corrected, a.jpg is at 37, b.jpg at 97 and c.jpg at
    // 160 (10:02:03 becomes 14:02:40). antes.jpg falls 23 s before the first fix, despues.jpg 37 s
    // after the last one, and sinfecha.jpg has no time at all.
    QList<Photo> photos{
        // 10:00:00 at UTC-4 is 14:00:00 UTC, 14:00:37 once corrected.
        {"a.jpg", testphotos::cameraTags(QStringLiteral("2024:05:01 10:00:00"))},
        // Its own offset wins over the zone: 16:01:00+02:00 is 14:01:37 corrected.
        {"b.jpg", testphotos::cameraTags(QStringLiteral("2024:05:01 16:01:00")) +
                      QList<Tag>{{"Exif.Photo.OffsetTimeOriginal", "+02:00", {}}}},
        // A compass reading of its own outranks the track's course.
        {"c.jpg", testphotos::cameraTags(QStringLiteral("2024:05:01 10:02:03")) +
                      QList<Tag>{{"Exif.GPSInfo.GPSImgDirection", "123/1", {}},
                                 {"Exif.GPSInfo.GPSImgDirectionRef", "T", {}},
                                 {"Exif.GPSInfo.GPSSpeed", "5/1", {}}}},
        {"antes.jpg", testphotos::cameraTags(QStringLiteral("2024:05:01 09:59:00"))},
        {"despues.jpg", testphotos::cameraTags(QStringLiteral("2024:05:01 10:05:00"))},
        {"sinfecha.jpg", {{"Exif.Image.Make", "TestCam", {}}}},
    };
    QMap<QString, QByteArray> before;
    for (const Photo &photo : photos) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(photo.name);
        QVERIFY(testphotos::writePhoto(path));
        QVERIFY(testphotos::writeTags(path, photo.tags));
        // Read after the tags are written, so that it holds the bytes the batch will find.
        before.insert(QLatin1String(photo.name), fileBytes(path));
    }

    const QStringList lines = runBatch(folder, trackOptions({trackPath}));

    QVERIFY2(lines.contains(QStringLiteral("Track GPS: 31 puntos con hora en 1 archivo.")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // count() matches whole lines, so this also proves that the correction is logged once for the
    // batch and not once per photo.
    QCOMPARE(lines.count(QStringLiteral("Hora corregida con el desfase de +37 s")), 1);
    const QStringList expectedFiles{
        utmNameAt(37) + QStringLiteral(".jpg"),  utmNameAt(97) + QStringLiteral(".jpg"),
        utmNameAt(160) + QStringLiteral(".jpg"), QStringLiteral("antes.jpg"),
        QStringLiteral("despues.jpg"),           QStringLiteral("sinfecha.jpg")};
    QStringList files = filesBelow(folder);
    // Only the photos matter here, so the backup folder's entry is dropped. The comparison uses
    // sets because the order of the listing is of no interest.
    files.removeAll(QStringLiteral("Backup"));
    QCOMPARE(QSet<QString>(files.begin(), files.end()),
             QSet<QString>(expectedFiles.begin(), expectedFiles.end()));
    for (const char *name : {"antes.jpg", "despues.jpg", "sinfecha.jpg"})
        QCOMPARE(fileBytes(folder + QLatin1Char('/') + QLatin1String(name)),
                 before.value(QLatin1String(name)));
    // The message shows the corrected time in UTC, not the camera's: 09:59:00 plus 4 h plus 37 s
    // is 13:59:37.
    QVERIFY(blockOf(lines, QStringLiteral("antes.jpg"))
                .contains(
                    QStringLiteral("Foto fuera del track: antes.jpg (01/05/2024 13:59:37 UTC), la foto no se "
                                   "modifica.")));
    QVERIFY(!blockOf(lines, QStringLiteral("despues.jpg"))
                 .filter(QStringLiteral("Foto fuera del track"))
                 .isEmpty());
    QVERIFY(!blockOf(lines, QStringLiteral("sinfecha.jpg")).filter(QStringLiteral("sin posición")).isEmpty());

    // Seconds since the track's start, the GPS time as exiv2 prints it, and the image direction in
    // degrees.
    struct Expected
    {
        double seconds;
        const char *time;
        double direction;
    };
    // Bearing of a step 0.0001 N, 0.0002 E at 40 N.
    const double course = std::atan2(0.0002 * std::cos(40.0 * M_PI / 180.0), 0.0001) * 180.0 / M_PI;
    // A degree of longitude shrinks with the cosine of the latitude, so the course is
    // atan2(0.000153, 0.0001), about 56.9 degrees. The third photo expects 123 instead, its own
    // compass reading.
    for (const Expected &e : {Expected{37, "14/1 0/1 37/1", course}, Expected{97, "14/1 1/1 37/1", course},
                              Expected{160, "14/1 2/1 40/1", 123.0}}) {
        const QString path = folder + QLatin1Char('/') + utmNameAt(e.seconds) + QStringLiteral(".jpg");
        const QMap<QString, QString> tags = exiv2Tags(path);
        QVERIFY2(!tags.isEmpty(), qPrintable(path));
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSLatitudeRef")), QStringLiteral("N"));
        // EXIF keeps coordinates without a sign and the hemisphere apart, so 3.69926 with "W"
        // stands for -3.69926. That is why the longitude is negated before it is compared below.
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSLongitudeRef")), QStringLiteral("W"));
        // Thousandths of an arc second: 3e-7 degrees.
        const double latitude = rationalsToDegrees(tags.value(QStringLiteral("Exif.GPSInfo.GPSLatitude")));
        const double longitude = rationalsToDegrees(tags.value(QStringLiteral("Exif.GPSInfo.GPSLongitude")));
        QVERIFY2(std::fabs(latitude - latitudeAt(e.seconds)) < 3e-7,
                 qPrintable(QString::number(latitude, 'f', 8)));
        QVERIFY2(std::fabs(-longitude - longitudeAt(e.seconds)) < 3e-7,
                 qPrintable(QString::number(longitude, 'f', 8)));
        // The climb is 1 m per 10 s, so 37 s gives 653.7 m. The tolerance leaves room for a value
        // rounded to hundredths.
        QVERIFY(std::fabs(rational(tags.value(QStringLiteral("Exif.GPSInfo.GPSAltitude"))) -
                          (650.0 + e.seconds / 10.0)) < 0.006);
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSAltitudeRef")), QStringLiteral("0"));
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSMapDatum")), QStringLiteral("WGS-84"));
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSDateStamp")), QStringLiteral("2024:05:01"));
        // GPS time is UTC with the clock correction applied, whichever zone the photo's own time
        // was in.
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSTimeStamp")), QLatin1String(e.time));
        QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSVersionID")), QStringLiteral("2 3 0 0"));
        QVERIFY(std::fabs(rational(tags.value(QStringLiteral("Exif.GPSInfo.GPSImgDirection"))) -
                          e.direction) < 0.006);
        // Nothing of an old GPS block outlives the new one.
        QVERIFY(!tags.contains(QStringLiteral("Exif.GPSInfo.GPSSpeed")));
        // The camera's own tags stay as the camera wrote them.
        QCOMPARE(tags.value(QStringLiteral("Exif.Image.Make")), QStringLiteral("TestCam"));
        // The prefix fits all three camera readings (10:00:00, 16:01:00 and 10:02:03).
        QVERIFY(tags.value(QStringLiteral("Exif.Photo.DateTimeOriginal"))
                    .startsWith(QStringLiteral("2024:05:01 1")));
    }
    // The journal names the track as the source of the three positions.
    const QStringList journals =
        QDir(folder + QStringLiteral("/.cartofolio")).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    const QByteArray journal = fileBytes(folder + QStringLiteral("/.cartofolio/") + journals.first());
    // A textual count, so it relies on the journal having no space after the colon.
    QCOMPARE(journal.count("\"positionSource\":\"track\""), 3);
    QCOMPARE(journal.count("\"status\":\"noPosition\""), 3);
    // The time the photo was placed at is the one stamped and recorded; the
    // camera's own reading stays in DateTimeOriginal.
    QVERIFY2(journal.contains("2024-05-01T10:00:37"), journal.constData());
    // The uncorrected reading of a.jpg must not appear anywhere in the journal.
    QVERIFY(!journal.contains("2024-05-01T10:00:00"));
    QCOMPARE(exiv2Tags(folder + QLatin1Char('/') + utmNameAt(37) + QStringLiteral(".jpg"))
                 .value(QStringLiteral("Exif.Photo.DateTimeOriginal")),
             QStringLiteral("2024:05:01 10:00:00"));
    // The offset that b.jpg brought along must survive too, since its DateTimeOriginal cannot be
    // read correctly without it.
    QCOMPARE(exiv2Tags(folder + QLatin1Char('/') + utmNameAt(97) + QStringLiteral(".jpg"))
                 .value(QStringLiteral("Exif.Photo.OffsetTimeOriginal")),
             QStringLiteral("+02:00"));
}

// The column names and types must match the QFETCH calls of the test. Each message is a fragment
// that at least one log line has to contain.
void TrackBatchTest::unreadableTrackStopsTheBatch_data()
{
    QTest::addColumn<QByteArray>("gpx");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("message");

    QTest::newRow("broken GPX") << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>")
                                << QString() << QStringLiteral("roto.gpx está dañado (línea 1)");
    // Well-formed XML whose one point carries no time, so there is nothing to match photos
    // against.
    QTest::newRow("no timed point")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"2\"/></gpx>")
        << QString() << QStringLiteral("roto.gpx no tiene ningún punto con hora.");
    // The track is good here, three fixes on one spot; only the zone name is wrong.
    QTest::newRow("unknown camera zone")
        << testtracks::gpx11(testtracks::straightTrack(kStart, 3, 10, 40, -3, 0, 0))
        << QStringLiteral("Marte/Olimpo")
        << QStringLiteral("Zona horaria de la cámara no válida: Marte/Olimpo");
}

// The track is read before the first photo: if it cannot be, no photo is
// touched, and the log says why.
void TrackBatchTest::unreadableTrackStopsTheBatch()
{
    QFETCH(QByteArray, gpx);
    QFETCH(QString, zone);
    QFETCH(QString, message);
    // A folder per row, so that no row sees files left by another.
    QTemporaryDir local;
    const QString broken = local.filePath(QStringLiteral("roto.gpx"));
    QVERIFY(testtracks::writeFile(broken, gpx));
    const QString folder = local.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString photo = folder + QStringLiteral("/a.jpg");
    QVERIFY(testphotos::writePhoto(photo));
    QVERIFY(testphotos::writeTags(photo, testphotos::cameraTags(QStringLiteral("2024:05:01 10:00:00"))));
    const QByteArray original = fileBytes(photo);

    // The good track goes first, which shows that one bad file is enough to stop the batch even
    // when another could be used.
    ProcessingOptions options = trackOptions({trackPath, broken});
    options.cameraTimeZone = zone;
    // With backups on, the listing below also proves that the batch stopped before making one.
    options.makeBackup = true;
    const QStringList lines = runBatch(folder, options);

    QVERIFY2(!lines.filter(message).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    // No photo may even have been announced as being processed.
    QVERIFY(lines.filter(QStringLiteral("Procesando")).isEmpty());
    QCOMPARE(filesBelow(folder), QStringList{QStringLiteral("a.jpg")});
    QCOMPARE(fileBytes(photo), original);
}

// The guiless main creates no GUI application, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TrackBatchTest)
#include "TrackBatchTest.moc"
