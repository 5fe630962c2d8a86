#include "PipelineFixture.h"
#include "TestJpegs.h"
#include "TestPhotos.h"
#include "annotation/AnnotationBoxes.h"
#include "annotation/FontRegistry.h"
#include "annotation/PhotoFacts.h"
#include "photo/GainMapNeutralising.h"
#include "photo/ImageLoading.h"
#include "photo/jpeg/JpegCoefficientStamping.h"
#include "processing/LosslessStamp.h"
#include "processing/PhotoPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace pipelinefixture;
using testjpegs::JpegKind;
using testjpegs::meanDifference;

namespace {

// Every stamp, in corners of all four sides, into an output folder.
ProcessingOptions stampingOptions(const QString &logo, const QString &output)
{
    ProcessingOptions options = exifOptions();
    options.fontPath = QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
    options.fontSizeRatio = 0.05;
    options.drawData = true;
    options.drawTime = true;
    options.drawOrientation = true;
    options.bgText = true;
    options.dtPosition = QStringLiteral("abajo-derecha");
    options.coordsPosition = QStringLiteral("abajo-derecha");
    options.orientationPosition = QStringLiteral("arriba-derecha");
    options.logoPath = logo;
    options.logoRatio = 0.2;
    options.logoPosition = QStringLiteral("arriba-izquierda");
    options.addCompass = true;
    options.compassRatio = 0.25;
    options.compassPosition = QStringLiteral("abajo-izquierda");
    options.compassStyle = 2;
    options.useOutputDir = true;
    options.outputDir = output;
    return options;
}

bool writeFixture(const QString &path, const JpegKind &kind, QSize size, int orientation)
{
    const QByteArray bytes = testjpegs::encodeJpeg(testjpegs::photoLikeImage(size), kind);
    if (bytes.isEmpty() || !writeBytes(path, bytes))
        return false;
    QList<testphotos::Tag> tags = testphotos::gpsTags(-33.45, -70.66) + testphotos::cameraTags();
    tags << testphotos::Tag{QStringLiteral("Exif.GPSInfo.GPSImgDirectionRef"), QStringLiteral("T"), {}}
         << testphotos::Tag{QStringLiteral("Exif.GPSInfo.GPSImgDirection"), QStringLiteral("123/1"), {}}
         << testphotos::Tag{QStringLiteral("Exif.Image.Orientation"), QString::number(orientation), {}};
    return testphotos::writeTags(path, tags);
}

// rect of a frame of from on the grid of a frame of to: outwards, the
// pixels it touches; inwards, those it covers whole.
QRect scaledRect(const QRect &rect, QSize from, QSize to, bool outwards)
{
    const double sx = double(to.width()) / from.width();
    const double sy = double(to.height()) / from.height();
    const auto low = [&](double v) { return int(outwards ? std::floor(v) : std::ceil(v)); };
    const auto high = [&](double v) { return int(outwards ? std::ceil(v) : std::floor(v)); };
    const int left = low(rect.x() * sx);
    const int top = low(rect.y() * sy);
    return QRect(left, top, high((rect.x() + rect.width()) * sx) - left,
                 high((rect.y() + rect.height()) * sy) - top) &
           QRect(QPoint(0, 0), to);
}

QImage upright(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

PhotoFacts factsOf(const PhotoOutcome &outcome)
{
    PhotoFacts facts;
    facts.position = outcome.position;
    facts.captureDateTime = outcome.captureDateTime;
    facts.hasLatLon = outcome.hasLatLon;
    facts.latitude = outcome.latitude;
    facts.longitude = outcome.longitude;
    return facts;
}

} // namespace

Q_DECLARE_METATYPE(JpegKind)

class LosslessBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyTheStampsBlocksChange_data();
    void onlyTheStampsBlocksChange();
    void otherPhotosAreRecompressed_data();
    void otherPhotosAreRecompressed();
    void photosTooSmallForAStampAreCounted_data();
    void photosTooSmallForAStampAreCounted();
    void theThumbnailTurnsWithThePhoto_data();
    void theThumbnailTurnsWithThePhoto();
    void theMakerNoteSurvives_data();
    void theMakerNoteSurvives();
    void furtherPicturesAndTrailersAreKept_data();
    void furtherPicturesAndTrailersAreKept();
    void theGainMapGivesTheStampsNoGain_data();
    void theGainMapGivesTheStampsNoGain();

private:
    QTemporaryDir dir;
    QString logo;
};

