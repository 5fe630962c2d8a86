#include "PipelineFixture.h"
#include "TestHeif.h"
#include "TestPhotos.h"
#include "TestTracks.h"

#include "geo/PhotoPosition.h"
#include "geo/SampleTable.h"
#include "geo/Utm.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournaledBatch.h"
#include "photo/FileDigest.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoProcessor.h"
#include "undo/BatchUndo.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

constexpr double latitude = -33.4372;
constexpr double longitude = -70.6506;

QStringList jpegsIn(const QString &folder)
{
    return QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
}

ProcessingOptions batchOptions(bool rename)
{
    ProcessingOptions options = exifOptions();
    options.renamePhotos = rename;
    options.makeBackup = true;
    options.drawData = true;
    return options;
}

BatchJournal latestJournal(const QString &base, QString *path)
{
    BatchJournal journal;
    *path = latestUndoableJournal(base);
    readJournal(*path, journal);
    return journal;
}

} // namespace

class HeicBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inPlaceTheJpegGoesBesideTheHeic_data();
    void inPlaceTheJpegGoesBesideTheHeic();
    void aSecondRunInPlaceSkipsTheConvertedHeic_data();
    void aSecondRunInPlaceSkipsTheConvertedHeic();
    void outputFolderGetsOnlyTheJpeg();
    void anExistingJpegBesideIsNeverReplaced();
    void dryRunNamesTheJpegTheBatchWrites();
    void sampleTableAndTableModeTakeTheHeic();
    void trackModePlacesTheHeicByItsDate();
    void aTurnedPhotoComesOutUpright();
    void undecodableHeicIsReportedAndLeftAlone();

private:
    QTemporaryDir fixtures;
    QString sourceJpeg;
    QString heic;
    QString turned;
    QByteArray profile;
};

void HeicBatchTest::initTestCase()
{
    if (testheif::heifEncoder().isEmpty())
        QSKIP("heif-enc (libheif-examples) is not installed");
    QVERIFY(fixtures.isValid());
    sourceJpeg = fixtures.filePath("IMG_0001.jpg");
    heic = fixtures.filePath("IMG_0001.HEIC");
    profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QVERIFY(testheif::writeHalvesJpeg(sourceJpeg, 64, 32, profile));
    QVERIFY(testphotos::writeTags(sourceJpeg, testphotos::cameraTags()));
    QVERIFY(testphotos::writeTags(sourceJpeg, testphotos::gpsTags(latitude, longitude)));
    QVERIFY(testphotos::writeTags(sourceJpeg, {{"Xmp.dc.title", "Quebrada", "XmpText"}}));
    QString error;
    QVERIFY2(testheif::encodeWithHeifEnc(sourceJpeg, heic, &error), qPrintable(error));

    const QString turnedJpeg = fixtures.filePath("turned.jpg");
    QVERIFY(testheif::writeHalvesJpeg(turnedJpeg, 64, 32));
    QVERIFY(testphotos::writeTags(turnedJpeg, testphotos::gpsTags(latitude, longitude)));
    QVERIFY(testphotos::writeTags(turnedJpeg, {{"Exif.Image.Orientation", "6", "Short"}}));
    turned = fixtures.filePath("IMG_0002.heic");
    QVERIFY2(testheif::writeTurnedHeic(QImageReader(turnedJpeg).read(), 6,
                                       testheif::jpegExifSegment(turnedJpeg), turned, &error),
             qPrintable(error));
}

void HeicBatchTest::inPlaceTheJpegGoesBesideTheHeic_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("UTM name") << true;
    QTest::newRow("own name") << false;
}

