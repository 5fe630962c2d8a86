/*
 * Checks the batch journal from its parts up to whole batches: digests of files, the header's
 * JSON, entries written and read back, file names, the choice of the journal to undo and the CSV
 * report. Journals are made through JournalWriter and read through readJournal, so a change to the
 * line format has to be made on both sides to pass. The last two tests run real batches over
 * photos and provoke a journal that can't be created or can't grow. The tests share the builders
 * header() and fullEntry() but no state, and those that touch the disk work in a temporary folder
 * of their own.
 */
#include "PipelineFixture.h"
#include "TestFaults.h"
#include "TestPhotos.h"

#include "journal/BatchReport.h"
#include "journal/JournalJson.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournalWriter.h"
#include "photo/FileDigest.h"
#include "undo/BatchUndo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Lets QVariant carry the enum, which addColumn and QFETCH rely on. The macro has to stand outside
// any namespace and before the first use of the type in a table.
Q_DECLARE_METATYPE(DigestAlgorithm)

using namespace pipelinefixture;

namespace {

// The default start is taken anew at each call, so tests that check file names or their order pass
// a fixed time instead. The digest is not set here and keeps the default of JournalHeader.
JournalHeader header(const QString &folder, const QDateTime &start = QDateTime::currentDateTime())
{
    JournalHeader h;
    h.appVersion = QStringLiteral("0.1.0");
    h.startTime = start;
    h.mode = journalmode::inPlace;
    h.folder = folder;
    h.backups = true;
    h.options = QJsonObject{{"prefix", "P-"}, {"makeBackup", true}};
    return h;
}

// Sets nearly all that an entry can hold, with values picked to be awkward for JSON and CSV.
// Direction and nothingToStamp stay at their defaults, so that the round trip also checks that
// unset fields come back unset.
JournalEntry fullEntry(const QString &folder)
{
    JournalEntry e;
    // The semicolon is the report's column separator, so this name must come out between quotes
    // there.
    e.sourcePath = folder + "/sub/a;b.jpg";
    e.sizeBefore = 1234;
    // 64 characters is the length of a SHA-256 in hex. The value is compared as text and belongs
    // to no real file.
    e.sha256Before = QByteArray(64, 'a');
    e.backupPath = folder + "/Backup/sub/a;b_backup.jpg";
    e.finalPath = folder + "/sub/P-19J 500000 6000000.jpg";
    e.sha256After = QByteArray(64, 'b');
    e.status = journalstatus::done;
    e.hasPosition = true;
    e.position.zone = 19;
    e.position.band = QLatin1Char('J');
    // Rounds down to 500000 while the northing rounds up, so the report's "19J 500000 6000000"
    // covers both directions.
    e.position.easting = 500000.4;
    e.position.northing = 5999999.6; // rounds up to the name's 6000000
    e.position.latitude = -36.123456;
    e.position.longitude = -69.5;
    e.position.hasAltitude = true;
    // A quarter is exact in binary, so the value can be compared after JSON without drift. The
    // report cuts it to one decimal, 1520,3.
    e.position.altitude = 1520.25;
    e.positionSource = positionsource::exif;
    e.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30, 0));
    // The quotes need escaping in JSON and doubling in CSV; the accented letter needs UTF-8 in
    // both.
    e.message = QStringLiteral("Dijo \"sí\"");
    // Outer folder first, then the one inside it. Comparing string lists takes order into account,
    // so the journal has to keep it.
    e.createdFolders = QStringList{folder + "/Backup", folder + "/Backup/sub"};
    e.stamping = stampingpath::notRecompressed;
    e.coding = stampcoding::recoded;
    return e;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for its namesake, which then runs once for each row.
class JournalTest : public QObject
{
    Q_OBJECT

private slots:
    void digestsAreTheKnownOnes_data();
    void digestsAreTheKnownOnes();
    void headerNamesItsDigest_data();
    void headerNamesItsDigest();
    void entriesSurviveTheRoundTrip();
    void concurrentAppendsStayWholeLines();
    void cutJournalIsReadToItsLastWholeLine_data();
    void cutJournalIsReadToItsLastWholeLine();
    void batchesOfOneSecondGetTheirOwnJournal();
    void latestUndoableSkipsUndoneJournals();
    void reportOpensInASpanishSpreadsheet();
    void batchWithoutItsJournalDoesNotStart_data();
    void batchWithoutItsJournalDoesNotStart();
    void failedJournalLineStopsTheBatch();
};