void LosslessBatchTest::initTestCase()
{
    QImage image(60, 30, QImage::Format_ARGB32);
    image.fill(QColor(20, 90, 160, 220));
    logo = dir.filePath(QStringLiteral("logo.png"));
    QVERIFY(image.save(logo));
}

void LosslessBatchTest::onlyTheStampsBlocksChange_data()
{
    QTest::addColumn<JpegKind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    const QSize even(320, 240);
    const QSize odd(301, 227);
    QTest::newRow("4:2:0") << JpegKind{} << even << 1;
    QTest::newRow("4:4:4") << JpegKind{1, 1} << even << 1;
    QTest::newRow("4:2:2") << JpegKind{2, 1} << even << 1;
    QTest::newRow("progressive") << JpegKind{2, 2, false, true} << even << 1;
    QTest::newRow("restart markers") << JpegKind{2, 2, false, false, 1} << even << 1;
    QTest::newRow("4:1:1") << JpegKind{4, 1} << even << 1;
    QTest::newRow("grey") << JpegKind{1, 1, true} << even << 1;
    QTest::newRow("grey, odd size, orientation 6") << JpegKind{1, 1, true} << odd << 6;
    QTest::newRow("optimised tables") << JpegKind{2, 2, false, false, 0, false, false, 88, true} << even << 1;
    QTest::newRow("odd size") << JpegKind{} << odd << 1;
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::newRow(qPrintable(QStringLiteral("odd size, orientation %1").arg(orientation)))
            << JpegKind{} << odd << orientation;
}

