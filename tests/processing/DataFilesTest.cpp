#include "processing/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class DataFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void findsTheFileInEitherLayout_data();
    void findsTheFileInEitherLayout();
    void theRunningProgramFindsTheDefaultFont();
};

// A prefix with bin/ and share/cartofolio/; "beside" is what bin/ holds
// under the file's name (nothing, the file, or a folder), "installed" whether
// share/cartofolio/ holds the file.
void DataFilesTest::findsTheFileInEitherLayout_data()
{
    QTest::addColumn<QString>("beside");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected"); // relative to the prefix

    QTest::newRow("build tree") << "file" << false << "bin/notosans.ttf";
    QTest::newRow("installed tree") << "" << true << "share/cartofolio/notosans.ttf";
    QTest::newRow("both: the build tree wins") << "file" << true << "bin/notosans.ttf";
    QTest::newRow("neither: named beside the executable") << "" << false << "bin/notosans.ttf";
    QTest::newRow("a folder beside is no data file") << "folder" << true << "share/cartofolio/notosans.ttf";
}

void DataFilesTest::findsTheFileInEitherLayout()
{
    QFETCH(QString, beside);
    QFETCH(bool, installed);
    QFETCH(QString, expected);

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    QVERIFY(root.mkpath(QStringLiteral("share/cartofolio")));
    if (beside == QLatin1String("folder"))
        QVERIFY(root.mkpath(QStringLiteral("bin/notosans.ttf")));
    if (beside == QLatin1String("file"))
        QVERIFY(QFile(root.filePath(QStringLiteral("bin/notosans.ttf"))).open(QIODevice::WriteOnly));
    if (installed)
        QVERIFY(
            QFile(root.filePath(QStringLiteral("share/cartofolio/notosans.ttf"))).open(QIODevice::WriteOnly));

    QCOMPARE(findDataFileFrom(root.filePath(QStringLiteral("bin")), QStringLiteral("notosans.ttf")),
             root.filePath(expected));
}

void DataFilesTest::theRunningProgramFindsTheDefaultFont()
{
    // The tests run from the build tree, where the font is copied beside them.
    QCOMPARE(findDataFile(QStringLiteral("notosans.ttf")),
             QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf"));
    QVERIFY(QFile::exists(findDataFile(QStringLiteral("notosans.ttf"))));
}

QTEST_GUILESS_MAIN(DataFilesTest)
#include "DataFilesTest.moc"