// The short inputs have well-known digests written out in lower-case hex. QCOMPARE looks at exact
// bytes, so upper-case output would fail too.
void JournalTest::digestsAreTheKnownOnes_data()
{
    QTest::addColumn<DigestAlgorithm>("algorithm");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray fox("The quick brown fox jumps over the lazy dog");
    QTest::newRow("sha256, empty") << DigestAlgorithm::Sha256 << QByteArray()
                                   << QByteArray(
                                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("sha256, abc") << DigestAlgorithm::Sha256 << QByteArray("abc")
                                 << QByteArray(
                                        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("sha256, fox") << DigestAlgorithm::Sha256 << fox
                                 << QByteArray(
                                        "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    QTest::newRow("blake2b-512, empty")
        << DigestAlgorithm::Blake2b512 << QByteArray()
        << QByteArray(
               "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb"
               "04b903a685b1448b755d56f701afe9be2ce");
    QTest::newRow("blake2b-512, abc") << DigestAlgorithm::Blake2b512 << QByteArray("abc")
                                      << QByteArray("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6f"
                                                    "dbffa2d17d87c5392aab792dc252d5de4533cc9"
                                                    "518d38aa8dbf1925ab92386edd4009923");
    QTest::newRow("blake2b-512, fox") << DigestAlgorithm::Blake2b512 << fox
                                      << QByteArray("a8add4bdddfd93e4877d2746e62817b116364a1fa7bc148d95090bc7"
                                                    "333b3673f82401cf7aa2e4cb1ecd90296e3f14c"
                                                    "b5413f8ed77be73045b13914cdcd6a918");
    // Longer than one read of a file, against Qt's own implementations.
    const QByteArray big(3 << 20, 'x');
    // 3 << 20 is 3145728 bytes. A file digest that loses or repeats bytes where one read ends and
    // the next begins would differ from Qt's hash of the whole array.
    QTest::newRow("sha256, 3 MB") << DigestAlgorithm::Sha256 << big
                                  << QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex();
    QTest::newRow("blake2b-512, 3 MB")
        << DigestAlgorithm::Blake2b512 << big
        << QCryptographicHash::hash(big, QCryptographicHash::Blake2b_512).toHex();
}

// Hashes the same bytes twice, from memory and from a file, and expects one result. That ties
// digestHex and fileDigest together, whichever way each one reads its input.
void JournalTest::digestsAreTheKnownOnes()
{
    QFETCH(DigestAlgorithm, algorithm);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("file"), bytes));
    QCOMPARE(digestHex(algorithm, bytes), expected);
    QCOMPARE(fileDigest(algorithm, dir.filePath("file")), expected);
    // An empty result means failure. It can't be mistaken for an empty file, whose digest is the
    // 64 or 128 hex characters of the "empty" rows.
    QVERIFY(fileDigest(algorithm, dir.filePath("missing")).isEmpty());
    QVERIFY(digestHex(DigestAlgorithm::Unknown, bytes).isEmpty());
    // The name a journal gives it reads back as the same one.
    QCOMPARE(digestNamed(digestName(algorithm)), algorithm);
}

// Pairs what the journal stores with what the reader should make of it. A missing name means
// Sha256, so old journals stay readable; a name or type that is not known gives Unknown and not a
// guess.
void JournalTest::headerNamesItsDigest_data()
{
    QTest::addColumn<QJsonValue>("stored"); // undefined: no "digest" at all
    QTest::addColumn<DigestAlgorithm>("read");
    QTest::newRow("none: the first journals") << QJsonValue(QJsonValue::Undefined) << DigestAlgorithm::Sha256;
    QTest::newRow("sha256") << QJsonValue("sha256") << DigestAlgorithm::Sha256;
    QTest::newRow("blake2b-512") << QJsonValue("blake2b-512") << DigestAlgorithm::Blake2b512;
    // The header is still accepted in this case: only the algorithm turns Unknown, and digestHex
    // answers Unknown with an empty result.
    QTest::newRow("a later one") << QJsonValue("blake3") << DigestAlgorithm::Unknown;
    QTest::newRow("not a name") << QJsonValue(7) << DigestAlgorithm::Unknown;
}

// Starts from a real header written as blake2b-512 and swaps only the digest value. A reader that
// ignored the stored value would therefore fail in the other rows.
void JournalTest::headerNamesItsDigest()
{
    QFETCH(QJsonValue, stored);
    QFETCH(DigestAlgorithm, read);
    JournalHeader written;
    written.digest = DigestAlgorithm::Blake2b512;
    QJsonObject object = headerToJson(written);
    QCOMPARE(object.value("digest").toString(), QStringLiteral("blake2b-512"));
    // Absent is not the same as a JSON null: the first row has to lose the key altogether to reach
    // the Sha256 default.
    if (stored.isUndefined())
        object.remove("digest");
    else
        object.insert("digest", stored);
    // A fresh object, so that nothing set in written can leak into the result. The name hides the
    // helper header() for the rest of this slot.
    JournalHeader header;
    QVERIFY(headerFromJson(object, header));
    QCOMPARE(header.digest, read);
}

// Writes one full and one nearly empty entry and compares them after reading. A field added to
// JournalEntry is covered only once it is set in fullEntry() and compared here.
void JournalTest::entriesSurviveTheRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    JournalWriter writer;
    QVERIFY(writer.create(journalFolder(dir.path()), "lote", header(dir.path())));
    const JournalEntry full = fullEntry(dir.path());
    // Only path and status are set, so the checks on the second entry show which values stand for
    // "not known".
    JournalEntry bare;
    bare.sourcePath = dir.path() + "/x.png";
    bare.status = journalstatus::noPosition;
    QVERIFY(writer.append(full));
    QVERIFY(writer.append(bare));

    BatchJournal journal;
    QString error;
    // The writer is still alive at this point, so append() must have passed its line on to the
    // file by the time it returns.
    QVERIFY2(readJournal(writer.path(), journal, &error), qPrintable(error));
    QCOMPARE(journal.unreadLines, 0);
    QCOMPARE(journal.header.mode, journalmode::inPlace);
    QCOMPARE(journal.header.folder, dir.path());
    QVERIFY(journal.header.backups);
    QCOMPARE(journal.header.options.value("prefix").toString(), QStringLiteral("P-"));
    QCOMPARE(journal.entries.size(), 2);

    const JournalEntry &read = journal.entries[0];
    QCOMPARE(read.sourcePath, full.sourcePath);
    QCOMPARE(read.sizeBefore, full.sizeBefore);
    QCOMPARE(read.sha256Before, full.sha256Before);
    QCOMPARE(read.backupPath, full.backupPath);
    QCOMPARE(read.finalPath, full.finalPath);
    QCOMPARE(read.sha256After, full.sha256After);
    QCOMPARE(read.status, full.status);
    QVERIFY(read.hasPosition);
    QCOMPARE(read.position.band, QLatin1Char('J'));
    // QCOMPARE allows doubles a tiny relative difference, about one part in 10^12. The northing
    // must thus return as 5999999.6 and not as the 6000000 of the file name.
    QCOMPARE(read.position.northing, full.position.northing);
    QCOMPARE(read.position.latitude, full.position.latitude);
    QVERIFY(read.position.hasAltitude);
    QCOMPARE(read.position.altitude, 1520.25);
    // fullEntry() gave no direction; it must stay absent and not turn into a direction of zero.
    QVERIFY(!read.position.hasDirection);
    QCOMPARE(read.positionSource, positionsource::exif);
    // Compared as text to the second, so what counts is the clock time of the photo and not the
    // time zone kind of the QDateTime read back.
    QCOMPARE(read.captureDateTime.toString("yyyy-MM-dd HH:mm:ss"), QStringLiteral("2024-05-01 10:30:00"));
    QCOMPARE(read.message, full.message);
    QCOMPARE(read.createdFolders, full.createdFolders);
    QCOMPARE(read.stamping, full.stamping);
    QCOMPARE(read.coding, stampcoding::recoded);
    QVERIFY(!read.nothingToStamp);

    const JournalEntry &other = journal.entries[1];
    QVERIFY(!other.hasPosition);
    // -1 marks a size that was never measured, which keeps it apart from a file of 0 bytes. The
    // cast is there because QCOMPARE wants the same type on both sides.
    QCOMPARE(other.sizeBefore, qint64(-1));
    QVERIFY(other.finalPath.isEmpty());
    QVERIFY(!other.captureDateTime.isValid());
}