void LosslessBatchTest::onlyTheStampsBlocksChange()
{
    QFETCH(JpegKind, kind);
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    QVERIFY(writeFixture(source, kind, size, orientation));
    const QByteArray sourceBytes = fileBytes(source);

    const QString kept = work.filePath(QStringLiteral("sin"));
    const QString full = work.filePath(QStringLiteral("con"));
    const RecordedBatch lossless = runRecordedBatch(folder, stampingOptions(logo, kept));
    ProcessingOptions recompressing = stampingOptions(logo, full);
    recompressing.keepJpegQuality = false;
    const RecordedBatch recompressed = runRecordedBatch(folder, recompressing);
    QCOMPARE(lossless.outcomes.value(0).status, PhotoStatus::Done);
    QCOMPARE(recompressed.outcomes.value(0).status, PhotoStatus::Done);
    // A file whose tables cannot code the stamps is re-coded with its own.
    const bool recoded = kind.progressive || kind.optimised;
    QVERIFY2(lossless.lines.contains(losslessStampLine(recoded)), qPrintable(lossless.lines.join('\n')));
    QVERIFY(!recompressed.lines.contains(losslessStampLine(recoded)));
    QVERIFY(lossless.journal.contains(recoded ? "\"coding\":\"recoded\"" : "\"coding\":\"spliced\""));
    QVERIFY(recompressed.journal.contains("\"coding\":\"recompressed\""));
    // The rose's line once, as the full path logs it.
    QCOMPARE(lossless.lines.filter(QStringLiteral("Dibujando rosa con orientación")),
             recompressed.lines.filter(QStringLiteral("Dibujando rosa con orientación")));
    QCOMPARE(lossless.lines.filter(QStringLiteral("Dibujando rosa con orientación")).size(), 1);
    QVERIFY(lossless.journal.contains("\"stamping\":\"notRecompressed\""));
    QVERIFY(recompressed.journal.contains("\"stamping\":\"recompressed\""));
    const QString result = lossless.outcomes.value(0).finalPath;
    const QString reference = recompressed.outcomes.value(0).finalPath;

    // The areas the stamps cover, from the same geometry the batch uses.
    ProcessingOptions options = stampingOptions(logo, kept);
    bool registered = false;
    const QString family = registerFontFamily(options.fontPath, &registered);
    QVERIFY(registered);
    const AnnotationOptions annotation = annotationOptionsOf(options, family, QImage(logo));
    const PhotoFacts facts = factsOf(lossless.outcomes.value(0));
    JpegBlockGrid grid;
    QString reason;
    QCOMPARE(readJpegBlockGrid(sourceBytes, &grid, &reason), CoefficientStampStatus::Stamped);
    const QList<QRect> areas = mcuAreasFor(storedAnnotationBoxes(size, orientation, annotation, facts), grid);
    QVERIFY(areas.size() >= 3);

    // Every block outside them keeps its coefficients and every pixel there
    // decodes the same; inside, the stamp is painted.
    const testjpegs::DecodedJpeg before = testjpegs::decodeJpeg(sourceBytes);
    const testjpegs::DecodedJpeg after = testjpegs::decodeJpeg(fileBytes(result));
    QVERIFY(after.ok);
    QCOMPARE(after.size, size);
    QCOMPARE(after.progressive, kind.progressive);
    // A grey photo stays one channel in both paths, and says so.
    QCOMPARE(after.blocks.size(), kind.grey ? 1 : 3);
    QCOMPARE(testjpegs::decodeJpeg(fileBytes(reference)).blocks.size(), kind.grey ? 1 : 3);
    QCOMPARE(lossless.lines.contains(greyStampLine()), kind.grey);
    QCOMPARE(recompressed.lines.contains(greyStampLine()), kind.grey);
    const QPair<int, int> changed = testjpegs::changedBlockOutside(before, after, areas);
    QVERIFY2(changed.first < 0,
             qPrintable(QStringLiteral("component %1 block %2").arg(changed.first).arg(changed.second)));
    int changedInside = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            bool inside = false;
            for (const QRect &area : areas)
                inside = inside || area.contains(x, y);
            const bool same = before.pixels.pixel(x, y) == after.pixels.pixel(x, y);
            if (!inside && !same)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
            changedInside += !same;
        }
    QVERIFY(changedInside > 0);

    // Shown upright, the stamps are the full path's, within both encoders'
    // noise (the full path's 4:2:0 blurs the stamps' colour edges).
    const QImage shown = upright(result);
    const QImage wanted = upright(reference);
    QCOMPARE(shown.size(), uprightSizeOf(size, orientation));
    QCOMPARE(wanted.size(), shown.size());
    const QImage unstamped = upright(source);
    for (const QRect &box : annotationBoxes(shown.size(), annotation, facts)) {
        const double difference = meanDifference(shown, wanted, box);
        QVERIFY2(difference < 9.0, qPrintable(QString::number(difference)));
        QVERIFY(meanDifference(unstamped, wanted, box) > difference + 5);
    }

    // The tag keeps turning the kept frame; the metadata is the pipeline's.
    QCOMPARE(testphotos::readTag(result, QStringLiteral("Exif.Image.Orientation")),
             QString::number(orientation));
    QCOMPARE(testphotos::readTag(reference, QStringLiteral("Exif.Image.Orientation")), QStringLiteral("1"));
    QCOMPARE(testphotos::readTag(result, QStringLiteral("Exif.GPSInfo.GPSLatitude")),
             testphotos::readTag(source, QStringLiteral("Exif.GPSInfo.GPSLatitude")));
    QCOMPARE(testphotos::readTag(result, QStringLiteral("Exif.Image.Make")),
             testphotos::readTag(source, QStringLiteral("Exif.Image.Make")));
    QVERIFY(testphotos::readTag(result, QStringLiteral("Xmp.cartofolio.stamped")));
}

