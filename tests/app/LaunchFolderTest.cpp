/*
 * Checks how the paths given at launch are turned into one photo folder, and that the window shows
 * a folder handed to it. The path cases are table rows run against a small scratch tree built anew
 * for each row; the window case is separate and does not go through the path function.
 */
#include "WindowTestSupport.h"

#include "app/LaunchFolder.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace windowtest;

class LaunchFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void folderOfTheGivenPaths_data();
    void folderOfTheGivenPaths();
    void windowShowsTheFolder();
};

// Paths are relative to a scratch folder holding fotos/a.jpg, fotos/b.jpg and
// otras/c.jpg; "" as expected means no folder.
void LaunchFolderTest::folderOfTheGivenPaths_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing given") << QStringList{} << "";
    QTest::newRow("a folder") << QStringList{"fotos"} << "fotos";
    QTest::newRow("a folder with a trailing slash") << QStringList{"fotos/"} << "fotos";
    QTest::newRow("one photo") << QStringList{"fotos/a.jpg"} << "fotos";
    QTest::newRow("photos of one folder") << QStringList{"fotos/a.jpg", "fotos/b.jpg"} << "fotos";
    // The order of the arguments decides, not the alphabet: otras wins here although fotos sorts
    // before it.
    QTest::newRow("photos of two folders: the first") << QStringList{"otras/c.jpg", "fotos/a.jpg"} << "otras";
    QTest::newRow("a missing path is passed over") << QStringList{"fotos/nada.jpg", "otras/c.jpg"} << "otras";
    QTest::newRow("only missing paths") << QStringList{"nada", "fotos/nada.jpg"} << "";
}

void LaunchFolderTest::folderOfTheGivenPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir root(scratch.path());
    QVERIFY(root.mkpath(QStringLiteral("fotos")));
    QVERIFY(root.mkpath(QStringLiteral("otras")));
    // Opening for writing is enough to create the file. The photos stay empty, so only their paths
    // can matter to the result.
    for (const char *name : {"fotos/a.jpg", "fotos/b.jpg", "otras/c.jpg"})
        QVERIFY(QFile(root.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));

    QStringList absolute;
    // Joined as plain text, so the trailing slash of "fotos/" reaches the function unchanged.
    for (const QString &path : paths)
        absolute << scratch.path() + QLatin1Char('/') + path;
    QCOMPARE(photoFolderFromArguments(absolute), expected.isEmpty() ? QString() : root.filePath(expected));
}

void LaunchFolderTest::windowShowsTheFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TestWindow t;
    t.window()->setPhotoFolder(folder.path());
    QCOMPARE(t.get<QLineEdit>("photoDirEdit")->text(), folder.path());
}

WINDOW_TEST_MAIN(LaunchFolderTest)
#include "LaunchFolderTest.moc"