// Eight threads append through one shared writer, so append() has to serialise its callers. The
// order of lines between threads is not fixed and is not checked.
void JournalTest::concurrentAppendsStayWholeLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    JournalWriter writer;
    QVERIFY(writer.create(journalFolder(dir.path()), "lote", header(dir.path())));
    constexpr int threads = 8;
    constexpr int perThread = 100;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // writer and the folder are captured by reference, which holds as long as the threads are
        // waited for before the function ends.
        workers << QThread::create([&, t] {
            for (int i = 0; i < perThread; ++i) {
                JournalEntry entry = fullEntry(dir.path());
                entry.sourcePath = QStringLiteral("%1/%2-%3.jpg").arg(dir.path()).arg(t).arg(i);
                // Long enough that a torn write would show.
                entry.message = QString(500, QLatin1Char('x'));
                // An append that fails shows up in the final count, which must be 8 × 100 = 800
                // entries.
                writer.append(entry);
            }
        });
        workers.last()->start();
    }
    // wait() has to come before delete, since destroying a QThread that still runs aborts the
    // program. It also makes sure that all lines are written before the journal is read.
    for (QThread *worker : std::as_const(workers)) {
        worker->wait();
        delete worker;
    }
    BatchJournal journal;
    QVERIFY(readJournal(writer.path(), journal));
    QCOMPARE(journal.unreadLines, 0);
    QCOMPARE(journal.entries.size(), threads * perThread);
}