void LosslessBatchTest::otherPhotosAreRecompressed_data()
{
    QTest::addColumn<JpegKind>("kind");
    QTest::addColumn<bool>("qualityChosen");
    QTest::addColumn<QString>("reason");
    QTest::newRow("arithmetic coding")
        << JpegKind{2, 2, false, false, 0, true} << false << QStringLiteral("codificación aritmética");
    QTest::newRow("RGB") << JpegKind{1, 1, false, false, 0, false, true} << false
                         << QStringLiteral("espacio de color no YCbCr");
    // A quality asked for is the user's choice: no reason to give.
    QTest::newRow("quality chosen") << JpegKind{} << true << QString();
}

void LosslessBatchTest::otherPhotosAreRecompressed()
{
    QFETCH(JpegKind, kind);
    QFETCH(bool, qualityChosen);
    QFETCH(QString, reason);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFixture(QDir(folder).filePath(QStringLiteral("foto.jpg")), kind, QSize(96, 64), 6));
    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    options.jpegQualityChosen = qualityChosen;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    QVERIFY(!run.lines.contains(losslessStampLine()));
    if (reason.isEmpty())
        QVERIFY(run.lines.filter(QStringLiteral("sin recomprimir")).isEmpty());
    else
        QVERIFY2(run.lines.contains(losslessFallbackLine(reason)), qPrintable(run.lines.join('\n')));
    QVERIFY(run.journal.contains("\"stamping\":\"recompressed\""));
    // Recompressed, the pixels are stored upright.
    QCOMPARE(testphotos::readTag(run.outcomes.value(0).finalPath, QStringLiteral("Exif.Image.Orientation")),
             QStringLiteral("1"));
    QImageReader stored(run.outcomes.value(0).finalPath);
    stored.setAutoTransform(false);
    QCOMPARE(stored.read().size(), QSize(64, 96));
}

void LosslessBatchTest::photosTooSmallForAStampAreCounted_data()
{
    QTest::addColumn<bool>("keepQuality");
    QTest::addColumn<QSize>("size");
    for (const bool keepQuality : {true, false})
        for (const QSize size : {QSize(1, 1), QSize(4001, 3)})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2x%3")
                                         .arg(keepQuality ? "not recompressed" : "recompressed")
                                         .arg(size.width())
                                         .arg(size.height())))
                << keepQuality << size;
}

void LosslessBatchTest::photosTooSmallForAStampAreCounted()
{
    QFETCH(bool, keepQuality);
    QFETCH(QSize, size);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    QVERIFY(writeFixture(source, JpegKind{}, size, 1));
    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    options.keepJpegQuality = keepQuality;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    QVERIFY2(run.lines.contains(nothingToStampLine()), qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.filter(QStringLiteral("Estampado sin recomprimir")).isEmpty());
    QCOMPARE(run.summary.nothingToStamp, 1);
    QVERIFY(batchSummaryLine(run.summary).contains(QStringLiteral("1 sin nada que estampar")));
    QVERIFY(run.journal.contains("\"nothingToStamp\":true"));
    const QString result = run.outcomes.value(0).finalPath;
    const testjpegs::DecodedJpeg after = testjpegs::decodeJpeg(fileBytes(result));
    QVERIFY(after.ok);
    QCOMPARE(after.size, size);
    if (keepQuality)
        QCOMPARE(testjpegs::changedBlockOutside(testjpegs::decodeJpeg(fileBytes(source)), after, {}),
                 qMakePair(-1, -1));
    QVERIFY(testphotos::readTag(result, QStringLiteral("Xmp.cartofolio.stamped")));
}

void LosslessBatchTest::theThumbnailTurnsWithThePhoto_data()
{
    QTest::addColumn<bool>("keepQuality");
    QTest::addColumn<int>("orientation");
    for (const bool keepQuality : {true, false})
        for (const int orientation : {3, 5, 6, 8})
            QTest::newRow(qPrintable(QStringLiteral("%1, orientation %2")
                                         .arg(keepQuality ? "not recompressed" : "recompressed")
                                         .arg(orientation)))
                << keepQuality << orientation;
}

