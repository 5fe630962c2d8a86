/*
 * Checks how a HEIC photo goes through the preview, using files made on the spot with heif-enc;
 * without that encoder the tests are skipped. One test renders a photo stored sideways and probes
 * its size and colours to prove it comes out upright. The other runs the batch in place between
 * two renders and follows the skip reason as the converted JPEG appears and goes. Both call the
 * render function directly, without a window.
 */
#include "preview/PreviewRender.h"

#include "TestHeif.h"
#include "TestPhotos.h"

#include "processing/DefaultOptions.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

// The preview shows a HEIC as the batch would stamp it, upright.
class HeicPreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void rendersUprightAndStamped();
    void convertedHeicIsShownAsDone_data();
    void convertedHeicIsShownAsDone();
};

void HeicPreviewTest::rendersUprightAndStamped()
{
    if (testheif::heifEncoder().isEmpty())
        QSKIP("heif-enc (libheif-examples) is not installed");
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("turned.jpg");
    QVERIFY(testheif::writeHalvesJpeg(jpeg, 64, 32));
    QVERIFY(testphotos::writeTags(jpeg, testphotos::gpsTags(-33.4372, -70.6506)));
    QVERIFY(testphotos::writeTags(jpeg, {{"Exif.Image.Orientation", "6", "Short"}}));
    const QString heic = dir.filePath("IMG_0002.HEIC");
    QString error;
    QVERIFY2(testheif::writeTurnedHeic(QImageReader(jpeg).read(), 6, testheif::jpegExifSegment(jpeg), heic,
                                       &error),
             qPrintable(error));

    PreviewRequest request;
    request.photoPath = heic;
    request.options.useExif = true;
    request.options.drawData = false;
    request.shownSize = QSize(400, 400);
    const PreviewFrame frame = renderPreview(request);
    QVERIFY(!frame.image.isNull());
    QVERIFY2(frame.skipReason.isEmpty(), qPrintable(frame.skipReason));
    // The 64x32 picture is stored sideways, so upright it is 32x64. It already fits in 400x400 and
    // is not enlarged.
    QCOMPARE(frame.image.size(), QSize(32, 64));
    // Orientation 6 asks for a clockwise quarter turn, which brings the left half to the top: red
    // must be near y 8 and blue near y 56.
    QVERIFY(qRed(frame.image.pixel(16, 8)) > 150);
    QVERIFY(qBlue(frame.image.pixel(16, 56)) > 150);

    // A preview half the size decodes at half the size, still upright.
    request.shownSize = QSize(16, 32);
    QCOMPARE(renderPreview(request).image.size(), QSize(16, 32));

    QCOMPARE(listPreviewPhotos(dir.path(), false, std::atomic<bool>(false)), QStringList({heic, jpeg}));
}

void HeicPreviewTest::convertedHeicIsShownAsDone_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("UTM name") << true;
    QTest::newRow("own name") << false;
}

void HeicPreviewTest::convertedHeicIsShownAsDone()
{
    if (testheif::heifEncoder().isEmpty())
        QSKIP("heif-enc (libheif-examples) is not installed");
    QFETCH(bool, rename);
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("source.jpg");
    QVERIFY(testheif::writeHalvesJpeg(jpeg, 64, 32));
    QVERIFY(testphotos::writeTags(jpeg, testphotos::gpsTags(-33.4372, -70.6506)));
    const QString heic = dir.filePath("IMG_0003.HEIC");
    QString error;
    QVERIFY2(testheif::encodeWithHeifEnc(jpeg, heic, &error), qPrintable(error));
    // With the source gone, the only JPEG counted after the run is the one the run wrote.
    QVERIFY(QFile::remove(jpeg));

    PreviewRequest request;
    request.photoPath = heic;
    request.options = defaultProcessingOptions();
    request.options.renamePhotos = rename;
    request.shownSize = QSize(200, 200);
    QVERIFY(renderPreview(request).skipReason.isEmpty());

    // The JPEG a run in place makes of it stands beside it now.
    PhotoProcessor(request.options).renamePhotosWithUTM(dir.path(), [](const QString &) {}, {});
    const QStringList written = QDir(dir.path()).entryList({"*.jpg"});
    QCOMPARE(written.size(), 1);
    QCOMPARE(renderPreview(request).skipReason,
             QStringLiteral("Foto ya procesada: el proceso la dejará como está."));
    // Asked to do processed photos again, the run does its JPEG, not it.
    request.options.reprocessProcessed = true;
    QCOMPARE(renderPreview(request).skipReason,
             QStringLiteral("Foto ya procesada: el proceso la dejará como está."));
    // Switched back off, so that the last check depends on the missing JPEG alone.
    request.options.reprocessProcessed = false;
    // Its JPEG gone, it is converted again.
    QVERIFY(QFile::remove(dir.filePath(written.first())));
    QVERIFY(renderPreview(request).skipReason.isEmpty());
}

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(HeicPreviewTest)
#include "HeicPreviewTest.moc"