void HeicBatchTest::inPlaceTheJpegGoesBesideTheHeic()
{
    QFETCH(bool, rename);
    QTemporaryDir dir;
    const QString photo = dir.filePath("IMG_0001.HEIC");
    QVERIFY(QFile::copy(heic, photo));
    const QByteArray heicSha = fileSha256(photo);

    // The name a JPEG of the same photo gets.
    QTemporaryDir jpegDir;
    QVERIFY(QFile::copy(sourceJpeg, jpegDir.filePath("IMG_0001.jpg")));
    runBatch(jpegDir.path(), batchOptions(rename));
    const QStringList expected = jpegsIn(jpegDir.path());
    QCOMPARE(expected.size(), 1);

    const QStringList lines = runBatch(dir.path(), batchOptions(rename));
    QCOMPARE(jpegsIn(dir.path()), expected);
    QCOMPARE(fileSha256(photo), heicSha);
    // The HEIC is the backup: no copy of it is made.
    QVERIFY2(!QFileInfo::exists(dir.filePath("Backup")), qPrintable(lines.join('\n')));

    const QString written = dir.filePath(expected.first());
    using testphotos::readTag;
    QCOMPARE(readTag(written, "Exif.GPSInfo.GPSLatitude"), readTag(sourceJpeg, "Exif.GPSInfo.GPSLatitude"));
    QCOMPARE(readTag(written, "Exif.GPSInfo.GPSLongitudeRef"),
             readTag(sourceJpeg, "Exif.GPSInfo.GPSLongitudeRef"));
    QCOMPARE(readTag(written, "Exif.Photo.DateTimeOriginal"),
             readTag(sourceJpeg, "Exif.Photo.DateTimeOriginal"));
    QCOMPARE(readTag(written, "Exif.Image.Make"), readTag(sourceJpeg, "Exif.Image.Make"));
    QCOMPARE(readTag(written, "Xmp.dc.title"), readTag(sourceJpeg, "Xmp.dc.title"));
    QVERIFY(readTag(written, "Xmp.dc.title").has_value());
    // The JPEG carries the batch's mark beside the source's own XMP.
    QCOMPARE(readTag(written, "Xmp.cartofolio.stamped"), QStringLiteral("True"));
    QCOMPARE(QImageReader(written).read().colorSpace().iccProfile(), profile);

    QString journalPath;
    const BatchJournal journal = latestJournal(dir.path(), &journalPath);
    QCOMPARE(journal.entries.size(), 1);
    const JournalEntry &entry = journal.entries.first();
    QCOMPARE(entry.status, journalstatus::done);
    QCOMPARE(entry.sourcePath, QFileInfo(photo).absoluteFilePath());
    QCOMPARE(entry.finalPath, QFileInfo(written).absoluteFilePath());
    QVERIFY(entry.keptSource);
    QVERIFY(entry.backupPath.isEmpty());
    const QString report = QString::fromUtf8(fileBytes(reportPathFor(journalPath)));
    QVERIFY(report.contains("IMG_0001.HEIC;" + expected.first() + ";procesada;"));

    const UndoResult result = runUndo(planUndo(journalPath, journal));
    QCOMPARE(result.removed, 1);
    QCOMPARE(result.leftAlone + result.failed, 0);
    QVERIFY(!QFileInfo::exists(written));
    QCOMPARE(fileSha256(photo), heicSha);
}

void HeicBatchTest::aSecondRunInPlaceSkipsTheConvertedHeic_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<bool>("reprocess");
    QTest::newRow("UTM name") << true << false;
    QTest::newRow("own name") << false << false;
    // Its JPEG is done again, not converted a second time.
    QTest::newRow("processed photos done again") << true << true;
}

void HeicBatchTest::aSecondRunInPlaceSkipsTheConvertedHeic()
{
    QFETCH(bool, rename);
    QFETCH(bool, reprocess);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(heic, dir.filePath("IMG_0001.HEIC")));
    ProcessingOptions options = batchOptions(rename);
    runBatch(dir.path(), options);
    options.reprocessProcessed = reprocess;
    const QStringList first = jpegsIn(dir.path());
    QCOMPARE(first.size(), 1);
    const QString written = dir.filePath(first.first());
    QCOMPARE(testphotos::readTag(written, "Xmp.cartofolio.source"), QStringLiteral("IMG_0001.HEIC"));
    const QByteArray writtenSha = fileSha256(written);

    // A HEIC added since is converted; the one done before is not, though
    // the JPEG of the other now stands beside it too.
    QVERIFY(QFile::copy(turned, dir.filePath("IMG_0002.heic")));
    const QList<PhotoPlan> plans =
        planBatch(options, dir.path(), listBatchPhotos(dir.path(), false), [](const QString &) {});
    QCOMPARE(plans.size(), 3);
    for (const PhotoPlan &plan : plans)
        QCOMPARE(plan.status,
                 plan.listedPath.endsWith("IMG_0002.heic") || (reprocess && plan.listedPath.endsWith(".jpg"))
                     ? PhotoStatus::Done
                     : PhotoStatus::AlreadyProcessed);

    QStringList lines;
    PhotoProcessor processor(options);
    const BatchSummary summary =
        runJournaledBatch(processor, dir.path(), nullptr, [&](const QString &l) { lines << l; }, {}).summary;
    QCOMPARE(summary.total, 3);
    QCOMPARE(summary.done, reprocess ? 2 : 1);
    QCOMPARE(summary.alreadyProcessed, reprocess ? 1 : 2);
    QVERIFY2(!blockOf(lines, "IMG_0001.HEIC").filter("Foto ya procesada, se omite: IMG_0001.HEIC").isEmpty(),
             qPrintable(lines.join('\n')));
    const QStringList second = jpegsIn(dir.path());
    QCOMPARE(second.size(), 2);
    QVERIFY(second.contains(first.first()));
    QCOMPARE(fileSha256(written) == writtenSha, !reprocess);

    // A third run leaves both; once the JPEG is gone, the HEIC is converted
    // again.
    runBatch(dir.path(), options);
    QCOMPARE(jpegsIn(dir.path()), second);
    QVERIFY(QFile::remove(written));
    runBatch(dir.path(), options);
    QCOMPARE(jpegsIn(dir.path()), second);
}

