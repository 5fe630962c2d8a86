/*
 * Damages the coded data of a valid JPEG in three ways and runs a batch over it, once keeping the
 * JPEG quality and once recompressing. In both modes the batch must count the file as no image,
 * leave its bytes untouched and log a libjpeg error for it. The photo is encoded and tagged first
 * and damaged last, so the coded data is the only thing wrong with it.
 */
#include "PipelineFixture.h"
#include "TestFiles.h"
#include "TestJpegs.h"
#include "TestPhotos.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

// Where the first scan's coded data starts.
qsizetype scanDataStart(const QByteArray &jpeg)
{
    // FF DA marks the start of a scan. The two bytes after it hold the header length, high byte
    // first, counting themselves but not the marker: a length of 12 puts the data at sos + 14. The
    // casts keep bytes from 0x80 up from turning negative.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    if (sos < 0)
        return -1;
    const int length =
        (static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]);
    return sos + 2 + length;
}

// Returns an empty array if the JPEG has no scan or no first restart marker, which the test checks
// before going on.
QByteArray damaged(QByteArray jpeg, const QByteArray &how)
{
    const qsizetype data = scanDataStart(jpeg);
    // In coded data a plain FF byte is followed by 00, so FF D0 found here is a real restart
    // marker.
    const qsizetype restart = jpeg.indexOf("\xFF\xD0", data);
    if (data < 0 || restart < 0)
        return {};
    // Restart markers count from D0 to D7 in turn, so D3 in the place of the first D0 is out of
    // sequence. The short scan keeps the first half of the coded data and closes it with an end
    // marker, so the file still ends as a JPEG should.
    if (how == "wrong restart marker")
        jpeg[restart + 1] = char(0xD3);
    else if (how == "missing restart marker")
        jpeg.remove(restart, 2);
    else if (how == "short scan")
        jpeg = jpeg.left(data + (jpeg.lastIndexOf("\xFF\xD9") - data) / 2) + "\xFF\xD9";
    return jpeg;
}

} // namespace

class DamagedJpegBatchTest : public QObject
{
    Q_OBJECT

private slots:
    // Damaged coded data is refused like any damaged file, whichever way the
    // photo would be stamped: never recompressed with made-up blocks, never
    // spliced around them.
    void damagedDataIsRefused_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<bool>("keepQuality");
        for (const char *how : {"wrong restart marker", "missing restart marker", "short scan"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, kept quality").arg(QLatin1String(how))))
                << QByteArray(how) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, recompressed").arg(QLatin1String(how))))
                << QByteArray(how) << false;
        }
    }

    void damagedDataIsRefused()
    {
        QFETCH(QByteArray, how);
        QFETCH(bool, keepQuality);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("IMG_1.jpg"));
        testjpegs::JpegKind kind;
        // Without restart markers in the coded data, damaged() would have nothing to alter and
        // return an empty array.
        kind.restartRows = 1;
        QVERIFY(testfiles::writeBytes(
            path, testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(256, 192)), kind)));
        QVERIFY(testphotos::writeTags(path, testphotos::cameraTags() + testphotos::gpsTags(-33.45, -70.66)));
        const QByteArray bytes = damaged(testfiles::fileBytes(path), how);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(testfiles::writeBytes(path, bytes));

        ProcessingOptions options = exifOptions();
        // A backup would add a second .jpg and upset the file list checked below.
        options.makeBackup = false;
        options.keepJpegQuality = keepQuality;
        const RecordedBatch batch = runRecordedBatch(dir.path(), options);
        // Counted as a damaged file is: not an image, left as it was.
        QCOMPARE(batch.summary.done, 0);
        QCOMPARE(batch.summary.notAnImage, 1);
        QCOMPARE(filesBelow(dir.path()).filter(QStringLiteral(".jpg")),
                 QStringList{QStringLiteral("IMG_1.jpg")});
        QCOMPARE(testfiles::fileBytes(path), bytes);
        const QStringList block = blockOf(batch.lines, QStringLiteral("IMG_1.jpg"));
        QVERIFY2(!block.filter(QStringLiteral("el archivo JPEG está dañado (libjpeg: ")).isEmpty(),
                 qPrintable(batch.lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(DamagedJpegBatchTest)
#include "DamagedJpegBatchTest.moc"
