/*
 * Runs one batch over a folder of 300 small photos and a table with one row for each, then checks
 * what came out. The log and progress callbacks may be called from several worker threads at once,
 * so both append to one recorder under its mutex. Once the batch returns, the test compares the
 * recorded lines, the recorded counts and the file names in the folder with what the table rows
 * lead to. Those checks hold for whatever order the workers finish in.
 */
#include "TestPhotos.h"

#include "processing/PhotoProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// A batch big enough that every worker of the pool takes many photos, and
// small photos so that it stays quick (also under ThreadSanitizer).
const int photoCount = 300;

// Both callbacks keep a pointer to this object, so it has to outlive the batch they are handed to.
// One mutex guards both lists. The test reads them without it, which is sound only after the batch
// has returned.
struct Recorder
{
    QMutex mutex;
    QStringList lines;
    QList<int> done;

    LogCallback log()
    {
        return [this](const QString &line) {
            QMutexLocker locker(&mutex);
            lines << line;
        };
    }
    ProgressCallback progress()
    {
        return [this](int count, int) {
            QMutexLocker locker(&mutex);
            done << count;
        };
    }
};

QString photoName(int i)
{
    // Padding to three digits makes 7 into "foto007.jpg". The log check below looks for exactly
    // three digits, so photoCount must not go above 1000.
    return QStringLiteral("foto%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
}

QString stampedName(int i)
{
    // The easting differs for each photo, so no two photos compete for one target name: photo 299
    // becomes "19H 346299 6300000.jpg".
    return QStringLiteral("19H %1 6300000.jpg").arg(346000 + i);
}

} // namespace

class BatchOnAllCoresTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPhotoIsRenamedStampedAndReportedOnce();
};

void BatchOnAllCoresTest::everyPhotoIsRenamedStampedAndReportedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photos = dir.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(photos));
    QByteArray table;
    for (int i = 0; i < photoCount; ++i) {
        QVERIFY(testphotos::writePhoto(photos + QLatin1Char('/') + photoName(i), QSize(48, 36)));
        // Photo 7 gets the row "foto007.jpg;19;H;346007;6300000;7;2024-05-01 10:30:00;507". The
        // modulo keeps the orientation within 0 to 359 although there are 300 photos or more.
        table += QStringLiteral("%1;19;H;%2;6300000;%3;2024-05-01 10:30:00;%4\n")
                     .arg(photoName(i))
                     .arg(346000 + i)
                     .arg(i % 360)
                     .arg(500 + i)
                     .toUtf8();
    }
    const QString tablePath = dir.filePath(QStringLiteral("tabla.csv"));
    QFile tableFile(tablePath);
    QVERIFY(tableFile.open(QIODevice::WriteOnly));
    tableFile.write(table);
    // Closing flushes the buffered rows, so the processor finds the whole table when it opens the
    // path.
    tableFile.close();

    ProcessingOptions options;
    options.txtPath = tablePath;
    options.renamePhotos = true;
    options.embedTxtInExif = true;
    options.fontPath = QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
    options.fontSizeRatio = 0.08;
    options.fontColor = Qt::white;
    options.drawData = true;
    options.drawTime = true;
    options.drawOrientation = true;
    options.drawAltitude = true;
    options.dtPosition = QStringLiteral("arriba-derecha");
    options.coordsPosition = QStringLiteral("arriba-derecha");
    options.orientationPosition = QStringLiteral("abajo-izquierda");
    options.altitudePosition = QStringLiteral("abajo-izquierda");
    options.addCompass = true;
    options.compassRatio = 0.3;
    options.compassPosition = QStringLiteral("abajo-derecha");

    QVERIFY(QThreadPool::globalInstance()->maxThreadCount() >= 1);
    Recorder recorder;
    // The recorder is read right after this call, so the test counts on it to return only when the
    // workers are done.
    PhotoProcessor(options).renamePhotosWithUTM(photos, recorder.log(), recorder.progress());

    const QStringList &lines = recorder.lines;
    QVERIFY(!lines.isEmpty());
    // The one argument fills both %1 places, so 300 must be processed and 300 finished, with no
    // errors. Only the number of seconds is left open.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^Se procesaron %1 fotos en \\d+s: %1 terminadas, 0 con error, ").arg(photoCount))
            .match(lines.last())
            .hasMatch(),
        qPrintable(lines.last()));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\nProcesando: foto\\d{3}\\.jpg$"))).size(),
             photoCount);
    QCOMPARE(lines.filter(QStringLiteral("Dibujando rosa con orientación")).size(), photoCount);

    // Progress counts every photo exactly once, whichever worker finished it.
    QList<int> done = recorder.done;
    // Workers can report out of order, so the counts are sorted before they are compared with 0,
    // 1, 2 and so on up to 300. The report of 0 is why one more entry than photos is expected.
    std::sort(done.begin(), done.end());
    QCOMPARE(done.size(), photoCount + 1);
    for (int i = 0; i <= photoCount; ++i)
        QCOMPARE(done[i], i);

    QStringList expected;
    for (int i = 0; i < photoCount; ++i)
        expected << stampedName(i);
    // Sorted to match the name order of the listing. Comparing the whole list also shows that no
    // photo kept its old name and no extra file was left.
    expected.sort();
    QCOMPARE(QDir(photos).entryList(QDir::Files, QDir::Name), expected);
    // The first, middle and last photos (0, 150 and 299) stand in for the rest, as reading tags
    // from all of them would add time.
    for (int i : {0, photoCount / 2, photoCount - 1})
        QCOMPARE(testphotos::readTag(photos + QLatin1Char('/') + stampedName(i),
                                     QStringLiteral("Exif.GPSInfo.GPSLatitude"))
                     .has_value(),
                 true);
}

QTEST_MAIN(BatchOnAllCoresTest)
#include "BatchOnAllCoresTest.moc"
