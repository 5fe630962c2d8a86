/*
 * Runs whole batches over photos in temporary folders and checks that a photo already stamped is
 * known by the mark in its XMP and left alone. One test puts the mark in through PhotoMetadata and
 * reads it back both with the exiv2 command line tool and with a fresh PhotoMetadata. The others
 * process a folder, then run or plan it again and expect the marked photos to be skipped until
 * reprocessProcessed is set. File hashes taken between the runs tell whether a photo was touched.
 * The exiv2 tool has to be on the PATH, since the XMP checks search its output.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "photo/PhotoMetadata.h"
#include "processing/AppVersion.h"
#include "processing/BatchPlan.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

// Every file below dir by relative path, with its SHA-256; the journal
// folder left out.
QMap<QString, QByteArray> fileHashes(const QString &dir)
{
    QMap<QString, QByteArray> hashes;
    for (const QString &rel : filesBelow(dir))
        hashes.insert(
            rel,
            QCryptographicHash::hash(fileBytes(QDir(dir).filePath(rel)), QCryptographicHash::Sha256).toHex());
    return hashes;
}

// The XMP the exiv2 tool reads from path, one property a line.
QString exiv2Xmp(const QString &path)
{
    // If the tool cannot be started the output is simply empty, so a machine without exiv2 shows
    // up in the callers as a missing property.
    QProcess process;
    process.start(QStringLiteral("exiv2"), {QStringLiteral("-px"), path});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<PhotoStatus> statusesOf(const RecordedBatch &run)
{
    QList<PhotoStatus> statuses;
    for (const PhotoOutcome &outcome : run.outcomes)
        statuses << outcome.status;
    return statuses;
}

} // namespace

class ProcessedMarkTest : public QObject
{
    Q_OBJECT

private slots:
    void markReadBackFromTheSnapshot();
    void secondRunLeavesProcessedPhotosAlone_data();
    void secondRunLeavesProcessedPhotosAlone();
    void dryRunSkipsProcessedPhotos();
};

void ProcessedMarkTest::markReadBackFromTheSnapshot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    QVERIFY(testphotos::writePhoto(path));
    QVERIFY(testphotos::writeTags(path, {{QStringLiteral("Xmp.dc.title"), QStringLiteral("Cerro"), {}}}));
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(path, &error), qPrintable(error));
    QVERIFY(!metadata.isProcessedByUs());

    // A fixed offset of -14400 s, so the text expected below ends in -04:00 whatever the time zone
    // of the machine.
    const QDateTime when(QDate(2024, 5, 1), QTime(10, 30), Qt::OffsetFromUTC, -4 * 3600);
    metadata.addProcessedMark(QStringLiteral("9.8.7"), when);
    QVERIFY(metadata.isProcessedByUs());
    // Until writeInto puts it into these bytes and writeBytes saves them, the mark exists only in
    // memory; exiv2 reads the file, so both steps have to come first.
    QByteArray bytes = fileBytes(path);
    QVERIFY2(metadata.writeInto(bytes, &error), qPrintable(error));
    QVERIFY(writeBytes(path, bytes));

    const QString xmp = exiv2Xmp(path);
    // The tool prints type and count between the key and the value, so the pattern lets anything
    // stand between them.
    QVERIFY2(xmp.contains(QRegularExpression(QStringLiteral("Xmp\\.cartofolio\\.stamped\\s.*True"))),
             qPrintable(xmp));
    QVERIFY2(xmp.contains(QStringLiteral("2024-05-01T10:30:00-04:00")), qPrintable(xmp));
    QVERIFY(xmp.contains(QRegularExpression(QStringLiteral("Xmp\\.cartofolio\\.version\\s.*9\\.8\\.7"))));
    // What the photo held stays beside the mark.
    QVERIFY(xmp.contains(QStringLiteral("Cerro")));

    // A second object, so the answer comes from the file and not from the mark added in memory
    // above.
    PhotoMetadata reread;
    QVERIFY(reread.readFrom(path, &error));
    QVERIFY(reread.isProcessedByUs());
}

void ProcessedMarkTest::secondRunLeavesProcessedPhotosAlone_data()
{
    QTest::addColumn<bool>("subfoldersAndBackups");
    QTest::newRow("in place, renamed") << false;
    QTest::newRow("subfolders with backups") << true;
}

void ProcessedMarkTest::secondRunLeavesProcessedPhotosAlone()
{
    QFETCH(bool, subfoldersAndBackups);
    QTemporaryDir dir;
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("a.jpg"))));
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("b.png"))));
    if (subfoldersAndBackups) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("sub/c.jpg"))));
    }
    ProcessingOptions options = exifOptions();
    // With renaming on, a photo wrongly taken up again could also show as a changed or extra name
    // in the hashes, not just as changed bytes.
    options.renamePhotos = true;
    options.includeSubdirs = subfoldersAndBackups;
    options.makeBackup = subfoldersAndBackups;
    const int photos = subfoldersAndBackups ? 3 : 2;

    const RecordedBatch first = runRecordedBatch(dir.path(), options);
    QCOMPARE(first.summary.done, photos);
    QStringList written;
    // Renaming has changed the names, so they are read back from the disk. What lies under Backup/
    // is left out, or the count would not be that of the stamped photos.
    for (const QString &rel : filesBelow(dir.path()))
        if (!rel.startsWith(QLatin1String("Backup/")))
            written << rel;
    QCOMPARE(written.size(), photos);
    for (const QString &rel : std::as_const(written)) {
        const QString xmp = exiv2Xmp(dir.filePath(rel));
        QVERIFY2(xmp.contains(QStringLiteral("Xmp.cartofolio.stamped")), qPrintable(rel + xmp));
        QVERIFY2(xmp.contains(cartofolioVersion()), qPrintable(xmp));
    }

    // Taken after the first run, so it describes the stamped files, and any backups with them.
    const auto before = fileHashes(dir.path());
    const RecordedBatch second = runRecordedBatch(dir.path(), options);
    // Same names (no "(1)" copies beside them), same bytes.
    QCOMPARE(fileHashes(dir.path()), before);
    QCOMPARE(second.summary.alreadyProcessed, photos);
    QCOMPARE(second.summary.done, 0);
    QCOMPARE(statusesOf(second), QList<PhotoStatus>(photos, PhotoStatus::AlreadyProcessed));
    // The quotes belong to the search: the word has to appear as a whole JSON string exactly once
    // for each photo, and nowhere else in the journal.
    QCOMPARE(second.journal.count("\"alreadyProcessed\""), photos);
    for (const QString &rel : std::as_const(written)) {
        // The log names a photo without its folder, so the relative path is cut down to the file
        // name.
        const QStringList block = blockOf(second.lines, QFileInfo(rel).fileName());
        QVERIFY2(block.contains(QStringLiteral("Foto ya procesada, se omite: ") + QFileInfo(rel).fileName()),
                 qPrintable(block.join(QLatin1Char('\n'))));
    }
    const QStringList summaryLines = second.lines.filter(QStringLiteral("Se procesaron "));
    QCOMPARE(summaryLines.size(), 1);
    QVERIFY2(summaryLines.first().contains(QStringLiteral("%1 ya procesadas omitidas").arg(photos)),
             qPrintable(summaryLines.first()));

    // Asked for, they are stamped again under the names they have, and keep
    // one mark each.
    options.reprocessProcessed = true;
    options.jpegQuality = 70;
    options.jpegQualityChosen = true;
    const RecordedBatch third = runRecordedBatch(dir.path(), options);
    QCOMPARE(third.summary.done, photos);
    QCOMPARE(third.summary.alreadyProcessed, 0);
    const auto after = fileHashes(dir.path());
    for (const QString &rel : std::as_const(written)) {
        // Has to come before the comparison: value() gives an empty array for a missing name,
        // which also differs from the old hash, so a renamed photo would pass.
        QVERIFY(after.contains(rel));
        QVERIFY2(after.value(rel) != before.value(rel), qPrintable(rel));
        QCOMPARE(exiv2Xmp(dir.filePath(rel)).count(QStringLiteral("Xmp.cartofolio.stamped")), 1);
    }
}

void ProcessedMarkTest::dryRunSkipsProcessedPhotos()
{
    QTemporaryDir dir;
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("a.jpg"))));
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("b.jpg"))));
    ProcessingOptions options = exifOptions();
    // One of them processed already.
    QCOMPARE(runRecordedBatch(dir.path(), options).summary.done, 2);
    // Writes b.jpg afresh over the stamped one, which takes its mark away and leaves a.jpg as the
    // only processed photo.
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("b.jpg"))));
    const QStringList paths{dir.filePath(QStringLiteral("a.jpg")), dir.filePath(QStringLiteral("b.jpg"))};

    const QList<PhotoPlan> plans = planBatch(options, dir.path(), paths, LogCallback());
    QCOMPARE(plans.size(), 2);
    QCOMPARE(plans[0].status, PhotoStatus::AlreadyProcessed);
    QCOMPARE(plans[0].reason, QStringLiteral("Foto ya procesada, se omite: a.jpg"));
    // A skipped photo gets no destination, so nobody can take the plan for a write.
    QVERIFY(plans[0].plannedPath.isEmpty());
    QCOMPARE(plans[1].status, PhotoStatus::Done);
    QCOMPARE(planSummary(plans).alreadyProcessed, 1);

    options.reprocessProcessed = true;
    // Still the same marked a.jpg, as planning wrote nothing to it; only the flag turns
    // AlreadyProcessed into Done.
    QCOMPARE(planBatch(options, dir.path(), paths, LogCallback())[0].status, PhotoStatus::Done);
}

// Starts a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(ProcessedMarkTest)
#include "ProcessedMarkTest.moc"