// wholeEntries is how many entries survive complete, extraBytes how much of the next line is kept,
// and unread the count of broken lines expected. A cut at a line end leaves nothing broken, so it
// expects 0.
void JournalTest::cutJournalIsReadToItsLastWholeLine_data()
{
    QTest::addColumn<int>("wholeEntries");
    QTest::addColumn<int>("extraBytes");
    QTest::addColumn<int>("unread");
    QTest::newRow("cut inside the fourth entry") << 3 << 40 << 1;
    QTest::newRow("cut after one byte") << 3 << 1 << 1;
    QTest::newRow("cut at a line end") << 3 << 0 << 0;
    QTest::newRow("only the header") << 0 << 0 << 0;
    QTest::newRow("cut inside the first entry") << 0 << 25 << 1;
}

// Imitates a program that died while writing: it makes a good journal of five entries, writes back
// only its beginning and reads that. What comes before the cut must be read in full.
void JournalTest::cutJournalIsReadToItsLastWholeLine()
{
    QFETCH(int, wholeEntries);
    QFETCH(int, extraBytes);
    QFETCH(int, unread);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    {
        // The block ends the writer before the file is overwritten below, so no open writer is
        // left on it; only the path is kept.
        JournalWriter writer;
        QVERIFY(writer.create(journalFolder(dir.path()), "lote", header(dir.path())));
        path = writer.path();
        for (int i = 0; i < 5; ++i) {
            JournalEntry entry = fullEntry(dir.path());
            entry.sourcePath = QStringLiteral("%1/%2.jpg").arg(dir.path()).arg(i);
            QVERIFY(writer.append(entry));
        }
    }
    // lines[0] is the header and lines[1] to lines[5] are the entries. The final line end adds an
    // empty element.
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    QByteArray cut;
    for (int i = 0; i <= wholeEntries; ++i)
        cut += lines[i] + '\n';
    cut += lines[wholeEntries + 1].left(extraBytes);
    QVERIFY(writeBytes(path, cut));

    BatchJournal journal;
    // A broken last line is not an error: the read succeeds and reports it through unreadLines.
    QVERIFY(readJournal(path, journal));
    QCOMPARE(journal.entries.size(), wholeEntries);
    QCOMPARE(journal.unreadLines, unread);
    for (int i = 0; i < wholeEntries; ++i)
        QCOMPARE(journal.entries[i].sourcePath, QStringLiteral("%1/%2.jpg").arg(dir.path()).arg(i));

    // A header that never got its line end is no journal.
    QVERIFY(writeBytes(path, lines[0].left(30)));
    QString error;
    QVERIFY(!readJournal(path, journal, &error));
    QVERIFY(error.startsWith(QStringLiteral("El archivo no es un registro de proceso")));
}

