#include "PipelineFixture.h"
#include "TestFiles.h"
#include "TestPhotos.h"

#include "undo/BatchUndo.h"
#include "photo/FileDigest.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

constexpr int photoCount = 30;

// Every file below dir, hidden ones and journals included.
QStringList everyFile(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Runs the batch in a child and kills it after killAfterMs (never when
// negative). Returns how long it ran.
qint64 runChild(const QString &folder, int killAfterMs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QStringLiteral(JOURNAL_BATCH_RUNNER), {folder});
    if (!child.waitForStarted())
        return -1;
    if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs))
        child.kill();
    child.waitForFinished(60000);
    return timer.elapsed();
}

} // namespace

class KilledBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void killedBatchLeavesATrueJournalAndNoPlaceholder();
};

void KilledBatchTest::killedBatchLeavesATrueJournalAndNoPlaceholder()
{
    QTemporaryDir templateDir;
    QVERIFY(templateDir.isValid());
    QMap<QString, QByteArray> originals; // name -> SHA-256
    for (int i = 0; i < photoCount; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        const QString path = templateDir.filePath(name);
        // Every photo at one position: the names fight for "(n)" suffixes.
        QVERIFY(testphotos::writePhoto(path, QSize(320, 240), QColor::fromHsv(i * 15, 200, 200)));
        QVERIFY(testphotos::writeTags(path, testphotos::gpsTags(-33.45, -70.66)));
        originals.insert(name, fileSha256(path));
    }
    const auto freshCopy = [&](QTemporaryDir &dir) {
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            if (!QFile::copy(templateDir.filePath(it.key()), dir.filePath(it.key())))
                return false;
        return true;
    };

    // One whole run tells how long a batch takes here.
    QTemporaryDir whole;
    QVERIFY(freshCopy(whole));
    const qint64 duration = runChild(whole.path(), -1);
    QVERIFY(duration > 0);
    BatchJournal complete;
    QVERIFY(readJournal(latestUndoableJournal(whole.path()), complete));
    QCOMPARE(complete.entries.size(), photoCount);
    QCOMPARE(complete.unreadLines, 0);
    QVERIFY(QFileInfo::exists(reportPathFor(latestUndoableJournal(whole.path()))));

    QRandomGenerator random(20261218);
    for (int run = 0; run < 6; ++run) {
        QTemporaryDir dir;
        QVERIFY(freshCopy(dir));
        // Starting the program takes part of the time: most kills land
        // while photos are on their way.
        const int killAfter = int(duration / 5 + random.bounded(qint64(duration)));
        runChild(dir.path(), killAfter);
        const QString context = QStringLiteral("killed after %1 of %2 ms").arg(killAfter).arg(duration);

        // No empty file anywhere. A kill between the two system calls that
        // put a finished replacement in place (its link to a hidden name and
        // the rename over the photo) leaves it under that hidden name: whole,
        // and never under a name taken for a photo.
        for (const QString &file : everyFile(dir.path())) {
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file + ", " + context));
            if (QFileInfo(file).fileName().startsWith(QLatin1String(".cartofolio-"))) {
                QVERIFY2(QFileInfo(file).fileName().endsWith(QLatin1String(".tmp")), qPrintable(file));
                QVERIFY2(testfiles::fileBytes(file).endsWith("\xff\xd9"), qPrintable(file + ", " + context));
            }
        }

        const QString journalPath = latestUndoableJournal(dir.path());
        BatchJournal journal;
        if (!journalPath.isEmpty())
            QVERIFY2(readJournal(journalPath, journal), qPrintable(context));
        // What the journal says is what is on disk. A photo the batch was
        // renaming has only the line written before the rename: it is under
        // its original name or the one it was claiming.
        QSet<QString> journaled;
        for (const JournalEntry &entry : std::as_const(journal.entries)) {
            QVERIFY2(fileSha256(entry.backupPath) == entry.sha256Before,
                     qPrintable(entry.backupPath + ", " + context));
            QCOMPARE(entry.sha256Before, originals.value(QFileInfo(entry.sourcePath).fileName()));
            if (entry.status == journalstatus::renaming) {
                // The candidate may be another photo's, the one that made
                // this rename try the next name.
                if (!QFileInfo::exists(entry.sourcePath)) {
                    QVERIFY2(QFileInfo::exists(entry.candidatePath),
                             qPrintable(entry.candidatePath + ", " + context));
                    journaled.insert(entry.candidatePath);
                }
                continue;
            }
            QVERIFY2(fileSha256(entry.finalPath) == entry.sha256After,
                     qPrintable(entry.finalPath + ", " + context));
            if (entry.finalPath != entry.sourcePath)
                QVERIFY2(!QFileInfo::exists(entry.sourcePath), qPrintable(context));
            journaled.insert(entry.finalPath);
        }
        // One photo file per original outside the Backup folder; each not in
        // the journal is one never reached or not yet renamed: its content
        // is still an original.
        const QStringList photos = filesBelow(dir.path()).filter(QRegularExpression("^[^/]+\\.jpg$"));
        QCOMPARE(photos.size(), photoCount);
        QSet<QByteArray> originalContents(originals.cbegin(), originals.cend());
        for (const QString &photo : photos) {
            const QString path = dir.filePath(photo);
            QVERIFY2(journaled.contains(path) || originalContents.contains(fileSha256(path)),
                     qPrintable(path + ", " + context));
        }
        // No original is lost: each is under some name or in the Backup folder.
        QSet<QByteArray> present;
        for (const QString &file : filesBelow(dir.path()))
            present.insert(fileSha256(dir.filePath(file)));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            QVERIFY2(present.contains(it.value()), qPrintable(it.key() + ", " + context));

        // Undo gives every photo back its original name and content, the
        // interrupted ones included, and leaves no stamped file behind.
        if (!journalPath.isEmpty()) {
            const UndoResult result = runUndo(planUndo(journalPath, journal));
            QCOMPARE(result.leftAlone + result.failed, 0);
        }
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            QVERIFY2(fileSha256(dir.filePath(it.key())) == it.value(), qPrintable(it.key() + ", " + context));
        QCOMPARE(filesBelow(dir.path()).filter(QRegularExpression("^[^/]+\\.jpg$")).size(), photoCount);
    }
}

QTEST_GUILESS_MAIN(KilledBatchTest)
#include "KilledBatchTest.moc"
