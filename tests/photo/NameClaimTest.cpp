/*
 * Checks that giving a file a name never replaces a file that is already there, whether it is
 * moved, linked, copied or newly written. The single-name calls answer with a ClaimResult; the
 * others walk a NameSequence from 0 upwards and return the path they took, or an empty one on
 * failure. Each test works in its own temporary folder and compares both names and contents, since
 * a right name could still hold the wrong bytes. The last test lets eight threads compete for the
 * same sequence.
 */
#include "PipelineFixture.h"

#include "photo/NameClaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using namespace pipelinefixture;

using Claim = std::function<ClaimResult(const QString &, const QString &)>;
// Lets a test data column hold the function, so that one test body can run against each way of
// claiming a name.
Q_DECLARE_METATYPE(Claim)

namespace {

NameSequence photoNames(const QString &base)
{
    // The base is captured by value because the returned function is used after this call has
    // ended. For "p", 0 gives "p.jpg" and 2 gives "p (2).jpg".
    return [base](int n) { return n == 0 ? base + ".jpg" : QStringLiteral("%1 (%2).jpg").arg(base).arg(n); };
}

} // namespace

class NameClaimTest : public QObject
{
    Q_OBJECT

private slots:
    void takenNameIsNeverReplaced_data();
    void takenNameIsNeverReplaced();
    void firstFreeNameIsClaimed();
    void copyAppearsOnlyWhenComplete();
    void concurrentClaimsNeverShareAName_data();
    void concurrentClaimsNeverShareAName();
};

void NameClaimTest::takenNameIsNeverReplaced_data()
{
    QTest::addColumn<Claim>("claim");
    // Both ways of claiming go through the same checks, so they have to agree on what counts as
    // Taken, Claimed and Failed.
    QTest::newRow("renameat2") << Claim(
        [](const QString &a, const QString &b) { return moveToUnusedName(a, b); });
    QTest::newRow("link and unlink") << Claim(
        [](const QString &a, const QString &b) { return linkAndUnlink(a, b); });
}

void NameClaimTest::takenNameIsNeverReplaced()
{
    QFETCH(Claim, claim);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath("a.jpg");
    const QString taken = dir.filePath("b.jpg");
    const QString free = dir.filePath("c.jpg");
    QVERIFY(writeBytes(from, "photo"));
    QVERIFY(writeBytes(taken, "someone else's"));

    // A refused claim must change nothing: the file at the target and the source both keep their
    // bytes.
    QCOMPARE(claim(from, taken), ClaimResult::Taken);
    QCOMPARE(fileBytes(taken), QByteArray("someone else's"));
    QCOMPARE(fileBytes(from), QByteArray("photo"));

    QCOMPARE(claim(from, free), ClaimResult::Claimed);
    QCOMPARE(fileBytes(free), QByteArray("photo"));
    QVERIFY(!QFileInfo::exists(from));

    // A missing source is Failed, not Taken. The listing below also shows that the attempt left no
    // "d.jpg" behind.
    QCOMPARE(claim(dir.filePath("missing.jpg"), dir.filePath("d.jpg")), ClaimResult::Failed);
    QCOMPARE(filesBelow(dir.path()), QStringList({"b.jpg", "c.jpg"}));
}

void NameClaimTest::firstFreeNameIsClaimed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("p.jpg"), "1"));
    QVERIFY(writeBytes(dir.filePath("p (1).jpg"), "2"));
    QVERIFY(writeBytes(dir.filePath("x.jpg"), "3"));

    // Its own name counts as taken.
    QCOMPARE(moveToFirstUnusedName(dir.filePath("p.jpg"), dir.path(), photoNames("p")),
             dir.filePath("p (2).jpg"));
    // The move above has freed "p.jpg", so the sequence starts over at 0 and finds it unused. A
    // counter remembered between calls would fail here.
    QCOMPARE(moveToFirstUnusedName(dir.filePath("x.jpg"), dir.path(), photoNames("p")),
             dir.filePath("p.jpg"));
    QCOMPARE(filesBelow(dir.path()), QStringList({"p (1).jpg", "p (2).jpg", "p.jpg"}));
    // The contents tell who took which name: "1" was moved to number 2, and "3" came from "x.jpg".
    QCOMPARE(fileBytes(dir.filePath("p (2).jpg")), QByteArray("1"));
    QCOMPARE(fileBytes(dir.filePath("p.jpg")), QByteArray("3"));
}

