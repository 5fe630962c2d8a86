/*
 * Checks that undoing a photo batch puts a folder back as it was, and that undo leaves alone what
 * it can't match to the journal. Some tests run a real batch over generated photos and read the
 * journal it leaves; others compose a journal by hand for a batch that was killed or a journal
 * that was tampered with. Either way the journal and its path go to planUndo, whose steps are
 * checked, and then to runUndo, whose counts, messages and effect on disk are compared with a
 * record taken beforehand. Each test works in temporary folders of its own.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "TestFiles.h"

#include "journal/BatchReport.h"
#include "journal/JournalJson.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "photo/FileDigest.h"
#include "processing/AppVersion.h"
#include "undo/BatchUndo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

using Snapshot = QMap<QString, QByteArray>;

// As a batch's journal holds it.
QByteArray journalFileDigest(const QString &path)
{
    // Uses the algorithm new journals are written with, so the result compares directly with an
    // entry's sha256Before and sha256After. Those two fields hold whatever digest the header
    // names, not necessarily SHA-256.
    return fileDigest(journalDigest(), path);
}

// Every file below dir (journals left out) with its digest.
Snapshot snapshot(const QString &dir)
{
    // Keys are relative to dir: the same photo is "sub/c.jpg" in a snapshot of its batch folder
    // and "photos/sub/c.jpg" in one of the folder above. Folders get no key, so a test that cares
    // about an empty folder left behind has to look for it separately.
    Snapshot files;
    for (const QString &file : filesBelow(dir))
        files.insert(file, journalFileDigest(QDir(dir).filePath(file)));
    return files;
}

// Three photos with GPS, one in a subfolder.
bool writePhotos(const QString &folder)
{
    // mkpath makes the missing parents as well, so folder itself need not exist yet;
    // outputFolderIsAsBefore relies on that.
    const QDir dir(folder);
    if (!dir.mkpath("sub"))
        return false;
    const struct
    {
        const char *name;
        double lat;
        double lon;
    } photos[] = {{"a.jpg", -33.45, -70.66}, {"b.jpg", -33.46, -70.67}, {"sub/c.jpg", -33.47, -70.68}};
    // The first failure ends the loop and leaves the photos written so far; callers wrap the call
    // in QVERIFY, so the test stops there.
    for (const auto &photo : photos) {
        const QString path = dir.filePath(photo.name);
        if (!testphotos::writePhoto(path) || !testphotos::writeTags(path, testphotos::cameraTags()) ||
            !testphotos::writeTags(path, testphotos::gpsTags(photo.lat, photo.lon)))
            return false;
    }
    return true;
}

// Options for a batch that rewrites the photos where they are. includeSubdirs is needed for
// "sub/c.jpg" to be processed at all, and drawData is on whatever the arguments, as the tests
// expect each photo's bytes to change. A test that wants an output folder sets useOutputDir and
// outputDir on the result.
ProcessingOptions inPlaceOptions(bool backups, bool rename)
{
    ProcessingOptions options = exifOptions();
    options.includeSubdirs = true;
    options.makeBackup = backups;
    options.renamePhotos = rename;
    options.drawData = true;
    return options;
}

// Reads the newest journal below base that can still be undone and hands its path out through
// path, which may be null. What readJournal returns is not passed on, so a caller has to check the
// path or the number of entries before it relies on the journal.
BatchJournal latestJournal(const QString &base, QString *path = nullptr)
{
    BatchJournal journal;
    const QString found = latestUndoableJournal(base);
    if (path)
        *path = found;
    readJournal(found, journal);
    return journal;
}

} // namespace

// Qt Test calls each private slot as a test, except that a slot ending in "_data" fills the table
// for the slot it is named after. That test then runs once per row and fetches its columns by
// name, so a column name and its QFETCH variable must stay the same.
class BatchUndoTest : public QObject
{
    Q_OBJECT

private slots:
    void inPlaceComesBack_data();
    void inPlaceComesBack();
    void outputFolderIsAsBefore();
    void laterChangesAreLeftAloneAndReported();
    void photosLeftAsTheyWereAreOnRecord();
    void onlyTheBatchsFolderIsTouched_data();
    void onlyTheBatchsFolderIsTouched();
    void interruptedRenameGetsItsNameBack_data();
    void interruptedRenameGetsItsNameBack();
    void anEndedPhotoReplacesItsIntent();
    void anIntentRemovesNothingFromAnOutputFolder();
    void interruptedCreationIsRemoved_data();
    void interruptedCreationIsRemoved();
    void renameKilledOnAFatCardLeavesNothing();
    void plantedJournalNeverReachesThroughALink_data();
    void plantedJournalNeverReachesThroughALink();
    void backupSwappedForALinkIsLeftAlone();
    void countsAgreeInNumber_data();
    void countsAgreeInNumber();
    void journalsUndoWithTheirOwnDigest_data();
    void journalsUndoWithTheirOwnDigest();
};

void BatchUndoTest::inPlaceComesBack_data()
{
    QTest::addColumn<bool>("backups");
    QTest::addColumn<bool>("rename");
    // With backups every photo comes back byte for byte.
    QTest::newRow("backups, renamed") << true << true;
    // The fourth pair, no backups and names kept, has no row: such a batch leaves neither old
    // content nor an old name for undo to bring back.
    QTest::newRow("backups, names kept") << true << false;
    // Without them only the names can come back.
    QTest::newRow("no backups, renamed") << false << true;
}

// Follows one batch through everything that has to agree about it: the journal, the report, the
// plan, the files after undo and the journal that undo writes about itself.
void BatchUndoTest::inPlaceComesBack()
{
    QFETCH(bool, backups);
    QFETCH(bool, rename);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writePhotos(dir.path()));
    // Taken before the batch, as these digests are the reference twice: for each entry's
    // sha256Before and for the folder after undo.
    const Snapshot before = snapshot(dir.path());

    const QStringList lines = runBatch(dir.path(), inPlaceOptions(backups, rename));
    QString journalPath;
    const BatchJournal journal = latestJournal(dir.path(), &journalPath);
    QVERIFY2(!journalPath.isEmpty(), qPrintable(lines.join('\n')));
    // The journal's place is part of its meaning: undo works only below the folder that holds this
    // ".cartofolio", as onlyTheBatchsFolderIsTouched shows.
    QCOMPARE(QFileInfo(journalPath).dir().dirName(), QStringLiteral(".cartofolio"));
    QVERIFY(lines.contains(QStringLiteral("Informe del proceso: ") + reportPathFor(journalPath)));
    QCOMPARE(journal.header.mode, journalmode::inPlace);
    QCOMPARE(journal.header.backups, backups);
    QCOMPARE(journal.header.appVersion, cartofolioVersion());
    QCOMPARE(journal.header.options.value("makeBackup").toBool(), backups);
    QCOMPARE(journal.header.options.value("renamePhotos").toBool(), rename);
    QCOMPARE(journal.header.options.value("drawData").toBool(), true);
    QCOMPARE(journal.entries.size(), 3);
    for (const JournalEntry &entry : journal.entries) {
        QCOMPARE(entry.status, journalstatus::done);
        // The journal holds full paths and the snapshot relative ones. A path that led to no key
        // would give an empty digest and fail here.
        QCOMPARE(entry.sha256Before, before.value(QDir(dir.path()).relativeFilePath(entry.sourcePath)));
        QCOMPARE(journalFileDigest(entry.finalPath), entry.sha256After);
        QVERIFY(entry.sha256After != entry.sha256Before);
        if (backups)
            QCOMPARE(journalFileDigest(entry.backupPath), entry.sha256Before);
        else
            QVERIFY(entry.backupPath.isEmpty());
        // A renamed photo frees its old name, so the source path exists exactly when names are
        // kept.
        QCOMPARE(QFileInfo::exists(entry.sourcePath), !rename);
        QVERIFY(entry.hasPosition);
        // The three latitudes are -33.45, -33.46 and -33.47, at most 0.01 from the middle one, so
        // a bound of 0.02 fits them all and leaves room for the rounding of EXIF coordinates.
        QVERIFY(qAbs(entry.position.latitude + 33.46) < 0.02);
        QCOMPARE(entry.positionSource, positionsource::exif);
    }
    // The report names what is on disk.
    const QStringList rows =
        QString::fromUtf8(fileBytes(reportPathFor(journalPath))).split(QStringLiteral("\r\n"));
    // Three of the five pieces are the photos' rows, which the loop below finds by their final
    // names. A photo reported twice or a stray row would change this count.
    QCOMPARE(rows.size(), 5);
    for (const JournalEntry &entry : journal.entries) {
        const QString name = QDir(dir.path()).relativeFilePath(entry.finalPath);
        QVERIFY(QFileInfo::exists(dir.filePath(name)));
        QCOMPARE(rows.filter(name + QStringLiteral(";procesada;")).size(), 1);
    }

    const UndoPlan plan = planUndo(journalPath, journal);
    // Content can come back only from backups. Without them the plan must say so in its summary,
    // before anything is run.
    QCOMPARE(plan.canRestoreContent, backups);
    QCOMPARE(plan.summary.contains(QStringLiteral("no pueden restaurarse")), !backups);
    // One action per photo is enough even when it was both stamped and renamed: RestoreFromBackup
    // brings back the content under the original name. So with backups all three count as restored
    // and none as renamed back.
    const UndoAction action = backups ? UndoAction::RestoreFromBackup : UndoAction::RenameBack;
    for (const UndoStep &step : plan.steps)
        QVERIFY2(step.action == action, qPrintable(step.description));
    const UndoResult result = runUndo(plan);
    QCOMPARE(backups ? result.restored : result.renamedBack, 3);
    QCOMPARE(result.leftAlone + result.failed, 0);

    if (backups) {
        // Equal snapshots mean the same names and the same bytes, and also that no backup file
        // remains, since each would add a key. Without backups only the keys can match: the photos
        // have their old names but still hold what the batch wrote, hence the check against
        // sha256After.
        QCOMPARE(snapshot(dir.path()), before);
    } else {
        QCOMPARE(snapshot(dir.path()).keys(), before.keys());
        for (const JournalEntry &entry : journal.entries)
            QCOMPARE(journalFileDigest(entry.sourcePath), entry.sha256After);
    }
    // Snapshots don't show folders, so the emptied Backup is looked for by itself.
    QVERIFY(!QFileInfo::exists(dir.filePath("Backup")));
    // A batch that has been undone is not offered again, and neither is the journal of the undo,
    // although it lies there as a journal too.
    QVERIFY(latestUndoableJournal(dir.path()).isEmpty());
    BatchJournal undoJournal;
    QVERIFY(readJournal(result.undoJournalPath, undoJournal));
    QCOMPARE(undoJournal.header.mode, journalmode::undo);
    // undoes holds the bare file name of the batch's journal, not its path.
    QCOMPARE(undoJournal.header.undoes, QFileInfo(journalPath).fileName());
    QCOMPARE(undoJournal.entries.size(), 3);
    for (const JournalEntry &entry : undoJournal.entries)
        QCOMPARE(entry.status, backups ? journalstatus::restored : journalstatus::renamedBack);
}

// Runs a batch into an output folder that already has a file in it. Undo has to remove what the
// batch wrote and the subfolder it made, and nothing else.
void BatchUndoTest::outputFolderIsAsBefore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photos = dir.filePath("photos");
    const QString out = dir.filePath("out");
    QVERIFY(writePhotos(photos));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(writeBytes(out + "/keep.txt", "not the batch's"));
    const Snapshot before = snapshot(dir.path());

    // No backups are asked for: the sources stay as they are in this mode, so undo only has to
    // remove the copies.
    ProcessingOptions options = inPlaceOptions(false, true);
    options.useOutputDir = true;
    options.outputDir = out;
    runBatch(photos, options);
    QString journalPath;
    // In this mode the journal is looked for below the output folder, not beside the photos.
    const BatchJournal journal = latestJournal(out, &journalPath);
    QCOMPARE(journal.header.mode, journalmode::outputFolder);
    QCOMPARE(journal.entries.size(), 3);
    // Three results and keep.txt; journals are not counted.
    QCOMPARE(filesBelow(out).size(), 4);
    // The sources are never touched in this mode.
    const Snapshot sources = snapshot(photos);
    // The sources' keys lack the prefix of the wider snapshot: "a.jpg" here is "photos/a.jpg" in
    // before. A source that had vanished would escape this loop, but not the full comparison after
    // undo.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        QCOMPARE(it.value(), before.value("photos/" + it.key()));

    const UndoResult result = runUndo(planUndo(journalPath, journal));
    QCOMPARE(result.removed, 3);
    QCOMPARE(snapshot(dir.path()), before);
    // The batch made "sub" for the third photo, so it goes once it is empty. The listing below
    // includes hidden entries, which is how it can show that ".cartofolio" stays with its
    // journals.
    QVERIFY(!QFileInfo::exists(out + "/sub"));
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({".cartofolio", "keep.txt"}));
}

// Disturbs two photos of three in different ways, so that a single undo has to restore one and
// refuse the others. A refusal must not stop the rest, and it must keep the refused photo's
// backup, which is still the only copy of its original.
void BatchUndoTest::laterChangesAreLeftAloneAndReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writePhotos(dir.path()));
    const Snapshot before = snapshot(dir.path());
    runBatch(dir.path(), inPlaceOptions(true, true));
    QString journalPath;
    const BatchJournal journal = latestJournal(dir.path(), &journalPath);
    QCOMPARE(journal.entries.size(), 3);

    // One photo edited after the batch, one original name taken again.
    QMap<QString, JournalEntry> byName;
    // Keyed by the original name without its folder, so "sub/c.jpg" is found as "c.jpg". That
    // works because the three names differ.
    for (const JournalEntry &entry : journal.entries)
        byName.insert(QFileInfo(entry.sourcePath).fileName(), entry);
    const JournalEntry edited = byName.value("a.jpg");
    const JournalEntry taken = byName.value("b.jpg");
    const JournalEntry clean = byName.value("c.jpg");
    // Any added byte makes the file's digest differ from sha256After, which is how undo can tell
    // that it is no longer the batch's own result.
    QByteArray editedBytes = fileBytes(edited.finalPath) + "edited";
    QVERIFY(writeBytes(edited.finalPath, editedBytes));
    // The batch renamed b.jpg, so its old name was free to be taken by a new file. Going back
    // would overwrite that file.
    QVERIFY(writeBytes(taken.sourcePath, "a new photo under the old name"));

    const UndoPlan plan = planUndo(journalPath, journal);
    int leftAlone = 0;
    // The comparison adds 1 when true and 0 when false.
    for (const UndoStep &step : plan.steps)
        leftAlone += step.action == UndoAction::LeaveAlone;
    // Both conflicts are known when planning, so the summary can announce them before undo runs.
    QCOMPARE(leftAlone, 2);
    QVERIFY(plan.summary.contains(QStringLiteral("2 fotos no se tocarán")));

    const UndoResult result = runUndo(plan);
    QCOMPARE(result.restored, 1);
    QCOMPARE(result.leftAlone, 2);
    QVERIFY2(result.lines.contains(QStringLiteral("No se toca a.jpg: ha cambiado después del proceso")),
             qPrintable(result.lines.join('\n')));
    QVERIFY(result.lines.contains(QStringLiteral("No se toca b.jpg: el nombre original b.jpg está ocupado")));

    // For both refused photos everything stays in place: the edited or stamped file, its backup
    // and the newcomer under the old name.
    QCOMPARE(fileBytes(edited.finalPath), editedBytes);
    QCOMPARE(journalFileDigest(edited.backupPath), edited.sha256Before);
    QCOMPARE(fileBytes(taken.sourcePath), QByteArray("a new photo under the old name"));
    QCOMPARE(journalFileDigest(taken.finalPath), taken.sha256After);
    QCOMPARE(journalFileDigest(taken.backupPath), taken.sha256Before);
    QCOMPARE(journalFileDigest(clean.sourcePath), before.value("sub/c.jpg"));
    QVERIFY(!QFileInfo::exists(clean.finalPath));
    QVERIFY(!QFileInfo::exists(clean.backupPath));
    // Its Backup subfolder is empty now and goes; the one still holding
    // backups stays.
    QVERIFY(!QFileInfo::exists(dir.filePath("Backup/sub")));
    QVERIFY(QFileInfo::exists(dir.filePath("Backup")));

    BatchJournal undoJournal;
    QVERIFY(readJournal(result.undoJournalPath, undoJournal));
    QStringList statuses;
    for (const JournalEntry &entry : undoJournal.entries)
        statuses << entry.status;
    // The order of the entries is not under test, so they are sorted; the expected list has to be
    // written in sorted order too.
    statuses.sort();
    QCOMPARE(statuses,
             QStringList({journalstatus::leftAlone, journalstatus::leftAlone, journalstatus::restored}));
}

// Mixes a good photo with two the batch can't finish, one without a position and one cut short.
// Both still get an entry, whose final path and digest equal the original ones, so undo finds
// nothing to do for them.
void BatchUndoTest::photosLeftAsTheyWereAreOnRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath("a.jpg");
    QVERIFY(testphotos::writePhoto(good));
    QVERIFY(testphotos::writeTags(good, testphotos::gpsTags(-33.45, -70.66)));
    QVERIFY(testphotos::writePhoto(dir.filePath("b.jpg")));
    // whole.jpg exists only to be cut: c.jpg gets the first half of its bytes. It is removed
    // before the snapshot and the batch, so just three photos are processed.
    QVERIFY(testphotos::writePhoto(dir.filePath("whole.jpg"), QSize(200, 150)));
    QVERIFY(testphotos::writeTags(dir.filePath("whole.jpg"), testphotos::gpsTags(-33.46, -70.67)));
    const QByteArray whole = fileBytes(dir.filePath("whole.jpg"));
    QVERIFY(writeBytes(dir.filePath("c.jpg"), whole.left(whole.size() / 2)));
    QVERIFY(QFile::remove(dir.filePath("whole.jpg")));
    const Snapshot before = snapshot(dir.path());

    runBatch(dir.path(), inPlaceOptions(true, true));
    QString journalPath;
    const BatchJournal journal = latestJournal(dir.path(), &journalPath);
    QCOMPARE(journal.entries.size(), 3);
    QMap<QString, JournalEntry> byName;
    for (const JournalEntry &entry : journal.entries)
        byName.insert(QFileInfo(entry.sourcePath).fileName(), entry);
    QCOMPARE(byName.value("a.jpg").status, journalstatus::done);
    // Only b.jpg's status is pinned down, further on. For c.jpg it is enough that it isn't done
    // and that a message gives the reason.
    for (const QString &name : {QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}) {
        const JournalEntry entry = byName.value(name);
        QVERIFY2(entry.status != journalstatus::done, qPrintable(name));
        QVERIFY2(!entry.message.isEmpty(), qPrintable(name));
        // Left as it was, and the journal says so.
        QCOMPARE(entry.finalPath, entry.sourcePath);
        QCOMPARE(entry.sha256After, entry.sha256Before);
        QCOMPARE(journalFileDigest(entry.sourcePath), before.value(name));
    }
    QCOMPARE(byName.value("b.jpg").status, journalstatus::noPosition);
    QVERIFY(!byName.value("b.jpg").hasPosition);
    const QString report = QString::fromUtf8(fileBytes(reportPathFor(journalPath)));
    // The leading line end ties the match to the start of a row. The name appears twice, as
    // original and as final name, because the photo was not renamed.
    QVERIFY(report.contains(QStringLiteral("\r\nb.jpg;b.jpg;sin posición;")));

    const UndoResult result = runUndo(planUndo(journalPath, journal));
    // Photos the batch never changed don't count as left alone; that number is for those undo had
    // to refuse.
    QCOMPARE(result.leftAlone + result.failed, 0);
    QCOMPARE(snapshot(dir.path()), before);
    QVERIFY(!QFileInfo::exists(dir.filePath("Backup")));
}

// Spanish wording for the counts. Only 1 takes the singular, and 0 goes with the plural. Eleven
// ends in the digit 1 but is plural, so a rule that looked at the last digit would fail on that
// row. "sin tocar" and "con su nombre original" don't change with the number.
void BatchUndoTest::countsAgreeInNumber_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("leftAlone");
    QTest::addColumn<QString>("tally");
    QTest::addColumn<QString>("interrupted");
    QTest::newRow("zero") << 0 << "0 fotos no se tocarán; se indica el motivo."
                          << "Deshacer finalizado: 0 restauradas, 0 con su nombre original, 0 archivos "
                             "eliminados, 0 sin tocar, 0 errores."
                          << "0 fotos interrumpidas al renombrarse: recuperaron su nombre original.";
    QTest::newRow("one") << 1 << "1 foto no se tocará; se indica el motivo."
                         << "Deshacer finalizado: 1 restaurada, 1 con su nombre original, 1 archivo "
                            "eliminado, 1 sin tocar, 1 error."
                         << "1 foto interrumpida al renombrarse: recuperó su nombre original.";
    QTest::newRow("two") << 2 << "2 fotos no se tocarán; se indica el motivo."
                         << "Deshacer finalizado: 2 restauradas, 2 con su nombre original, 2 archivos "
                            "eliminados, 2 sin tocar, 2 errores."
                         << "2 fotos interrumpidas al renombrarse: recuperaron su nombre original.";
    QTest::newRow("eleven") << 11 << "11 fotos no se tocarán; se indica el motivo."
                            << "Deshacer finalizado: 11 restauradas, 11 con su nombre original, 11 archivos "
                               "eliminados, 11 sin tocar, 11 errores."
                            << "11 fotos interrumpidas al renombrarse: recuperaron su nombre original.";
}

void BatchUndoTest::countsAgreeInNumber()
{
    QFETCH(int, count);
    QFETCH(QString, leftAlone);
    QFETCH(QString, tally);
    QFETCH(QString, interrupted);
    UndoResult result;
    // One number in all five counters, so a single tally line checks the agreement of each of its
    // parts.
    result.restored = result.renamedBack = result.removed = result.leftAlone = result.failed = count;
    QCOMPARE(leftAloneSentence(count), leftAlone);
    QCOMPARE(undoTallyLine(result), tally);
    QCOMPARE(interruptedSentence(count), interrupted);
}

// Supplies main(). It needs only the class declaration, so the tests defined after it run as well.
QTEST_MAIN(BatchUndoTest)
void BatchUndoTest::onlyTheBatchsFolderIsTouched_data()
{
    QTest::addColumn<bool>("fileInside");    // the written file lies in the output folder
    QTest::addColumn<bool>("journalInside"); // the journal lies in its ".cartofolio"
    QTest::addColumn<bool>("removed");
    // Undo removes the file only when both conditions hold; each of the other two rows breaks one
    // of them.
    QTest::newRow("as a batch writes it") << true << true << true;
    QTest::newRow("a file elsewhere") << false << true << false;
    QTest::newRow("a journal away from its folder") << true << false << false;
}

// Builds a journal by hand and varies only where the written file and the journal lie. The entry
// is otherwise convincing, so a refusal can come only from the places.
void BatchUndoTest::onlyTheBatchsFolderIsTouched()
{
    // A journal is outside input: one edited or sent by someone else may name
    // any file with its right digest. Undo removes only files below the
    // folder whose ".cartofolio" holds the journal.
    QFETCH(bool, fileInside);
    QFETCH(bool, journalInside);
    QFETCH(bool, removed);
    QTemporaryDir output;
    QTemporaryDir elsewhere;
    const QString written = (fileInside ? output : elsewhere).filePath(QStringLiteral("19H 1 2.jpg"));
    QVERIFY(testphotos::writePhoto(written));
    // This folder lies outside the output folder in every row. It is empty and listed as created
    // by the batch, yet it must survive even when the written file is rightly removed.
    const QString createdFolder = elsewhere.filePath(QStringLiteral("vacía"));
    QVERIFY(QDir().mkpath(createdFolder));

    BatchJournal journal;
    journal.header.mode = journalmode::outputFolder;
    journal.header.folder = elsewhere.path();
    journal.header.outputDir = output.path();
    JournalEntry entry;
    entry.sourcePath = elsewhere.filePath(QStringLiteral("a.jpg"));
    entry.finalPath = written;
    // The true digest of the file: a mismatch would be a reason of its own to leave it alone and
    // would hide what is tested.
    entry.sha256After = fileSha256(written);
    entry.status = journalstatus::done;
    entry.createdFolders = {createdFolder};
    journal.entries = {entry};
    // Only the location of this path matters. The journal is handed to planUndo in memory and the
    // test never writes it there; just its folder is made.
    const QString journalPath = QDir(journalInside ? journalFolder(output.path()) : elsewhere.path())
                                    .filePath(QStringLiteral("lote-2026-12-18T10-00-00.jsonl"));
    QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));

    const UndoPlan plan = planUndo(journalPath, journal);
    QCOMPARE(plan.steps.size(), 1);
    QCOMPARE(plan.steps[0].action, removed ? UndoAction::RemoveWritten : UndoAction::LeaveAlone);
    runUndo(plan);
    QCOMPARE(QFileInfo::exists(written), !removed);
    QVERIFY(QFileInfo::exists(createdFolder));
}

// The rows go through the points where a kill can fall: before the rename, after it, and after the
// new content was written. Each is crossed with the state of the backup where that makes a
// difference.
void BatchUndoTest::interruptedRenameGetsItsNameBack_data()
{
    QTest::addColumn<bool>("renamed");   // the photo had taken the candidate name
    QTest::addColumn<bool>("stamped");   // and was already written there
    QTest::addColumn<QString>("backup"); // "none", "original", "changed"
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("originalContent"); // what the original name holds after undo
    QTest::newRow("renamed, backup") << true << false << "original" << int(UndoAction::RestoreFromBackup)
                                     << true;
    QTest::newRow("stamped, backup") << true << true << "original" << int(UndoAction::RestoreFromBackup)
                                     << true;
    // A backup that no longer matches sha256Before is not used. The photo then gets its name back
    // but keeps the stamped content.
    QTest::newRow("stamped, backup changed")
        << true << true << "changed" << int(UndoAction::RenameBack) << false;
    // Nothing had been written yet when this batch stopped, so going back to the old name is
    // enough to have the original again, even without a backup.
    QTest::newRow("renamed, no backup") << true << false << "none" << int(UndoAction::RenameBack) << true;
    QTest::newRow("stamped, no backup") << true << true << "none" << int(UndoAction::RenameBack) << false;
    // The photo never left its name, so there is nothing to undo.
    QTest::newRow("not renamed yet") << false << false << "original" << int(UndoAction::Nothing) << true;
}

// Writes the journal with the real JournalWriter and reads it back, because part of what is tested
// is which of several lines about one photo counts.
void BatchUndoTest::interruptedRenameGetsItsNameBack()
{
    // A batch killed while renaming a photo leaves only the line written
    // before the rename: the photo is under its original name or the one it
    // was claiming, and undo finds it either way.
    QFETCH(bool, renamed);
    QFETCH(bool, stamped);
    QFETCH(QString, backup);
    QFETCH(int, action);
    QFETCH(bool, originalContent);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.jpg"));
    // The batch tried this name first, found it taken and went on to the candidate with "(1)".
    const QString first = dir.filePath(QStringLiteral("19H 1 2.jpg"));
    const QString candidate = dir.filePath(QStringLiteral("19H 1 2 (1).jpg"));
    const QString backupPath = dir.filePath(QStringLiteral("Backup/a_backup.jpg"));
    QVERIFY(testphotos::writePhoto(source));
    const QByteArray original = fileSha256(source);
    // Another photo holds the first name: the rename went on to the next.
    QVERIFY(writeBytes(first, "another photo"));
    if (backup != QLatin1String("none")) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Backup")));
        QVERIFY(QFile::copy(source, backupPath));
        if (backup == QLatin1String("changed"))
            QVERIFY(writeBytes(backupPath, "edited later"));
    }

    JournalHeader header;
    header.mode = journalmode::inPlace;
    header.folder = dir.path();
    header.backups = backup != QLatin1String("none");
    header.startTime = QDateTime(QDate(2026, 12, 18), QTime(10, 0));
    JournalWriter writer;
    QVERIFY(writer.create(journalFolder(dir.path()), QStringLiteral("lote"), header));
    JournalEntry intent;
    intent.sourcePath = source;
    intent.sha256Before = original;
    intent.backupPath = backup == QLatin1String("none") ? QString() : backupPath;
    intent.status = journalstatus::renaming;
    // Two intents for the same source, one for each name tried. The reader keeps the last, so the
    // three lines in the file, with the one for b.jpg, become two entries.
    for (const QString &name : {first, candidate}) {
        intent.candidatePath = name;
        QVERIFY(writer.append(intent));
    }
    // Another photo of the batch that ended under the first name.
    JournalEntry other;
    // b.jpg is never created, so its name is free and undo can move the file at first back to it.
    // If undo followed the stale first intent instead, it would take this file for a.jpg.
    other.sourcePath = dir.filePath(QStringLiteral("b.jpg"));
    other.finalPath = first;
    other.sha256After = fileSha256(first);
    other.status = journalstatus::done;
    QVERIFY(writer.append(other));
    // Repeats on disk what the batch had managed before it was killed. Content is only written
    // after the rename, so stamped means something only together with renamed.
    if (renamed) {
        QVERIFY(QFile::rename(source, candidate));
        if (stamped)
            QVERIFY(writeBytes(candidate, "stamped"));
    }
    // What the photo holds just before undo, under whichever name it has. It is the expected
    // content when the original can't be recovered.
    const QByteArray before = fileSha256(renamed ? candidate : source);

    BatchJournal journal;
    QVERIFY(readJournal(writer.path(), journal));
    QCOMPARE(journal.entries.size(), 2); // the latest intent and the other photo
    QCOMPARE(journal.entries[0].candidatePath, candidate);
    const UndoPlan plan = planUndo(writer.path(), journal);
    QCOMPARE(int(plan.steps[0].action), action);
    const UndoResult result = runUndo(plan);
    QCOMPARE(result.leftAlone + result.failed, 0);
    // Only a photo that had really been moved counts as interrupted, not one that still has its
    // name.
    QCOMPARE(result.interrupted, renamed ? 1 : 0);
    // In the row "stamped, backup changed" this expects the digest of "stamped" under a.jpg; in
    // "stamped, backup" it expects the original's.
    QCOMPARE(fileSha256(source), originalContent ? original : before);
    QVERIFY(!QFileInfo::exists(candidate));
    // The other photo's name was never taken for this one: it goes back to
    // its own.
    QCOMPARE(fileSha256(other.sourcePath), other.sha256After);
    if (renamed)
        QVERIFY(result.lines.join('\n').contains(QStringLiteral("(interrumpida)")));
}

// Appends an intent and then the finished line for the same photo, as a batch that isn't killed
// does. Only reading is tested, so no photo exists on disk.
void BatchUndoTest::anEndedPhotoReplacesItsIntent()
{
    QTemporaryDir dir;
    JournalHeader header;
    header.mode = journalmode::inPlace;
    header.folder = dir.path();
    header.startTime = QDateTime(QDate(2026, 12, 18), QTime(10, 0));
    JournalWriter writer;
    QVERIFY(writer.create(journalFolder(dir.path()), QStringLiteral("lote"), header));
    JournalEntry entry;
    entry.sourcePath = dir.filePath(QStringLiteral("a.jpg"));
    entry.status = journalstatus::renaming;
    entry.candidatePath = dir.filePath(QStringLiteral("19H 1 2.jpg"));
    QVERIFY(writer.append(entry));
    entry.status = journalstatus::done;
    entry.finalPath = entry.candidatePath;
    // A finished line names the photo by finalPath and has no candidate any more.
    entry.candidatePath.clear();
    QVERIFY(writer.append(entry));
    BatchJournal journal;
    QVERIFY(readJournal(writer.path(), journal));
    // Entries are matched by source path: the later line takes the place of the earlier one
    // instead of adding a second photo, which undo would otherwise handle twice.
    QCOMPARE(journal.entries.size(), 1);
    QCOMPARE(journal.entries[0].status, journalstatus::done);
    QCOMPARE(journal.entries[0].finalPath, entry.finalPath);
}

void BatchUndoTest::anIntentRemovesNothingFromAnOutputFolder()
{
    // Batches write rename lines only in place: one in an output folder's
    // journal names no file the batch was writing, so undo removes nothing.
    QTemporaryDir output;
    // The file is inside the output folder, where undo may remove things, so its place alone would
    // not protect it. What does is the status: renaming gives no claim to a file in this mode,
    // while creating does, as interruptedCreationIsRemoved shows.
    const QString candidate = output.filePath(QStringLiteral("19H 1 2.jpg"));
    QVERIFY(testphotos::writePhoto(candidate));
    BatchJournal journal;
    journal.header.mode = journalmode::outputFolder;
    journal.header.folder = output.filePath(QStringLiteral("fotos"));
    journal.header.outputDir = output.path();
    JournalEntry intent;
    intent.sourcePath = output.filePath(QStringLiteral("fotos/a.jpg"));
    intent.candidatePath = candidate;
    intent.status = journalstatus::renaming;
    journal.entries = {intent};
    const QString journalPath =
        QDir(journalFolder(output.path())).filePath(QStringLiteral("lote-2026-12-18T10-00-00.jsonl"));
    QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));
    const UndoPlan plan = planUndo(journalPath, journal);
    QCOMPARE(plan.steps.size(), 1);
    // Nothing rather than LeaveAlone: no file of the batch is in question, so there is no refusal
    // to report.
    QCOMPARE(plan.steps[0].action, UndoAction::Nothing);
    runUndo(plan);
    QVERIFY(QFileInfo::exists(candidate));
}

namespace {

// Every file and folder below dir (links not followed) with its content.
QMap<QString, QByteArray> contentsBelow(const QString &dir)
{
    // Stricter than snapshot: folders, links and journals get an entry too, so a removed empty
    // folder or a link replaced by a file shows up as a difference.
    QMap<QString, QByteArray> contents;
    // Hidden is needed for names that start with a dot, and System for links whose target is gone.
    // Subdirectories alone does not enter linked folders.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link test has to come first, since isDir and reading both follow a link and would
        // record its target instead.
        contents.insert(QDir(dir).relativeFilePath(path),
                        info.isSymLink() ? "link:" + info.symLinkTarget().toUtf8()
                                         : (info.isDir() ? QByteArray("folder") : fileBytes(path)));
    }
    return contents;
}

} // namespace

// ours says whether undo may take the file for the batch's own: its content matches the digest in
// the intent, or it is empty.
void BatchUndoTest::interruptedCreationIsRemoved_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ours");
    QTest::newRow("the file it was writing") << QByteArray("the stamped result") << true;
    // Where names are claimed by placeholders (FAT), a kill can leave one.
    QTest::newRow("an empty placeholder") << QByteArray() << true;
    QTest::newRow("another's file under that name") << QByteArray("someone else's") << false;
}

// An output batch killed between claiming a name and its photo's line: the
// intent names the file and its content, so undo removes it (and the
// temporaries left beside it) but never another file of that name.
void BatchUndoTest::interruptedCreationIsRemoved()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ours);
    QTemporaryDir output;
    QVERIFY(output.isValid());
    const QString candidate = output.filePath(QStringLiteral("19H 1 2 (1).jpg"));
    QVERIFY(writeBytes(candidate, content));
    // Lies beside the candidate and goes in every row, even when the candidate itself belongs to
    // someone else and stays.
    const QString temporary = output.filePath(QStringLiteral(".cartofolio-AbC123.tmp"));
    QVERIFY(writeBytes(temporary, "half a photo"));
    BatchJournal journal;
    journal.header.mode = journalmode::outputFolder;
    journal.header.folder = output.filePath(QStringLiteral("fotos"));
    journal.header.outputDir = output.path();
    JournalEntry intent;
    // This photo is not on disk: removing a half-made copy doesn't depend on its source.
    intent.sourcePath = output.filePath(QStringLiteral("fotos/a.jpg"));
    intent.sha256Before = QByteArray(64, 'a');
    intent.candidatePath = candidate;
    // In the first row this is the digest of the file's own content. In the other two it is that
    // of "the stamped result", which neither file matches: the empty one is still removed as a
    // placeholder, and "someone else's" is kept.
    intent.sha256After = sha256Hex(ours && !content.isEmpty() ? content : QByteArray("the stamped result"));
    intent.status = journalstatus::creating;
    journal.entries = {intent};
    const QString journalPath =
        QDir(journalFolder(output.path())).filePath(QStringLiteral("lote-2026-12-18T10-00-00.jsonl"));
    QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));

    const UndoResult result = runUndo(planUndo(journalPath, journal));
    // The temporary is removed without being counted: in the first row two files go and the count
    // is 1, in the last one goes and the count is 0.
    QCOMPARE(result.removed, ours ? 1 : 0);
    QCOMPARE(result.leftAlone + result.failed, 0);
    QCOMPARE(QFileInfo::exists(candidate), !ours);
    QVERIFY(!QFileInfo::exists(temporary));
}

// Where names are claimed through placeholders and copies written under
// temporary names (FAT, exFAT), a batch killed while renaming a photo it had
// just backed up leaves the photo as it was, an empty file under the name it
// was claiming, its backup, and another photo's half-written copy: undo
// leaves only the photo.
void BatchUndoTest::renameKilledOnAFatCardLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("IMG_1.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    const QString backup = dir.filePath(QStringLiteral("Backup/IMG_1_backup.jpg"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Backup")));
    QVERIFY(QFile::copy(photo, backup));
    const QString placeholder = dir.filePath(QStringLiteral("19H 1 2.jpg"));
    QVERIFY(writeBytes(placeholder, QByteArray()));
    // Two shapes of leftover in two folders: a ".cartofolio-" temporary in Backup, and a photo
    // name with a random tail beside the photos. Undo has to recognise both.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("Backup/.cartofolio-Xy12Ab.tmp")), "half a copy"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("19H 1 2 (1).jpg.aB3dE9")), "an older writer's partial"));
    const QByteArray original = fileBytes(photo);

    BatchJournal journal;
    journal.header.mode = journalmode::inPlace;
    journal.header.folder = dir.path();
    journal.header.backups = true;
    JournalEntry intent;
    intent.sourcePath = photo;
    // The photo still has this digest, so it needs no restoring and its backup is of no more use.
    intent.sha256Before = sha256Hex(original);
    intent.backupPath = backup;
    intent.candidatePath = placeholder;
    intent.status = journalstatus::renaming;
    journal.entries = {intent};
    const QString journalPath =
        QDir(journalFolder(dir.path())).filePath(QStringLiteral("lote-2026-12-18T10-00-00.jsonl"));
    QVERIFY(QDir().mkpath(QFileInfo(journalPath).absolutePath()));

    const UndoResult result = runUndo(planUndo(journalPath, journal));
    QCOMPARE(result.leftAlone + result.failed, 0);
    // Four files disappear, but only two are counted; temporaries are cleared away without adding
    // to the total.
    QCOMPARE(result.removed, 2);
    // The list holds the photo alone, so placeholder, backup and both leftovers are gone from the
    // main folder and from Backup.
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("IMG_1.jpg")});
    QCOMPARE(fileBytes(photo), original);
}

void BatchUndoTest::plantedJournalNeverReachesThroughALink_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source"); // relative to the batch folder F
    QTest::addColumn<QString>("backup"); // "link/..." goes outside
    QTest::addColumn<QString>("final");
    QTest::addColumn<QString>("shaOf");   // the file whose digest the journal claims
    QTest::addColumn<QString>("created"); // a folder the batch claims it made
    // The path reads as lying below F and the digest is right, but "link" leads to the outside
    // folder. Comparing path text alone would let undo delete the victim.
    QTest::newRow("delete an outside file") << journalmode::outputFolder << "a.jpg"
                                            << ""
                                            << "link/victim.jpg"
                                            << "link/victim.jpg"
                                            << "";
    // Here the danger is the destination: renaming back would carry photo.jpg out of F through the
    // link.
    QTest::newRow("move a photo out") << journalmode::inPlace << "link/planted.jpg"
                                      << ""
                                      << "photo.jpg"
                                      << "photo.jpg"
                                      << "";
    // The backup is the outside file, with its true digest, so restoring would put that content
    // over photo.jpg.
    QTest::newRow("pull an outside file in over a photo") << journalmode::inPlace << "photo.jpg"
                                                          << "link/victim.jpg"
                                                          << "photo.jpg"
                                                          << "photo.jpg"
                                                          << "";
    // No written file at all, only a folder said to be made by the batch. It is empty, so being
    // empty can't be what saves it.
    QTest::newRow("remove an outside folder") << journalmode::outputFolder << "a.jpg"
                                              << ""
                                              << ""
                                              << ""
                                              << "link/empty";
    // No folder on the way is a link; the last part of the path is one. Hashing it reads the
    // victim, so the digest agrees.
    QTest::newRow("the photo itself a link") << journalmode::outputFolder << "a.jpg"
                                             << ""
                                             << "victimlink.jpg"
                                             << "link/victim.jpg"
                                             << "";
}

// Journals planted in a folder whose link leads outside: nothing outside is
// touched, nor anything inside, and each such step says why.
void BatchUndoTest::plantedJournalNeverReachesThroughALink()
{
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(QString, backup);
    QFETCH(QString, final);
    QFETCH(QString, shaOf);
    QFETCH(QString, created);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // F is the batch's folder and "outside" its neighbour. "F/link" leads to the whole neighbour
    // and "F/victimlink.jpg" to one file in it.
    const QDir base(temporary.path());
    QVERIFY(base.mkpath(QStringLiteral("F")) && base.mkpath(QStringLiteral("outside/empty")));
    const QString folder = base.filePath(QStringLiteral("F"));
    QVERIFY(testphotos::writePhoto(base.filePath(QStringLiteral("outside/victim.jpg"))));
    QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QStringLiteral("photo.jpg")), QSize(32, 24)));
    QVERIFY(
        QFile::link(base.filePath(QStringLiteral("outside")), QDir(folder).filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("outside/victim.jpg")),
                        QDir(folder).filePath(QStringLiteral("victimlink.jpg"))));
    // Covers the parent of both folders, so a change on either side of the link is seen.
    const QMap<QString, QByteArray> before = contentsBelow(temporary.path());

    // An empty column stays an empty path. Without this case it would become F itself, and the
    // journal would name the batch folder as a file.
    const auto inF = [&folder](const QString &relative) {
        return relative.isEmpty() ? QString() : QDir(folder).filePath(relative);
    };
    BatchJournal journal;
    journal.header.mode = mode;
    journal.header.folder = folder;
    journal.header.outputDir = mode == journalmode::outputFolder ? folder : QString();
    journal.header.backups = !backup.isEmpty();
    JournalEntry entry;
    entry.status = journalstatus::done;
    entry.sourcePath = inF(source);
    entry.backupPath = inF(backup);
    entry.finalPath = inF(final);
    // Hashing follows the links, so the journal claims the digest undo would find if it followed
    // them too.
    entry.sha256After = shaOf.isEmpty() ? QByteArray() : fileSha256(inF(shaOf));
    // Restoring checks the backup against the original's digest.
    entry.sha256Before = backup.isEmpty() ? QByteArray(64, 'a') : fileSha256(inF(backup));
    if (!created.isEmpty())
        entry.createdFolders << inF(created);
    journal.entries = {entry};
    const QString journalPath =
        QDir(journalFolder(folder)).filePath(QStringLiteral("lote-2026-12-18T10-00-00.jsonl"));
    QVERIFY(QDir().mkpath(journalFolder(folder)));

    const UndoPlan plan = planUndo(journalPath, journal);
    // Two actions are accepted because the row that names only a folder has no written file to
    // refuse.
    for (const UndoStep &step : plan.steps)
        QVERIFY2(step.action == UndoAction::LeaveAlone || step.action == UndoAction::Nothing,
                 qPrintable(step.description));
    const UndoResult result = runUndo(plan);
    QCOMPARE(result.restored + result.renamedBack + result.removed, 0);
    QMap<QString, QByteArray> after = contentsBelow(temporary.path());
    // The undo's own journal is the one new file.
    for (auto it = after.begin(); it != after.end();)
        it = it.key().startsWith(QLatin1String("F/.cartofolio")) ? after.erase(it) : std::next(it);
    // before was recorded ahead of the journal folder, so unlike after it has nothing to filter
    // out.
    QMap<QString, QByteArray> expected = before;
    QCOMPARE(after, expected);
}

// A real batch, then its Backup folder swapped for a link to copies outside:
// undo leaves every photo alone rather than pull the outside files in.
void BatchUndoTest::backupSwappedForALinkIsLeftAlone()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir base(temporary.path());
    QVERIFY(base.mkpath(QStringLiteral("F")));
    const QString folder = base.filePath(QStringLiteral("F"));
    for (int i = 0; i < 2; ++i)
        QVERIFY(testphotos::writeGpsPhoto(QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i))));
    ProcessingOptions options = exifOptions();
    options.makeBackup = true;
    options.renamePhotos = true;
    runBatch(folder, options);
    // Moves the folder out of F to lie beside it. With the link in its place, every backup path in
    // the journal still leads to a file with the right digest, so nothing but the link itself
    // gives undo a reason to refuse.
    QVERIFY(QDir(folder).rename(QStringLiteral("Backup"), QStringLiteral("../outside")));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("outside")),
                        QDir(folder).filePath(QStringLiteral("Backup"))));
    // Recorded after the batch and the swap: what must not change is this state, not the original
    // photos.
    const QMap<QString, QByteArray> before = contentsBelow(temporary.path());

    BatchJournal journal;
    const QString journalPath = latestUndoableJournal(folder);
    QVERIFY(readJournal(journalPath, journal));
    const UndoResult result = runUndo(planUndo(journalPath, journal));
    // renamedBack must be 0 as well: undo does not fall back to restoring just the names here,
    // although a backup with changed content leads to that in interruptedRenameGetsItsNameBack.
    QCOMPARE(result.restored + result.renamedBack + result.removed, 0);
    QCOMPARE(result.leftAlone, 2);
    QVERIFY2(!result.lines.filter(QStringLiteral("enlace simbólico")).isEmpty(),
             qPrintable(result.lines.join('\n')));
    QMap<QString, QByteArray> after = contentsBelow(temporary.path());
    // erase returns the next valid iterator, so the loop moves on by itself only when it keeps an
    // entry.
    for (auto it = after.begin(); it != after.end();)
        it = it.key().startsWith(QLatin1String("F/.cartofolio")) ? after.erase(it) : std::next(it);
    QMap<QString, QByteArray> expected = before;
    // The batch had already made its journal folder when before was recorded, so it is filtered
    // from both sides.
    for (auto it = expected.begin(); it != expected.end();)
        it = it.key().startsWith(QLatin1String("F/.cartofolio")) ? expected.erase(it) : std::next(it);
    QCOMPARE(after, expected);
}

// Each digest is the text put into the journal's header, not an algorithm, so that a missing or
// unknown name can be tried as well.
void BatchUndoTest::journalsUndoWithTheirOwnDigest_data()
{
    QTest::addColumn<QString>("digest"); // the header's "digest"; empty: none
    QTest::addColumn<bool>("changed");   // a stamped photo edited after the batch
    // The first journals named no digest: theirs are SHA-256.
    QTest::newRow("old journal, SHA-256") << QString() << false;
    QTest::newRow("old journal, a photo changed") << QString() << true;
    QTest::newRow("sha256") << QStringLiteral("sha256") << false;
    QTest::newRow("blake2b-512") << QStringLiteral("blake2b-512") << false;
    QTest::newRow("blake2b-512, a photo changed") << QStringLiteral("blake2b-512") << true;
    // Of a later version: nothing can be checked, nothing is touched.
    QTest::newRow("unknown") << QStringLiteral("sha3-999") << false;
}

// Runs a real batch, rewrites its journal as if hashed with the row's algorithm and undoes that.
// Undo has to check files with the digest the journal names, not with the one new journals use.
void BatchUndoTest::journalsUndoWithTheirOwnDigest()
{
    QFETCH(QString, digest);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writePhotos(dir.path()));
    // Whole contents rather than digests: the batch overwrites the originals, and their digests
    // are needed later in the row's algorithm.
    QMap<QString, QByteArray> originals;
    for (const QString &file : filesBelow(dir.path()))
        originals.insert(file, fileBytes(QDir(dir.path()).filePath(file)));
    const QStringList lines = runBatch(dir.path(), inPlaceOptions(true, true));
    QString journalPath;
    const BatchJournal written = latestJournal(dir.path(), &journalPath);
    QVERIFY2(!journalPath.isEmpty(), qPrintable(lines.join('\n')));
    QCOMPARE(written.header.digest, journalDigest());
    QCOMPARE(written.entries.size(), 3);

    // The same batch's journal as it would read hashed with digest.
    const DigestAlgorithm algorithm = digest.isEmpty() ? DigestAlgorithm::Sha256 : digestNamed(digest);
    // Nothing can be hashed with an unknown algorithm, so those entries get SHA-256 values. Undo
    // must not try them on a guess: the name in the header alone decides.
    const DigestAlgorithm hashing =
        algorithm == DigestAlgorithm::Unknown ? DigestAlgorithm::Sha256 : algorithm;
    QJsonObject header = headerToJson(written.header);
    if (digest.isEmpty())
        header.remove(QStringLiteral("digest"));
    else
        header.insert(QStringLiteral("digest"), digest);
    // One JSON object per line, the header first and then the entries in their old order.
    QByteArray text = journalLine(header);
    // entry is a copy, so written keeps the values of the real batch.
    for (JournalEntry entry : written.entries) {
        entry.sha256Before =
            digestHex(hashing, originals.value(QDir(dir.path()).relativeFilePath(entry.sourcePath)));
        entry.sha256After = fileDigest(hashing, entry.finalPath);
        text += journalLine(entryToJson(entry));
    }
    // Replaces the journal at its own path, so undo still finds it inside the batch's
    // ".cartofolio".
    QVERIFY(writeBytes(journalPath, text));
    BatchJournal journal;
    QVERIFY(readJournal(journalPath, journal));
    // The reader turns a missing name into SHA-256 and one it doesn't know into Unknown, instead
    // of failing.
    QCOMPARE(journal.header.digest, algorithm);
    // Looks at the header line as written, to make sure that the rows for old journals really lack
    // the key.
    QCOMPARE(QJsonDocument::fromJson(text.left(text.indexOf('\n'))).object().contains("digest"),
             !digest.isEmpty());

    const QString edited = journal.entries.first().finalPath;
    if (changed)
        QVERIFY(writeBytes(edited, fileBytes(edited) + "edited"));
    const UndoPlan plan = planUndo(journalPath, journal);
    const UndoResult result = runUndo(plan);
    BatchJournal undoJournal;
    QVERIFY(readJournal(result.undoJournalPath, undoJournal));
    // The undo's journal takes over the digest of the batch it undoes, even an unknown one.
    QCOMPARE(undoJournal.header.digest, algorithm);
    // With nothing to check against, all three photos stay as the batch left them. The loop below
    // expects restored files, so it doesn't apply.
    if (algorithm == DigestAlgorithm::Unknown) {
        QCOMPARE(result.leftAlone, 3);
        QCOMPARE(result.restored, 0);
        return;
    }
    // Of three photos, one edited leaves two to restore and one to refuse.
    QCOMPARE(result.restored, changed ? 2 : 3);
    QCOMPARE(result.leftAlone, changed ? 1 : 0);
    for (const JournalEntry &entry : journal.entries) {
        const QString name = QDir(dir.path()).relativeFilePath(entry.sourcePath);
        if (changed && entry.finalPath == edited) {
            // The edited photo keeps its new name, its old one stays free, and its backup still
            // holds the original bytes.
            QVERIFY(!QFileInfo::exists(entry.sourcePath));
            QCOMPARE(fileBytes(entry.backupPath), originals.value(name));
        } else {
            // Byte for byte, under its first name.
            QCOMPARE(fileBytes(entry.sourcePath), originals.value(name));
        }
    }
}

#include "BatchUndoTest.moc"