void LosslessBatchTest::theThumbnailTurnsWithThePhoto()
{
    QFETCH(bool, keepQuality);
    QFETCH(int, orientation);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    QVERIFY(writeFixture(source, JpegKind{}, QSize(320, 240), orientation));
    // A thumbnail whose quarters differ, stored as the photo is.
    QImage thumbnail(64, 48, QImage::Format_RGB32);
    thumbnail.fill(Qt::white);
    {
        QPainter painter(&thumbnail);
        painter.fillRect(0, 0, 32, 24, Qt::red);
        painter.fillRect(32, 24, 32, 24, Qt::blue);
    }
    QVERIFY(testphotos::writeThumbnail(source, thumbnail));
    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    options.keepJpegQuality = keepQuality;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    const QString result = run.outcomes.value(0).finalPath;
    const QImage written = testphotos::readThumbnail(result).convertToFormat(QImage::Format_RGB32);
    // Shown as the tag now says, it is the source's thumbnail shown upright.
    const int tag = testphotos::readTag(result, QStringLiteral("Exif.Image.Orientation"))->toInt();
    QCOMPARE(tag, keepQuality ? orientation : 1);
    const QImage wanted = turnedUprightFor(thumbnail, orientation);
    const QImage shown = turnedUprightFor(written, tag);
    QCOMPARE(shown.size(), wanted.size());
    QVERIFY2(meanDifference(shown, wanted, shown.rect()) < 4,
             qPrintable(QString::number(meanDifference(shown, wanted, shown.rect()))));
}

void LosslessBatchTest::theMakerNoteSurvives_data()
{
    QTest::addColumn<bool>("keepQuality");
    QTest::addColumn<bool>("fromTable");
    QTest::addColumn<bool>("readable");
    for (const bool keepQuality : {true, false})
        for (const bool fromTable : {false, true})
            for (const bool readable : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                             .arg(keepQuality ? "not recompressed" : "recompressed")
                                             .arg(fromTable ? "table" : "EXIF")
                                             .arg(readable ? "Canon note" : "unreadable note")))
                    << keepQuality << fromTable << readable;
}

void LosslessBatchTest::theMakerNoteSurvives()
{
    QFETCH(bool, keepQuality);
    QFETCH(bool, fromTable);
    QFETCH(bool, readable);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    QVERIFY(writeFixture(source, JpegKind{}, QSize(160, 120), 1));
    QList<testphotos::Tag> note{{QStringLiteral("Exif.Image.Make"), QStringLiteral("Canon"), {}},
                                {QStringLiteral("Exif.Image.Model"), QStringLiteral("Canon IXUS 40"), {}}};
    if (readable)
        note << testphotos::Tag{QStringLiteral("Exif.Canon.OwnerName"), QStringLiteral("Juan Pérez"), {}}
             << testphotos::Tag{QStringLiteral("Exif.Canon.FirmwareVersion"),
                                QStringLiteral("Firmware 1.00"),
                                {}}
             << testphotos::Tag{
                    QStringLiteral("Exif.Canon.ImageType"), QStringLiteral("IMG:IXUS 40 JPEG"), {}};
    else
        // An IFD whose entries point outside it: the library misreads it.
        note << testphotos::Tag{QStringLiteral("Exif.Photo.MakerNote"),
                                QStringLiteral("255 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18"),
                                QStringLiteral("Undefined")};
    QVERIFY(testphotos::writeTags(source, note));
    const std::optional<QString> sourceNote =
        testphotos::readTag(source, QStringLiteral("Exif.Photo.MakerNote"));
    QVERIFY(sourceNote);

    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    if (fromTable) {
        const QString table = work.filePath(QStringLiteral("tabla.csv"));
        QVERIFY(writeTable(table, {tableRow(QStringLiteral("foto.jpg"), -33.45, -70.66)}));
        const ProcessingOptions tableMode = tableOptions(table);
        options.useExif = tableMode.useExif;
        options.txtPath = tableMode.txtPath;
        options.embedTxtInExif = true;
    }
    options.keepJpegQuality = keepQuality;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    const QString result = run.outcomes.value(0).finalPath;
    QCOMPARE(testphotos::readTag(result, QStringLiteral("Exif.Image.Make")), QStringLiteral("Canon"));
    const std::optional<QString> resultNote =
        testphotos::readTag(result, QStringLiteral("Exif.Photo.MakerNote"));
    QVERIFY(resultNote);
    if (readable) {
        // Its tags as they were, in a note of the same size (its offsets
        // count from the EXIF block, which moved).
        for (const QString &key :
             {QStringLiteral("Exif.Canon.OwnerName"), QStringLiteral("Exif.Canon.FirmwareVersion"),
              QStringLiteral("Exif.Canon.ImageType")})
            QCOMPARE(testphotos::readTag(result, key), testphotos::readTag(source, key));
        QCOMPARE(resultNote->split(QLatin1Char(' ')).size(), sourceNote->split(QLatin1Char(' ')).size());
    } else {
        QCOMPARE(*resultNote, *sourceNote);
    }
}