void NameClaimTest::copyAppearsOnlyWhenComplete()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("backup"));
    const QString source = dir.filePath("src.jpg");
    QByteArray bytes(3 << 20, '\0');
    // As 7 is odd, the values repeat only after 256 bytes. A copy that lost or shifted a smaller
    // piece would therefore differ.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    QVERIFY(writeBytes(source, bytes));
    // The source is read-only even for its owner, so the copy can only become writable through the
    // permission that the call below adds.
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString backupDir = dir.filePath("backup");
    QVERIFY(writeBytes(backupDir + "/src_backup.jpg", "older backup"));

    const auto names = [](int n) {
        // No space before the bracket here, unlike in photoNames: the caller's function alone
        // decides the form of the name.
        return n == 0 ? QStringLiteral("src_backup.jpg") : QStringLiteral("src_backup(%1).jpg").arg(n);
    };
    const QString copy = copyToFirstUnusedName(source, backupDir, names, QFileDevice::WriteOwner);
    QCOMPARE(copy, backupDir + "/src_backup(1).jpg");
    QCOMPARE(fileBytes(copy), bytes);
    // The mask drops the bits for others and those Qt reports for the current user. What remains
    // is the source's 0440 plus the added owner write, 0640.
    QCOMPARE(QFileInfo(copy).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    QCOMPARE(fileBytes(backupDir + "/src_backup.jpg"), QByteArray("older backup"));

    // A source that cannot be read leaves nothing behind, not even hidden.
    QVERIFY(copyToFirstUnusedName(dir.filePath("gone.jpg"), backupDir, names).isEmpty());
    // Hidden files are listed so that a leftover temporary one would show. The numbered name comes
    // first because "(" sorts before ".".
    QCOMPARE(QDir(backupDir).entryList(QDir::Files | QDir::Hidden),
             QStringList({"src_backup(1).jpg", "src_backup.jpg"}));

    // Names 0 and 1 are in use, and the failed copy must not have used up a number, so the text
    // lands on 2.
    QCOMPARE(writeToFirstUnusedName("text\n", backupDir, names), backupDir + "/src_backup(2).jpg");
    QCOMPARE(fileBytes(backupDir + "/src_backup(2).jpg"), QByteArray("text\n"));
}

void NameClaimTest::concurrentClaimsNeverShareAName_data()
{
    QTest::addColumn<bool>("copies");
    QTest::newRow("renames") << false;
    QTest::newRow("copies") << true;
}

void NameClaimTest::concurrentClaimsNeverShareAName()
{
    QFETCH(bool, copies);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("in"));
    QVERIFY(QDir(dir.path()).mkdir("out"));
    constexpr int threads = 8;
    constexpr int perThread = 25;
    // Each of the 200 files holds its own number, so the contents can later prove that none was
    // lost or copied twice.
    for (int i = 0; i < threads * perThread; ++i)
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("in/%1").arg(i)), QByteArray::number(i)));

    QMutex mutex;
    QStringList claimed;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because it changes while the threads run. The rest is captured by
        // reference and stays alive because the threads are waited for below. Thread 3, for
        // example, handles files 75 to 99.
        workers << QThread::create([&, t] {
            for (int i = t * perThread; i < (t + 1) * perThread; ++i) {
                const QString from = dir.filePath(QStringLiteral("in/%1").arg(i));
                const QString path =
                    copies ? copyToFirstUnusedName(from, dir.filePath("out"), photoNames("19J"))
                           : moveToFirstUnusedName(from, dir.filePath("out"), photoNames("19J"));
                // Locked only after the claim, so the claims really overlap and only the shared
                // list is protected. Taking the lock earlier would line the threads up and leave
                // nothing to test.
                QMutexLocker locker(&mutex);
                claimed << path;
            }
        });
        workers.last()->start();
    }
    for (QThread *worker : std::as_const(workers)) {
        // The list is read without the lock further down, which is allowed only once each thread
        // has ended. A thread object must not be deleted while it is running either.
        worker->wait();
        delete worker;
    }

    QCOMPARE(QSet<QString>(claimed.cbegin(), claimed.cend()).size(), threads * perThread);
    // Needed beside the count above: 199 different names and one failed, empty path would also
    // make 200 different entries.
    QVERIFY(!claimed.contains(QString()));
    // Every source's bytes sit under exactly one name, and nothing else is there.
    const QStringList files = QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), threads * perThread);
    QSet<QByteArray> contents;
    for (const QString &file : files)
        contents.insert(fileBytes(dir.filePath("out/" + file)));
    QCOMPARE(contents.size(), threads * perThread);
}

QTEST_GUILESS_MAIN(NameClaimTest)
#include "NameClaimTest.moc"