void HeicBatchTest::outputFolderGetsOnlyTheJpeg()
{
    QTemporaryDir dir;
    const QString photos = dir.filePath("photos");
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(photos + "/sub"));
    QVERIFY(QFile::copy(heic, photos + "/sub/IMG_0001.heic"));
    const QStringList before = filesBelow(photos);

    ProcessingOptions options = batchOptions(false);
    options.includeSubdirs = true;
    options.useOutputDir = true;
    options.outputDir = out;
    runBatch(photos, options);
    QCOMPARE(filesBelow(photos), before);
    QCOMPARE(fileSha256(photos + "/sub/IMG_0001.heic"), fileSha256(heic));
    QCOMPARE(filesBelow(out), QStringList{"sub/IMG_0001.jpg"});

    // A second run takes the place of its own last JPEG, as output copies do.
    runBatch(photos, options);
    QCOMPARE(filesBelow(out), QStringList{"sub/IMG_0001.jpg"});
}

void HeicBatchTest::anExistingJpegBesideIsNeverReplaced()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(heic, dir.filePath("IMG_0001.HEIC")));
    // Phones often export both. This one is no photo the batch can read,
    // so only the HEIC's JPEG could ever replace it.
    QVERIFY(writeBytes(dir.filePath("IMG_0001.jpg"), "the user's own"));
    ProcessingOptions options = batchOptions(false);
    runBatch(dir.path(), options);
    QCOMPARE(fileBytes(dir.filePath("IMG_0001.jpg")), QByteArray("the user's own"));
    QVERIFY(!QImageReader(dir.filePath("IMG_0001 (1).jpg")).read().isNull());
}

void HeicBatchTest::dryRunNamesTheJpegTheBatchWrites()
{
    for (const bool rename : {false, true}) {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(heic, dir.filePath("IMG_0001.HEIC")));
        QVERIFY(writeBytes(dir.filePath("IMG_0001.jpg"), "the user's own"));
        const ProcessingOptions options = batchOptions(rename);
        const QList<PhotoPlan> plans =
            planBatch(options, dir.path(), listBatchPhotos(dir.path(), false), [](const QString &) {});
        QCOMPARE(plans.size(), 2);
        const PhotoPlan &plan = plans.at(plans.first().listedPath.endsWith(".HEIC") ? 0 : 1);
        QCOMPARE(plan.status, PhotoStatus::Done);
        QVERIFY(plan.keptSource);
        const QStringList before = jpegsIn(dir.path());
        runBatch(dir.path(), options);
        QStringList added = jpegsIn(dir.path());
        for (const QString &name : before)
            added.removeOne(name);
        QCOMPARE(added, QStringList{QFileInfo(plan.plannedPath).fileName()});
        if (!rename)
            QCOMPARE(added.first(), QStringLiteral("IMG_0001 (1).jpg"));
    }
}

void HeicBatchTest::sampleTableAndTableModeTakeTheHeic()
{
    QTemporaryDir dir;
    const QString photos = dir.filePath("fotos");
    QVERIFY(QDir().mkpath(photos));
    QVERIFY(QFile::copy(heic, photos + "/IMG_0001.HEIC"));
    const QString table = dir.filePath("tabla.csv");
    QVERIFY(createSampleTable(table, photos, false, true, {}));
    const QStringList rows = QString::fromUtf8(fileBytes(table)).split('\n', Qt::SkipEmptyParts);
    const QStringList heicRows = rows.filter(QRegularExpression("^IMG_0001\\.HEIC;"));
    QCOMPARE(heicRows.size(), 1);
    // Filled from the HEIC's own GPS block and date, as for the JPEG it
    // was made from.
    QTemporaryDir jpegDir;
    QVERIFY(QFile::copy(sourceJpeg, jpegDir.filePath("IMG_0001.jpg")));
    const QString jpegTable = dir.filePath("tabla-jpeg.csv");
    QVERIFY(createSampleTable(jpegTable, jpegDir.path(), false, true, {}));
    const QStringList jpegRows = QString::fromUtf8(fileBytes(jpegTable))
                                     .split('\n', Qt::SkipEmptyParts)
                                     .filter(QRegularExpression("^IMG_0001\\.jpg;"));
    QCOMPARE(jpegRows.size(), 1);
    QCOMPARE(heicRows.first().section(';', 1), jpegRows.first().section(';', 1));
    QVERIFY(heicRows.first().contains("2024-05-01T10:30:00"));

    // The table names the HEIC; its JPEG takes the row's position.
    QVERIFY(writeTable(table, {tableRow("IMG_0001.HEIC", -33.5, -70.7)}));
    ProcessingOptions options = tableOptions(table);
    options.renamePhotos = true;
    runBatch(photos, options);
    const QStringList written = jpegsIn(photos);
    QCOMPARE(written.size(), 1);
    QVERIFY(
        testphotos::readTag(QDir(photos).filePath(written.first()), "Exif.GPSInfo.GPSLatitude").has_value());
    QCOMPARE(fileSha256(photos + "/IMG_0001.HEIC"), fileSha256(heic));
}