void LosslessBatchTest::furtherPicturesAndTrailersAreKept_data()
{
    QTest::addColumn<bool>("keepQuality");
    QTest::addColumn<bool>("motionPhoto");
    QTest::addColumn<QByteArray>("trailer");
    const QByteArray vendor =
        QByteArray("SEFH\x01\0\0\0", 8) + testjpegs::videoLikeBytes(300) + QByteArray("\x34\x01\0\0SEFT", 8);
    for (const bool keepQuality : {true, false}) {
        const QString path =
            keepQuality ? QStringLiteral("not recompressed") : QStringLiteral("recompressed");
        QTest::newRow(qPrintable(path + QStringLiteral(", motion photo with a second picture")))
            << keepQuality << true << testjpegs::videoLikeBytes(20000);
        QTest::newRow(qPrintable(path + QStringLiteral(", vendor's trailer")))
            << keepQuality << false << vendor;
    }
}

void LosslessBatchTest::furtherPicturesAndTrailersAreKept()
{
    QFETCH(bool, keepQuality);
    QFETCH(bool, motionPhoto);
    QFETCH(QByteArray, trailer);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    QList<QPair<int, QByteArray>> markers;
    if (motionPhoto)
        markers << qMakePair(0xE1, testjpegs::motionPhotoXmp(trailer.size()));
    QVERIFY(writeBytes(
        source, testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(320, 240)), JpegKind{}, markers)));
    QVERIFY(testphotos::writeTags(source, testphotos::gpsTags(-33.45, -70.66) + testphotos::cameraTags()));
    const QByteArray second =
        testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(160, 120)), JpegKind{1, 1});
    const QByteArray primary = fileBytes(source);
    QVERIFY(writeBytes(source, motionPhoto ? testjpegs::multiPictureJpeg(primary, second, trailer)
                                           : primary + trailer));

    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    options.keepJpegQuality = keepQuality;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    QCOMPARE(run.lines.contains(losslessStampLine()), keepQuality);
    const QByteArray result = fileBytes(run.outcomes.value(0).finalPath);
    QVERIFY(result.endsWith(trailer));
    QVERIFY(result.size() > trailer.size() + (motionPhoto ? second.size() : 0));
    QImage decoded;
    QVERIFY(decoded.loadFromData(result, "JPEG"));
    QCOMPARE(decoded.size(), QSize(320, 240));
    if (!motionPhoto)
        return;
    // The index names the primary as written and the second picture byte
    // for byte after it; the video, counted from the end, is where the XMP
    // says.
    const QList<testjpegs::IndexedPicture> pictures = testjpegs::indexedPictures(result);
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.at(1).start, pictures.at(0).size);
    QCOMPARE(result.mid(pictures.at(1).start, pictures.at(1).size), second);
    QCOMPARE(pictures.at(1).start + second.size() + trailer.size(), result.size());
    const QString path = run.outcomes.value(0).finalPath;
    QCOMPARE(testphotos::readTag(path, QStringLiteral("Xmp.GCamera.MicroVideoOffset")),
             QString::number(trailer.size()));
    QVERIFY(testphotos::readTag(path, QStringLiteral("Xmp.cartofolio.stamped")));
}

