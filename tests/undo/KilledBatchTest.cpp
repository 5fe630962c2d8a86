#include "PipelineFixture.h"
#include "TestFiles.h"
#include "TestHeif.h"
#include "TestPhotos.h"

#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournalRecords.h"
#include "photo/FileDigest.h"
#include "undo/BatchUndo.h"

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
#include <memory>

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
qint64 runChild(const QStringList &arguments, int killAfterMs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QStringLiteral(JOURNAL_BATCH_RUNNER), arguments);
    if (!child.waitForStarted())
        return -1;
    if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs))
        child.kill();
    child.waitForFinished(60000);
    return timer.elapsed();
}

enum class Mode
{
    InPlace,
    Output,
    Heic,
};

// An exFAT file system as SD cards have (no nameless files, no links, no
// renameat2), through FUSE on a loop device, unmounted when it goes. Needs
// root, loop devices, /dev/fuse and exfat-fuse with exfatprogs.
class ExfatCard
{
public:
    ExfatCard()
    {
        const QString image = workDir.filePath(QStringLiteral("card.img"));
        mountPoint = workDir.filePath(QStringLiteral("card"));
        QFile file(image);
        if (!workDir.isValid() || !QDir().mkpath(mountPoint) || !file.open(QIODevice::WriteOnly) ||
            !file.resize(48 << 20)) {
            why = QStringLiteral("no room for a card image");
            return;
        }
        file.close();
        if (!run(QStringLiteral("mkfs.exfat"), {image}))
            return;
        QString output;
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &output))
            return;
        device = output.trimmed();
        if (!run(QStringLiteral("mount.exfat-fuse"), {device, mountPoint}))
            return;
        isMounted = true;
    }
    ~ExfatCard()
    {
        if (isMounted)
            run(QStringLiteral("umount"), {mountPoint});
        if (!device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    }
    ExfatCard(const ExfatCard &) = delete;
    ExfatCard &operator=(const ExfatCard &) = delete;

    bool mounted() const { return isMounted; }
    QString reason() const { return why; }
    QString path() const { return mountPoint; }

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        const bool ran = process.waitForStarted(5000) && process.waitForFinished(20000) &&
                         process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        if (!ran && why.isEmpty())
            why = QStringLiteral("cannot make an exFAT card (%1 failed: %2)")
                      .arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed() +
                                        process.errorString());
        return ran;
    }

    QTemporaryDir workDir;
    QString mountPoint;
    QString device;
    bool isMounted = false;
    QString why;
};

} // namespace

Q_DECLARE_METATYPE(Mode)

class KilledBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void killedBatchLeavesATrueJournalAndNoPlaceholder_data();
    void killedBatchLeavesATrueJournalAndNoPlaceholder();
};

void KilledBatchTest::killedBatchLeavesATrueJournalAndNoPlaceholder_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("onCard"); // an exFAT card instead of the temporary folder
    QTest::newRow("in place with backups") << Mode::InPlace << false;
    QTest::newRow("output folder") << Mode::Output << false;
    QTest::newRow("HEIC beside its source") << Mode::Heic << false;
    QTest::newRow("in place on an exFAT card") << Mode::InPlace << true;
}