// Creates eleven journals with the same start. The first gets the plain name and the later ones a
// suffix from _2 to _11, so no batch writes over the journal of another.
void JournalTest::batchesOfOneSecondGetTheirOwnJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name stops at whole seconds: 12:30:05.250 becomes 12-30-05, with hyphens for the colons.
    // The milliseconds can't tell two batches apart.
    const QDateTime start(QDate(2026, 12, 18), QTime(12, 30, 5, 250));
    QStringList paths;
    for (int i = 0; i < 11; ++i) {
        // Each writer is destroyed before the next is made, so a taken name has to be noticed from
        // the file on disk and not from a writer still open.
        auto *writer = new JournalWriter;
        QVERIFY(writer->create(journalFolder(dir.path()), "lote", header(dir.path(), start)));
        paths << writer->path();
        delete writer;
    }
    const QString folder = dir.path() + "/.cartofolio/";
    QCOMPARE(paths.first(), folder + "lote-2026-12-18T12-30-05.jsonl");
    QCOMPARE(paths[1], folder + "lote-2026-12-18T12-30-05_2.jsonl");
    QCOMPARE(paths.last(), folder + "lote-2026-12-18T12-30-05_11.jsonl");

    JournalWriter later;
    QVERIFY(later.create(journalFolder(dir.path()), "lote", header(dir.path(), start.addSecs(1))));
    paths << later.path();
    // The expected order is that of creation. Sorting the names as plain text would put _10 and
    // _11 before _2, which is why the test goes beyond nine journals.
    QCOMPARE(batchJournals(dir.path()), paths);
    QCOMPARE(reportPathFor(paths.first()), folder + "lote-2026-12-18T12-30-05.csv");
}

// Follows the choice through three states: no journal yet, two journals, and the newer one undone.
// These journals have a header and no entries, so entries are not needed for one to be chosen.
void JournalTest::latestUndoableSkipsUndoneJournals()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(latestUndoableJournal(dir.path()).isEmpty());
    const QDateTime start(QDate(2026, 12, 18), QTime(9, 0));
    JournalWriter first;
    JournalWriter second;
    QVERIFY(first.create(journalFolder(dir.path()), "lote", header(dir.path(), start)));
    QVERIFY(second.create(journalFolder(dir.path()), "lote", header(dir.path(), start.addSecs(60))));
    QCOMPARE(latestUndoableJournal(dir.path()), second.path());

    // An undo writes a journal of its own, which names the undone one by file name alone, without
    // its folder.
    JournalHeader undo = header(dir.path(), start.addSecs(120));
    undo.mode = journalmode::undo;
    undo.undoes = QFileInfo(second.path()).fileName();
    JournalWriter undoWriter;
    QVERIFY(undoWriter.create(journalFolder(dir.path()), "deshacer", undo));
    QCOMPARE(QFileInfo(undoWriter.path()).fileName(), QStringLiteral("deshacer-2026-12-18T09-02-00.jsonl"));
    // The undo journal is the newest by 60 seconds, yet it is passed over, and so is the second
    // journal that it names. That leaves the first.
    QCOMPARE(latestUndoableJournal(dir.path()), first.path());
}