void LosslessBatchTest::theGainMapGivesTheStampsNoGain_data()
{
    QTest::addColumn<bool>("keepQuality");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("greyMap");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QList<int>>("levels");
    const QByteArray fromZero =
        testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"0\" hdrgm:GainMapMax=\"2\""));
    const QByteArray fromMinusOne =
        testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"-1.0\" hdrgm:GainMapMax=\"1.0\""));
    const QByteArray perChannel = testjpegs::gainMapXmp(
        QStringLiteral("hdrgm:Gamma=\"2\""),
        QStringLiteral(
            "<hdrgm:GainMapMin><rdf:Seq><rdf:li>-1</rdf:li><rdf:li>-0.5</rdf:li><rdf:li>0</rdf:li></rdf:Seq>"
            "</hdrgm:GainMapMin><hdrgm:GainMapMax><rdf:Seq><rdf:li>3</rdf:li><rdf:li>3.5</rdf:li>"
            "<rdf:li>4</rdf:li></rdf:Seq></hdrgm:GainMapMax>"));
    const QList<int> black{0, 0, 0};
    const QList<int> grey{128, 128, 128};
    // (1/4)^2 and (0.5/4)^2 of 255.
    const QList<int> perChannelLevels{16, 4, 0};
    QTest::newRow("not recompressed, min 0: no gain is 0") << true << 1 << true << 0xE1 << fromZero << black;
    QTest::newRow("not recompressed, min -1: mid grey") << true << 1 << true << 0xE1 << fromMinusOne << grey;
    QTest::newRow("not recompressed, per channel, gamma 2, colour map")
        << true << 1 << false << 0xE1 << perChannel << perChannelLevels;
    QTest::newRow("not recompressed, orientation 6: the map keeps its frame")
        << true << 6 << true << 0xE1 << fromMinusOne << grey;
    // 3/4 of 255; sqrt(1/2) of 255.
    QTest::newRow("not recompressed, ISO 21496-1")
        << true << 1 << true << 0xE2 << testjpegs::isoGainMapMetadata(-3, 1, 1, false)
        << QList<int>{191, 191, 191};
    QTest::newRow("not recompressed, ISO 21496-1, one denominator")
        << true << 1 << false << 0xE2 << testjpegs::isoGainMapMetadata(-1, 1, 0.5, true)
        << QList<int>{180, 180, 180};
    QTest::newRow("recompressed, min 0") << false << 1 << true << 0xE1 << fromZero << black;
    QTest::newRow("recompressed, orientation 6: the map is turned too")
        << false << 6 << true << 0xE1 << fromMinusOne << grey;
    QTest::newRow("recompressed, orientation 3, colour map")
        << false << 3 << false << 0xE1 << perChannel << perChannelLevels;
}

