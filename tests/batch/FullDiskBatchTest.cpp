#include "TestFaults.h"
#include "TestPhotos.h"

#include "journal/JournalReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A photo of noise, so that it is a real photo's few KB and not a plain
// colour's few hundred bytes, with its place in EXIF.
bool writeNoisyPhoto(const QString &path, quint32 seed)
{
    QImage image(160, 120, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image.save(path, "JPEG", 60) &&
           testphotos::writeTags(path, testphotos::cameraTags() + testphotos::gpsTags(-33.45, -70.66));
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

struct Run
{
    int exitCode = -1;
    QString err;
    QJsonObject summary;
};

Run runBatch(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CARTOFOLIO_BATCH), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    run.summary = QJsonDocument::fromJson(lines.last()).object();
    return run;
}

} // namespace

class FullDiskBatchTest : public QObject
{
    Q_OBJECT

private slots:
    // Photos under 16 KB on a disk with room for some of them: each one
    // the disk refuses is counted failed with its original untouched, each
    // one counted done is whole, and nothing half-written is left.
    void fullDiskFailsPhotosAndKeepsOriginals_data()
    {
        QTest::addColumn<int>("leftKb");
        QTest::addColumn<bool>("recordRoom"); // room left for the journal and the report
        QTest::newRow("room for some photos") << 20 << true;
        QTest::newRow("room for none") << 4 << false;
    }

    void fullDiskFailsPhotosAndKeepsOriginals()
    {
        QFETCH(int, leftKb);
        QFETCH(bool, recordRoom);
        testfaults::SmallFileSystem disk(512 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString folder = disk.path() + QStringLiteral("/fotos");
        QVERIFY(QDir().mkpath(folder));
        const int count = 10;
        QMap<QString, QByteArray> originals;
        for (int i = 0; i < count; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i));
            QVERIFY(writeNoisyPhoto(path, quint32(i + 1)));
            QVERIFY2(QFileInfo(path).size() < 16 * 1024, qPrintable(QString::number(QFileInfo(path).size())));
            originals.insert(path, sha256Of(path));
        }
        QVERIFY(disk.fillLeaving(qint64(leftKb) * 1024));

        const Run run = runBatch({"--carpeta", folder, "--sin-respaldo", "--json"});
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        const int done = run.summary.value("done").toInt();
        const int failed = run.summary.value("failed").toInt();
        // A journal line the disk refuses stops the batch from taking new
        // photos: how many were in flight then depends on the cores.
        const int untouched = run.summary.value("untouched").toInt();
        QCOMPARE(done + failed + untouched, count);
        if (untouched > 0)
            QVERIFY2(run.err.contains(QStringLiteral("el diario del proceso")), qPrintable(run.err));
        QVERIFY2(failed > 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("no queda espacio en el disco")), qPrintable(run.err));

        // No empty, truncated or temporary file under any name.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int stamped = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!files.fileName().startsWith(QLatin1String(".cartofolio-")), qPrintable(path));
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            if (path.contains(QLatin1String("/.cartofolio/")))
                continue;
            if (originals.contains(path)) {
                QCOMPARE(sha256Of(path), originals.value(path));
                continue;
            }
            // A renamed photo is a whole stamped JPEG.
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            ++stamped;
        }
        QCOMPARE(stamped, done);
        QCOMPARE(originals.size() - int(QDir(folder).entryList({"IMG_*.jpg"}).size()), done);

        // The journal and the report are whole, or their failure is said.
        const bool journalCut =
            run.err.contains(QStringLiteral("Error: el diario del proceso está incompleto: "));
        BatchJournal journal;
        QVERIFY(readJournal(run.summary.value("journal").toString(), journal));
        // A line the disk refused is cut off whole, never left half-written.
        QCOMPARE(journal.unreadLines, 0);
        if (run.summary.value("report").isNull())
            QVERIFY2(run.err.contains(QStringLiteral("Error: No se pudo escribir el informe ")),
                     qPrintable(run.err));
        else
            QVERIFY(QFileInfo(run.summary.value("report").toString()).size() > 0);
        if (!recordRoom) {
            QVERIFY(journalCut);
            QVERIFY(run.summary.value("report").isNull());
        }
    }
};

QTEST_GUILESS_MAIN(FullDiskBatchTest)
#include "FullDiskBatchTest.moc"
