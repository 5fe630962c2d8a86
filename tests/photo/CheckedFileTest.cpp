/*
 * Puts the same bytes in a file in three ways, by atomic replacement, whole write and checked
 * append, first with room to spare and then under a file-size limit. One table feeds both tests.
 * They read the file back and list its folder, so a leftover beside it shows up as well as wrong
 * content. The remaining tests stand alone: one fills a small mounted file system, the other looks
 * at permissions, links and the reasons given for bad paths.
 */
#include "TestFaults.h"

#include "photo/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, so the comparisons below expect content that is
// never empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries count too, since a leftover could have a name with a leading dot.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using Writer = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;

bool appendChecked(const QString &path, const QByteArray &bytes, QString *error)
{
    CheckedFile file;
    // The chain stops at the first step that fails. sync() and close() belong to it because a
    // write can be accepted and its error show up only there.
    const bool ok =
        file.open(path, CheckedFile::Mode::Append) && file.write(bytes) && file.sync() && file.close();
    if (!ok)
        *error = file.errorString();
    return ok;
}

} // namespace

// QTest carries column values in QMetaType, which has to be told of a std::function. The macro
// must stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Writer)

class CheckedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void writers_data()
    {
        // Both tests use these rows: writers() fetches "replaces", shortWriteFails() fetches
        // "atomic".
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("replaces"); // false: adds to the old content
        QTest::addColumn<bool>("atomic");   // a failure leaves the old content
        QTest::newRow("replaced atomically") << Writer([](const QString &p, const QByteArray &b, QString *e) {
            return replaceFileAtomically(p, b, e);
        }) << true << true;
        QTest::newRow("written whole") << Writer(writeWholeFile) << true << false;
        QTest::newRow("appended") << Writer(appendChecked) << false << false;
    }

    void writers()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, replaces);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tabla.csv"));
        const QByteArray old("viejo\n");
        QVERIFY(writeWholeFile(path, old));
        const QByteArray fresh(9000, 'n');
        QString error;
        QVERIFY2(writer(path, fresh, &error), qPrintable(error));
        // Replacing must leave 9000 bytes, appending 6 + 9000 = 9006.
        QCOMPARE(contentOf(path), replaces ? fresh : old + fresh);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("tabla.csv")});
    }

    // A write that falls short on the way (a file-size limit fails it as a
    // full disk does, for root too) is a failure naming the file and why.
    void shortWriteFails_data() { writers_data(); }

    void shortWriteFails()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, atomic);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tabla.csv"));
        const QByteArray old("viejo\n");
        QVERIFY(writeWholeFile(path, old));
        QString error;
        bool written = true;
        {
            // The old 6 bytes fit under the limit and the new 9000 do not, whichever writer runs.
            // The block ends the limit's life before the results are checked.
            const testfaults::FileSizeLimit limit(6000);
            written = writer(path, QByteArray(9000, 'n'), &error);
        }
        QVERIFY(!written);
        // The message must name the path the caller gave, also when the file is replaced
        // atomically.
        QCOMPARE(error, QStringLiteral("No se pudo escribir ") + path +
                            QStringLiteral(": el archivo es demasiado grande para el sistema de archivos"));
        // Replacing leaves the old file as it was and nothing beside it.
        if (atomic)
            QCOMPARE(contentOf(path), old);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("tabla.csv")});
    }

    // The case Qt's buffered devices lose: a file under 16 KB on a disk
    // that has only a few KB left.
    void fullDiskRefusesSmallFiles()
    {
        testfaults::SmallFileSystem disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString folder = disk.path() + QStringLiteral("/fotos");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/informe.csv");
        const QByteArray old(3000, 'o');
        QVERIFY(writeWholeFile(path, old));
        // Leaves too little for the 12 KB attempts and enough for the 2 KB one, while the old 3000
        // bytes keep their place.
        QVERIFY(disk.fillLeaving(8 * 1024));

        QString error;
        QVERIFY(!replaceFileAtomically(path, QByteArray(12 * 1024, 'n'), &error));
        QCOMPARE(error, QStringLiteral("No se pudo escribir ") + path +
                            QStringLiteral(": no queda espacio en el disco"));
        QCOMPARE(contentOf(path), old);
        QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("informe.csv")});

        // What fits is written.
        QVERIFY2(replaceFileAtomically(path, QByteArray(2048, 'n'), &error), qPrintable(error));
        QCOMPARE(contentOf(path), QByteArray(2048, 'n'));

        QVERIFY(!writeWholeFile(folder + QStringLiteral("/otro.csv"), QByteArray(12 * 1024, 'n'), &error));
        QVERIFY2(error.endsWith(QStringLiteral(": no queda espacio en el disco")), qPrintable(error));
    }

    void replacementKeepsPermissionsAndLinks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("perfil.json"));
        QVERIFY(writeWholeFile(path, "{}"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(replaceFileAtomically(path, "{\"a\":1}"));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        // The mask drops the file type bits and keeps the permission bits; read and write for the
        // owner plus read for the group is 0640.
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        // A link is written through: it stays a link, its target changes.
        const QString link = dir.filePath(QStringLiteral("enlace.json"));
        QVERIFY(QFile::link(path, link));
        QVERIFY(replaceFileAtomically(link, "{\"b\":2}"));
        QVERIFY(QFileInfo(link).isSymLink());
        // Read by the target's own path: had the link been replaced by a plain file, the earlier
        // content would still be here.
        QCOMPARE(contentOf(path), QByteArray("{\"b\":2}"));

        QString error;
        QVERIFY(!replaceFileAtomically(dir.path(), "x", &error));
        QCOMPARE(error,
                 QStringLiteral("No se pudo escribir ") + dir.path() + QStringLiteral(": es una carpeta"));
        QVERIFY(!replaceFileAtomically(dir.filePath(QStringLiteral("no-existe/a.csv")), "x", &error));
        QVERIFY2(error.endsWith(QStringLiteral(": la carpeta no existe")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(CheckedFileTest)
#include "CheckedFileTest.moc"