void LosslessBatchTest::theGainMapGivesTheStampsNoGain()
{
    QFETCH(bool, keepQuality);
    QFETCH(int, orientation);
    QFETCH(bool, greyMap);
    QFETCH(int, marker);
    QFETCH(QByteArray, description);
    QFETCH(QList<int>, levels);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QStringLiteral("foto.jpg"));
    const QSize size(320, 240);
    QVERIFY(writeFixture(source, JpegKind{}, size, orientation));
    const QSize mapSize(160, 120);
    const QByteArray map = testjpegs::encodeJpeg(testjpegs::photoLikeImage(mapSize),
                                                 greyMap ? JpegKind{1, 1, true} : JpegKind{1, 1},
                                                 {qMakePair(marker, description)});
    QVERIFY(writeBytes(source, testjpegs::multiPictureJpeg(fileBytes(source), map)));

    ProcessingOptions options = stampingOptions(logo, work.filePath(QStringLiteral("salida")));
    options.keepJpegQuality = keepQuality;
    const RecordedBatch run = runRecordedBatch(folder, options);
    QCOMPARE(run.outcomes.value(0).status, PhotoStatus::Done);
    QCOMPARE(run.lines.contains(losslessStampLine()), keepQuality);
    const QByteArray result = fileBytes(run.outcomes.value(0).finalPath);
    const QList<testjpegs::IndexedPicture> pictures = testjpegs::indexedPictures(result);
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.at(1).start, pictures.at(0).size);
    QCOMPARE(pictures.at(1).start + pictures.at(1).size, result.size());
    const QByteArray resultMap = result.mid(pictures.at(1).start, pictures.at(1).size);
    // Still a gain map, with its description.
    std::array<int, 3> read{};
    QVERIFY(gainMapNoGainLevels(resultMap, &read));
    QCOMPARE((QList<int>{read[0], read[1], read[2]}), levels);

    // The stamps' boxes in the frame the result stores: the source's, kept;
    // upright when recompressed, and the map turned with it.
    bool registered = false;
    const QString family = registerFontFamily(options.fontPath, &registered);
    QVERIFY(registered);
    const AnnotationOptions annotation = annotationOptionsOf(options, family, QImage(logo));
    const PhotoFacts facts = factsOf(run.outcomes.value(0));
    const QSize frame = keepQuality ? size : uprightSizeOf(size, orientation);
    const QList<QRect> boxes = keepQuality ? storedAnnotationBoxes(size, orientation, annotation, facts)
                                           : annotationBoxes(frame, annotation, facts);
    const QSize shownMap = keepQuality ? mapSize : uprightSizeOf(mapSize, orientation);
    const testjpegs::DecodedJpeg before = testjpegs::decodeJpeg(map);
    const testjpegs::DecodedJpeg after = testjpegs::decodeJpeg(resultMap);
    QVERIFY(after.ok);
    QCOMPARE(after.size, shownMap);
    QCOMPARE(after.blocks.size(), greyMap ? 1 : 3);
    QList<QRect> touched;
    int covered = 0;
    for (const QRect &box : boxes) {
        touched << scaledRect(box, frame, shownMap, true);
        const QRect inner = scaledRect(box, frame, shownMap, false);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x, ++covered) {
                const QRgb pixel = after.pixels.pixel(x, y);
                const int channels[] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(channels[c] - levels.at(c)) <= 2,
                             qPrintable(QStringLiteral("%1,%2: %3 for %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(channels[c])
                                            .arg(levels.at(c))));
            }
    }
    QVERIFY(covered > 100);
    if (keepQuality) {
        // Only the blocks under the stamps were coded anew; the map keeps its
        // size, which a container's item length may give.
        JpegBlockGrid grid;
        QString reason;
        QCOMPARE(readJpegBlockGrid(map, &grid, &reason), CoefficientStampStatus::Stamped);
        const QPair<int, int> changed =
            testjpegs::changedBlockOutside(before, after, mcuAreasFor(touched, grid));
        QVERIFY2(changed.first < 0,
                 qPrintable(QStringLiteral("component %1 block %2").arg(changed.first).arg(changed.second)));
        QCOMPARE(resultMap.size(), map.size());
    } else {
        // Away from the stamps the turned map is the source's, within the
        // encoder's noise.
        const QImage turned = turnedUprightFor(before.pixels, orientation);
        QCOMPARE(turned.size(), shownMap);
        double sum = 0;
        int counted = 0;
        for (int y = 0; y < shownMap.height(); ++y)
            for (int x = 0; x < shownMap.width(); ++x) {
                bool near = false;
                for (const QRect &rect : touched)
                    near = near || rect.adjusted(-16, -16, 16, 16).contains(x, y);
                if (near)
                    continue;
                const QRgb p = turned.pixel(x, y);
                const QRgb q = after.pixels.pixel(x, y);
                sum += (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                        std::abs(qBlue(p) - qBlue(q))) /
                       3.0;
                ++counted;
            }
        QVERIFY(counted > 200);
        // The writer's 4:2:0 blurs a colour map's chroma texture.
        QVERIFY2(sum / counted < (greyMap ? 3.0 : 8.0), qPrintable(QString::number(sum / counted)));
    }
    QImage primary;
    QVERIFY(primary.loadFromData(result.left(pictures.at(0).size), "JPEG"));
    QCOMPARE(primary.size(), frame);
}

QTEST_MAIN(LosslessBatchTest)
#include "LosslessBatchTest.moc"