void HeicBatchTest::trackModePlacesTheHeicByItsDate()
{
    QTemporaryDir dir;
    const QString photos = dir.filePath("fotos");
    QVERIFY(QDir().mkpath(photos));
    // No GPS block: taken at 10:01:00 by a camera at UTC-4.
    const QString jpeg = dir.filePath("sin-gps.jpg");
    QVERIFY(testheif::writeHalvesJpeg(jpeg, 64, 32));
    QVERIFY(testphotos::writeTags(jpeg, testphotos::cameraTags("2024:05:01 10:01:00")));
    QString error;
    QVERIFY2(testheif::encodeWithHeifEnc(jpeg, photos + "/IMG_0003.HEIC", &error), qPrintable(error));
    const QDateTime start(QDate(2024, 5, 1), QTime(14, 0), Qt::UTC);
    const QString track = dir.filePath("salida.gpx");
    QVERIFY(testtracks::writeFile(
        track, testtracks::gpx11(testtracks::straightTrack(start, 31, 10, 40.0, -3.7, 0.0001, 0.0002))));

    ProcessingOptions options = exifOptions();
    options.useExif = false;
    options.useTrack = true;
    options.trackPaths = {track};
    options.cameraTimeZone = QStringLiteral("UTC-04:00");
    options.renamePhotos = true;
    runBatch(photos, options);

    // 14:01:00 UTC, the sixth fix after the start.
    PhotoPosition position;
    latLonToUtm(40.0006, -3.6988, position.zone, position.zoneLetter, position.easting, position.northing);
    QCOMPARE(jpegsIn(photos), QStringList{utmNameOf(position) + ".jpg"});
    const QString written = QDir(photos).filePath(jpegsIn(photos).first());
    QVERIFY(testphotos::readTag(written, "Exif.GPSInfo.GPSLatitude").has_value());
    QCOMPARE(testphotos::readTag(written, "Exif.Image.Make"), testphotos::readTag(jpeg, "Exif.Image.Make"));
}

void HeicBatchTest::aTurnedPhotoComesOutUpright()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(turned, dir.filePath("IMG_0002.heic")));
    ProcessingOptions options = batchOptions(false);
    options.drawData = false; // nothing drawn over the halves
    runBatch(dir.path(), options);
    const QString written = dir.filePath("IMG_0002.jpg");
    QCOMPARE(testphotos::readTag(written, "Exif.Image.Orientation"), std::optional<QString>("1"));
    QImageReader reader(written);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(32, 64));
    // Red on top: turned once, by the container; turned again by its EXIF
    // orientation it would lie on its side.
    QVERIFY(qRed(image.pixel(16, 8)) > 150 && qBlue(image.pixel(16, 8)) < 100);
    QVERIFY(qBlue(image.pixel(16, 56)) > 150 && qRed(image.pixel(16, 56)) < 100);
}

void HeicBatchTest::undecodableHeicIsReportedAndLeftAlone()
{
    QTemporaryDir dir;
    const QByteArray real = fileBytes(heic);
    const QByteArray cut = real.left(real.size() / 3);
    const QByteArray garbage = QByteArray("\0\0\0\x18"
                                          "ftypheic\0\0\0\0mif1heic",
                                          24) +
                               QByteArray(300, 'x');
    QVERIFY(writeBytes(dir.filePath("cut.heic"), cut));
    QVERIFY(writeBytes(dir.filePath("garbage.HEIF"), garbage));

    QStringList lines;
    const BatchSummary summary =
        PhotoProcessor(batchOptions(true))
            .renamePhotosWithUTM(dir.path(), [&](const QString &l) { lines << l; }, {});
    QCOMPARE(summary.total, 2);
    QCOMPARE(summary.notAnImage, 2);
    for (const char *name : {"cut.heic", "garbage.HEIF"}) {
        const QStringList block = blockOf(lines, name);
        QVERIFY2(!block.filter("Error al abrir la imagen").isEmpty(), qPrintable(block.join('\n')));
    }
    QCOMPARE(fileBytes(dir.filePath("cut.heic")), cut);
    QCOMPARE(fileBytes(dir.filePath("garbage.HEIF")), garbage);
    QVERIFY(jpegsIn(dir.path()).isEmpty());
}

QTEST_MAIN(HeicBatchTest)
#include "HeicBatchTest.moc"