void KilledBatchTest::killedBatchLeavesATrueJournalAndNoPlaceholder()
{
    QFETCH(Mode, mode);
    QFETCH(bool, onCard);
    if (mode == Mode::Heic && testheif::heifEncoder().isEmpty())
        QSKIP("heif-enc (libheif-examples) is not installed");
    std::unique_ptr<ExfatCard> card;
    if (onCard) {
        card = std::make_unique<ExfatCard>();
        if (!card->mounted())
            QSKIP(qPrintable(card->reason()));
    }
    // Each run's folder: on the card, or a temporary one.
    const auto runFolder = [&card] {
        return card ? std::make_unique<QTemporaryDir>(card->path() + QStringLiteral("/run-XXXXXX"))
                    : std::make_unique<QTemporaryDir>();
    };
    QTemporaryDir templateDir;
    QVERIFY(templateDir.isValid());
    QMap<QString, QByteArray> originals; // name -> SHA-256
    QString heic;
    if (mode == Mode::Heic) {
        const QString jpeg = templateDir.filePath(QStringLiteral("source.jpg"));
        QVERIFY(testphotos::writePhoto(jpeg, QSize(64, 48)));
        QVERIFY(testphotos::writeTags(jpeg, testphotos::gpsTags(-33.45, -70.66)));
        heic = templateDir.filePath(QStringLiteral("source.heic"));
        QString error;
        QVERIFY2(testheif::encodeWithHeifEnc(jpeg, heic, &error), qPrintable(error));
    }
    // Fewer where each photo costs more (HEIF decoding) or the in-place case
    // already covers the claims.
    const int count = onCard ? 10 : (mode == Mode::InPlace ? photoCount : (mode == Mode::Heic ? 10 : 16));
    for (int i = 0; i < count; ++i) {
        const QString name =
            QStringLiteral("p%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(heic.isEmpty() ? "jpg" : "heic");
        const QString path = templateDir.filePath(name);
        if (heic.isEmpty()) {
            // Every photo at one position: the names fight for "(n)" suffixes.
            QVERIFY(testphotos::writePhoto(path, QSize(320, 240), QColor::fromHsv(i * 11 % 360, 200, 200)));
            QVERIFY(testphotos::writeTags(path, testphotos::gpsTags(-33.45, -70.66)));
        } else {
            QVERIFY(QFile::copy(heic, path));
        }
        originals.insert(name, fileDigest(journalDigest(), path));
    }
    const auto freshCopy = [&](QTemporaryDir &dir) {
        if (!QDir(dir.path()).mkdir(QStringLiteral("photos")))
            return false;
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            if (!QFile::copy(templateDir.filePath(it.key()),
                             dir.filePath(QStringLiteral("photos/") + it.key())))
                return false;
        return true;
    };
    const auto argumentsFor = [mode](const QTemporaryDir &dir) {
        QStringList arguments{dir.filePath(QStringLiteral("photos"))};
        if (mode == Mode::Output)
            arguments << dir.filePath(QStringLiteral("out"));
        return arguments;
    };
    // Where the journal is: the folder the batch writes into.
    const auto writtenFolder = [mode](const QTemporaryDir &dir) {
        return dir.filePath(mode == Mode::Output ? QStringLiteral("out") : QStringLiteral("photos"));
    };

    // One whole run tells how long a batch takes here.
    const std::unique_ptr<QTemporaryDir> wholeDir = runFolder();
    QTemporaryDir &whole = *wholeDir;
    QVERIFY(freshCopy(whole));
    const qint64 duration = runChild(argumentsFor(whole), -1);
    QVERIFY(duration > 0);
    BatchJournal complete;
    QVERIFY(readJournal(latestUndoableJournal(writtenFolder(whole)), complete));
    QCOMPARE(complete.entries.size(), count);
    QCOMPARE(complete.unreadLines, 0);
    QVERIFY(QFileInfo::exists(reportPathFor(latestUndoableJournal(writtenFolder(whole)))));

    QRandomGenerator random(20261218);
    const int runs = onCard ? 3 : (mode == Mode::InPlace ? 6 : 4);
    for (int run = 0; run < runs; ++run) {
        const std::unique_ptr<QTemporaryDir> runDir = runFolder();
        QTemporaryDir &dir = *runDir;
        QVERIFY(freshCopy(dir));
        const QString photos = dir.filePath(QStringLiteral("photos"));
        // Starting the program takes part of the time: most kills land
        // while photos are on their way.
        const int killAfter = int(duration / 5 + random.bounded(qint64(duration)));
        runChild(argumentsFor(dir), killAfter);
        const QString context = QStringLiteral("killed after %1 of %2 ms").arg(killAfter).arg(duration);

        // No empty file anywhere. A kill between the two system calls that
        // put a finished replacement in place (its link to a hidden name and
        // the rename over the photo) leaves it under that hidden name: whole,
        // and never under a name taken for a photo; undo removes it.
        // On the card names are claimed through empty placeholders and
        // copies written under hidden names: both may be caught halfway.
        for (const QString &file : everyFile(dir.path())) {
            if (onCard)
                break;
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file + ", " + context));
            if (QFileInfo(file).fileName().startsWith(QLatin1String(".cartofolio-"))) {
                QVERIFY2(QFileInfo(file).fileName().endsWith(QLatin1String(".tmp")), qPrintable(file));
                QVERIFY2(testfiles::fileBytes(file).endsWith("\xff\xd9"), qPrintable(file + ", " + context));
            }
        }

        const QString journalPath = latestUndoableJournal(writtenFolder(dir));
        BatchJournal journal;
        if (!journalPath.isEmpty())
            QVERIFY2(readJournal(journalPath, journal), qPrintable(context));
        // Every file the batch wrote is named by its journal: its own line,
        // or the intent written before it.
        QSet<QString> journaled;
        for (const JournalEntry &entry : std::as_const(journal.entries)) {
            QCOMPARE(entry.sha256Before, originals.value(QFileInfo(entry.sourcePath).fileName()));
            if (!entry.backupPath.isEmpty())
                QVERIFY2(fileDigest(journalDigest(), entry.backupPath) == entry.sha256Before,
                         qPrintable(entry.backupPath + ", " + context));
            if (isJournalIntent(entry)) {
                // The candidate may be another photo's, the one that made
                // this claim try the next name.
                if (!QFileInfo::exists(entry.sourcePath))
                    QVERIFY2(QFileInfo::exists(entry.candidatePath),
                             qPrintable(entry.candidatePath + ", " + context));
                journaled.insert(entry.candidatePath);
                continue;
            }
            if (!entry.finalPath.isEmpty())
                QVERIFY2(fileDigest(journalDigest(), entry.finalPath) == entry.sha256After,
                         qPrintable(entry.finalPath + ", " + context));
            if (mode == Mode::InPlace && entry.finalPath != entry.sourcePath)
                QVERIFY2(!QFileInfo::exists(entry.sourcePath), qPrintable(context));
            journaled.insert(entry.finalPath);
        }
        QSet<QByteArray> originalContents(originals.cbegin(), originals.cend());
        if (mode == Mode::InPlace) {
            // One photo file per original outside the Backup folder; each
            // not in the journal is one never reached or not yet renamed:
            // its content is still an original.
            // (On the card an empty placeholder may stand for a claimed
            // name; the journal names it.)
            QStringList names = filesBelow(photos).filter(QRegularExpression("^[^/]+\\.jpg$"));
            names.removeIf([&](const QString &name) {
                const QString path = QDir(photos).filePath(name);
                return onCard && QFileInfo(path).size() == 0 && journaled.contains(path);
            });
            QCOMPARE(names.size(), count);
            for (const QString &photo : names) {
                const QString path = QDir(photos).filePath(photo);
                QVERIFY2(journaled.contains(path) ||
                             originalContents.contains(fileDigest(journalDigest(), path)),
                         qPrintable(path + ", " + context));
            }
        } else {
            // The sources are never touched, and no file written is unknown
            // to the journal.
            for (auto it = originals.cbegin(); it != originals.cend(); ++it)
                QCOMPARE(fileDigest(journalDigest(), QDir(photos).filePath(it.key())), it.value());
            for (const QString &file : filesBelow(dir.path()))
                if (!originals.contains(QFileInfo(file).fileName()))
                    QVERIFY2(journaled.contains(dir.filePath(file)), qPrintable(file + ", " + context));
        }
        // No original is lost: each is under some name or in the Backup folder.
        QSet<QByteArray> present;
        for (const QString &file : filesBelow(dir.path()))
            present.insert(fileDigest(journalDigest(), dir.filePath(file)));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            QVERIFY2(present.contains(it.value()), qPrintable(it.key() + ", " + context));

        // Undo gives every photo back its original name and content, the
        // interrupted ones included, and leaves nothing the batch wrote.
        if (!journalPath.isEmpty()) {
            const UndoResult result = runUndo(planUndo(journalPath, journal));
            QVERIFY2(result.leftAlone + result.failed == 0,
                     qPrintable(result.lines.join('\n') + ", " + context));
        }
        QStringList expected;
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            QVERIFY2(fileDigest(journalDigest(), QDir(photos).filePath(it.key())) == it.value(),
                     qPrintable(it.key() + ", " + context));
            expected << QStringLiteral("photos/") + it.key();
        }
        // The backups went back to their photos: the Backup folder is empty.
        const QStringList left = filesBelow(dir.path()).filter(QRegularExpression("^photos/|^out/"));
        QVERIFY2(left == expected, qPrintable(left.join('\n') + "\n" + context));
        // Nor any temporary of the batch's, but for the claim of a journal
        // the kill interrupted: no journal names it, and the next batch in
        // that folder removes it once it is stale.
        for (const QString &file : everyFile(dir.path())) {
            if (journalPath.isEmpty() && QFileInfo(file).dir().dirName() == QLatin1String(".cartofolio"))
                continue;
            QVERIFY2(!QFileInfo(file).fileName().startsWith(QLatin1String(".cartofolio-")),
                     qPrintable(file + ", " + context));
        }
    }
}

QTEST_GUILESS_MAIN(KilledBatchTest)
#include "KilledBatchTest.moc"