// Checks the report's text in memory first, then that writing it gives the same bytes. Each
// expected line fixes column order, quoting and number format, so a change to the columns shows
// here.
void JournalTest::reportOpensInASpanishSpreadsheet()
{
    // Nothing here creates this folder: the report is built from the journal alone, and paths
    // below the folder are shown relative to it.
    const QString folder = QStringLiteral("/fotos");
    BatchJournal journal;
    journal.header = header(folder);
    journal.entries << fullEntry(folder);
    JournalEntry failed;
    failed.sourcePath = folder + "/roto.jpg";
    failed.finalPath = folder + "/roto.jpg";
    failed.status = journalstatus::failed;
    failed.message = QStringLiteral("Imagen incompleta o dañada, no se modifica: roto.jpg");
    journal.entries << failed;
    // A name that a spreadsheet would take for a formula stays text.
    JournalEntry formula;
    formula.sourcePath = folder + "/=HYPERLINK(\"http:x\").jpg";
    formula.finalPath = folder + "/@SUM(1).jpg";
    formula.status = journalstatus::noPosition;
    formula.message = QStringLiteral("-2+3");
    journal.entries << formula;

    const QByteArray csv = batchReportCsv(journal);
    // The three bytes of the UTF-8 byte order mark, by which spreadsheets recognise the encoding
    // and show accents properly. mid(3) below skips them.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    // The column titles, three entries, and the empty text after the last line end.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0],
             QStringLiteral("Nombre original;Nombre nuevo;Estado;Motivo;UTM;Latitud;Longitud;Altitud;"
                            "Dirección;Fecha de captura;Estampado"));
    // Semicolons part the columns because the comma is the decimal sign: -69.5 is written
    // -69,500000. Degrees get six decimals and altitude one. The empty field before the date is
    // the missing direction.
    QCOMPARE(
        lines[1],
        QStringLiteral("\"sub/a;b.jpg\";sub/P-19J 500000 6000000.jpg;procesada;\"Dijo \"\"sí\"\"\";"
                       "19J 500000 6000000;-36,123456;-69,500000;1520,3;;2024-05-01 10:30:00;recodificado"));
    // An entry without a position keeps its columns: ten separators for eleven fields, seven of
    // them after the reason.
    QCOMPARE(lines[2], QStringLiteral("roto.jpg;roto.jpg;fallida;Imagen incompleta o dañada, no se modifica: "
                                      "roto.jpg;;;;;;;"));
    // The apostrophe goes in front of the name, and the quotes inside are doubled as for any other
    // field. section() knows nothing of quoting; it works here because neither name contains a
    // semicolon.
    QCOMPARE(lines[3].section(QLatin1Char(';'), 0, 1),
             QStringLiteral("\"'=HYPERLINK(\"\"http:x\"\").jpg\";'@SUM(1).jpg"));
    QCOMPARE(lines[3].section(QLatin1Char(';'), 3, 3), QStringLiteral("'-2+3"));
    QCOMPARE(lines[4], QString());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBatchReport(dir.filePath("r.csv"), journal));
    QCOMPARE(fileBytes(dir.filePath("r.csv")), csv);
    QString error;
    // The writer of the report does not create missing folders; it returns false and fills in the
    // error.
    QVERIFY(!writeBatchReport(dir.filePath("missing/r.csv"), journal, &error));
    QVERIFY(!error.isEmpty());
}

// output chooses where the batch puts its results, and with it the folder in which the journal is
// blocked; diskFull blocks it by lack of space instead.
void JournalTest::batchWithoutItsJournalDoesNotStart_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("a file named .cartofolio in the photo folder") << false << false;
    QTest::newRow("a file named .cartofolio in the output folder") << true << false;
    QTest::newRow("a full disk") << false << true;
}

// A batch that could not be undone is not run: it stops before its first
// photo and says why.
void JournalTest::batchWithoutItsJournalDoesNotStart()
{
    QFETCH(bool, output);
    QFETCH(bool, diskFull);
    // Declared out here so that the small file system lasts until the end of the test and not just
    // of the block that creates it.
    std::unique_ptr<testfaults::SmallFileSystem> disk;
    QTemporaryDir temporary;
    QString base = temporary.path();
    if (diskFull) {
        disk = std::make_unique<testfaults::SmallFileSystem>(512 * 1024);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->reason()));
        base = disk->path();
    }
    const QString photos = QDir(base).filePath(QStringLiteral("photos"));
    const QString out = QDir(base).filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(photos) && QDir().mkpath(out));
    for (int i = 0; i < 3; ++i)
        QVERIFY(testphotos::writeGpsPhoto(QDir(photos).filePath(QStringLiteral("IMG_%1.jpg").arg(i))));
    // The photos have to be written before the disk is filled. In the other rows a plain file
    // takes the path of the journal folder, so that folder can't be made.
    if (diskFull)
        QVERIFY(disk->fillLeaving(0));
    else
        QVERIFY(writeBytes(journalFolder(output ? out : photos), "in the way"));
    // Taken after the obstacle is in place, so that the obstacle counts as part of the state that
    // must not change.
    QMap<QString, QByteArray> before;
    for (const QString &file : filesBelow(base))
        before.insert(file, fileBytes(QDir(base).filePath(file)));

    ProcessingOptions options = exifOptions();
    options.renamePhotos = true;
    // Exactly one of backup and output folder is on in each row.
    options.makeBackup = !output;
    options.useOutputDir = output;
    options.outputDir = out;
    const RecordedBatch batch = runRecordedBatch(photos, options);

    QVERIFY(batch.summary.recordFailed);
    QCOMPARE(batch.summary.leftUntouched, 3);
    // No photo was done and none failed: the three were not attempted at all, which is different
    // from trying and giving up.
    QCOMPARE(batch.summary.done + batch.summary.failed, 0);
    QVERIFY2(
        batch.lines.first().startsWith(QStringLiteral("Error: no se pudo crear el registro del proceso: ")),
        qPrintable(batch.lines.join('\n')));
    QVERIFY(batch.lines.filter(QStringLiteral("Procesando")).isEmpty());
    QVERIFY(batchSummaryLine(batch.summary)
                .contains(QStringLiteral("el registro del proceso no pudo escribirse")));
    const QString completion = batchCompletionText(batch.summary);
    QVERIFY2(completion.contains(
                 QStringLiteral("El proceso se detuvo: no se pudo crear el registro del proceso: ")) &&
                 completion.contains(QStringLiteral("Sin tocar: 3")),
             qPrintable(completion));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(fileBytes(QDir(base).filePath(it.key())), it.value());
    // Catches files added or removed, such as a backup made too early. The keys of a QMap are in
    // ascending order, so filesBelow() has to list in that order too.
    QCOMPARE(filesBelow(base), before.keys());
}

// A journal line that cannot be written (files held to a size here, as a
// full disk holds them) stops the batch from taking new photos; the photos
// on their way finish, and every photo changed can still be undone from
// what the journal holds.
void JournalTest::failedJournalLineStopsTheBatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Goes together with the limit below: 12288 bytes over 40 photos leaves about 307 for each
    // line, less than an entry with paths and digests takes. With fewer photos the journal might
    // fit and the test would fail.
    constexpr int count = 40;
    QMap<QString, QByteArray> originals;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(name)));
        originals.insert(name, fileBytes(dir.filePath(name)));
    }
    ProcessingOptions options = exifOptions();
    options.renamePhotos = true;
    options.makeBackup = true;
    RecordedBatch batch;
    {
        // The limit applies for the length of this block only. Reading the journal and undoing
        // come after it, as the undo has to write files again.
        const testfaults::FileSizeLimit limit(12 * 1024);
        batch = runRecordedBatch(dir.path(), options);
    }
    const QString context = batch.lines.join('\n');
    QVERIFY2(batch.summary.recordFailed, qPrintable(context));
    // Only "some" can be asked for: how many photos are already on their way when the line fails
    // depends on timing and on the length of the paths.
    QVERIFY2(batch.summary.leftUntouched > 0, qPrintable(context));
    QVERIFY2(
        !batch.lines.filter(QStringLiteral("Proceso detenido: no se pudo escribir el registro del proceso"))
             .isEmpty(),
        qPrintable(context));
    // No line was left cut: the journal reads to its end.
    const QString journalPath = latestUndoableJournal(dir.path());
    BatchJournal journal;
    QVERIFY(readJournal(journalPath, journal));
    QCOMPARE(journal.unreadLines, 0);
    // Photos left untouched must still be under their first name with the same bytes, since no
    // journal line speaks of them.
    for (const PhotoOutcome &outcome : batch.outcomes)
        if (outcome.status == PhotoStatus::LeftUntouched)
            QCOMPARE(fileBytes(outcome.sourcePath),
                     originals.value(QFileInfo(outcome.sourcePath).fileName()));

    // Undoes from the journal as read back from disk, with no help from the batch's results. A
    // photo changed without a line in it would keep its new name and fail below.
    const UndoResult undone = runUndo(planUndo(journalPath, journal));
    QVERIFY2(undone.leftAlone + undone.failed == 0, qPrintable(undone.lines.join('\n')));
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        QCOMPARE(fileBytes(dir.filePath(it.key())), it.value());
    // The pattern takes only .jpg files directly in the folder, leaving out subfolders. The
    // numbers in the names are padded to two digits.
    QCOMPARE(filesBelow(dir.path()).filter(QRegularExpression(QStringLiteral("^[^/]+\\.jpg$"))),
             originals.keys());
}

// The guiless main starts only a core application, so this test runs without a display. The moc
// file is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(JournalTest)
#include "JournalTest.moc"
