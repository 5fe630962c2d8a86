/*
 * Checks how a batch is divided into numbered parts, so that separate runs can each take one part
 * of the same folder. The split must give every photo to exactly one part, and must not depend on
 * the order of the list, on the other photos present or on how the folder path is written. Files
 * that the batch itself produced, known by their folder or by a position-like name, must land in
 * no part. Most cases work on plain path strings; only the last test creates files and links.
 */
#include "processing/BatchParts.h"
#include "processing/DefaultOptions.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class BatchPartsTest : public QObject
{
    Q_OBJECT

private slots:
    void partsAreDisjointAndCoverEveryPhoto();
    void positionNames_data();
    void positionNames();
    void ownFilesAreInNoPart();
    void everySpellingOfTheFolderSplitsAlike_data();
    void everySpellingOfTheFolderSplitsAlike();
};

void BatchPartsTest::partsAreDisjointAndCoverEveryPhoto()
{
    // These are only strings; no such files are created. The names run from DSC_0000.JPG to
    // DSC_0199.JPG.
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths << QStringLiteral("/campo/DSC_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    const ProcessingOptions options = defaultProcessingOptions();
    QSet<QString> seen;
    for (int part = 1; part <= 3; ++part) {
        // Parts are numbered from 1. An even split of 200 photos would give about 67 to each, and
        // the bounds of 41 to 89 leave room for an uneven one.
        const QStringList mine = photosOfPart(options, QStringLiteral("/campo"), paths, part, 3);
        // Roughly a third each, in sorted order, whatever order they came in.
        QVERIFY2(mine.size() > 40 && mine.size() < 90, qPrintable(QString::number(mine.size())));
        QStringList sorted = mine;
        sorted.sort();
        QCOMPARE(mine, sorted);
        QStringList reversed(paths.crbegin(), paths.crend());
        // The same paths in reverse order must give the same list, so runs that list the folder
        // differently still agree on the split.
        QCOMPARE(photosOfPart(options, QStringLiteral("/campo"), reversed, part, 3), mine);
        for (const QString &path : mine) {
            // A path met twice would belong to two parts. Together with the size check after the
            // loop, this proves that the parts overlap nowhere and leave nothing out.
            QVERIFY2(!seen.contains(path), qPrintable(path));
            seen.insert(path);
        }
    }
    QCOMPARE(seen.size(), paths.size());

    // A photo keeps its part whatever else the folder holds.
    const QString one = QStringLiteral("/campo/DSC_0007.JPG");
    // partOfPhoto gets the name relative to the folder while photosOfPart gets full paths, and the
    // two must agree. The list holds a single photo here, so its part cannot come from its place
    // in the list.
    const int part = partOfPhoto(QStringLiteral("DSC_0007.JPG"), 3);
    QVERIFY(photosOfPart(options, QStringLiteral("/campo"), {one}, part, 3).contains(one));
    QCOMPARE(partOfPhoto(QStringLiteral("cualquiera.jpg"), 1), 1);
}

void BatchPartsTest::positionNames_data()
{
    QTest::addColumn<QString>("prefix"); // empty: no prefix
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isPosition");
    QTest::newRow("plain") << ""
                           << "19H 344846 6297700.jpg" << true;
    QTest::newRow("numbered") << ""
                              << "19H 344846 6297700 (12).jpg" << true;
    // The zone number is not padded, so a single digit has to be accepted.
    QTest::newRow("one digit zone") << ""
                                    << "7C 500000 1000000.jpg" << true;
    QTest::newRow("camera name") << ""
                                 << "DSC_0001.jpg" << false;
    QTest::newRow("other extension") << ""
                                     << "19H 344846 6297700.png" << false;
    QTest::newRow("prefixed") << "OBR_1+"
                              << "OBR_1+19H 344846 6297700.jpg" << true;
    // With a prefix set, a position name that lacks it does not count as the batch's own.
    QTest::newRow("prefix expected") << "OBR_"
                                     << "19H 344846 6297700.jpg" << false;
}

void BatchPartsTest::positionNames()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QFETCH(bool, isPosition);
    ProcessingOptions options = defaultProcessingOptions();
    options.usePrefix = !prefix.isEmpty();
    options.prefix = prefix;
    QCOMPARE(isPositionName(options, name), isPosition);
}

void BatchPartsTest::ownFilesAreInNoPart()
{
    ProcessingOptions options = defaultProcessingOptions();
    options.includeSubdirs = true;
    // Two of the five are the batch's own under the default options: the file in Backup and the
    // one named after a position.
    const QStringList paths{"/f/a.jpg", "/f/Backup/a_backup.jpg", "/f/19H 344846 6297700.jpg",
                            "/f/salida/b.jpg", "/f/sub/c.jpg"};
    // Joins both parts, so a path missing from the result is in no part, and one in both would
    // appear twice. The options are captured by reference, so the changes made further down take
    // effect in later calls.
    const auto all = [&] {
        QStringList taken;
        for (int part = 1; part <= 2; ++part)
            taken += photosOfPart(options, QStringLiteral("/f"), paths, part, 2);
        taken.sort();
        return taken;
    };
    QCOMPARE(all(), QStringList({"/f/a.jpg", "/f/salida/b.jpg", "/f/sub/c.jpg"}));

    // With an output folder set, that folder is skipped and Backup counts as an ordinary source
    // folder. "Backup" sorts before "a.jpg" because capitals come first in the plain string order.
    options.useOutputDir = true;
    options.outputDir = QStringLiteral("/f/salida");
    QCOMPARE(all(), QStringList({"/f/Backup/a_backup.jpg", "/f/a.jpg", "/f/sub/c.jpg"}));

    // Without renaming, no file name is the batch's own.
    options.renamePhotos = false;
    // Only /f/salida/b.jpg is left out now; the position-named file counts as a photo again.
    QCOMPARE(all().size(), 4);
}

void BatchPartsTest::everySpellingOfTheFolderSplitsAlike_data()
{
    // Spellings of <tmp>/campo/fotos, from the working folder <tmp>/campo.
    QTest::addColumn<QString>("spelling"); // @ stands for the temporary folder
    QTest::newRow("absolute") << "@/campo/fotos";
    QTest::newRow("absolute with a slash") << "@/campo/fotos/";
    QTest::newRow("relative") << "fotos";
    QTest::newRow("./") << "./fotos";
    QTest::newRow("../") << "../campo/fotos";
    QTest::newRow("dot segments") << "@/campo/./otra/../fotos";
    QTest::newRow("symlink") << "@/enlace";
    QTest::newRow("relative symlink") << "../enlace";
    QTest::newRow("symlink to a parent") << "@/arriba/fotos";
}

void BatchPartsTest::everySpellingOfTheFolderSplitsAlike()
{
    QFETCH(QString, spelling);
    QTemporaryDir tmp;
    // The temporary folder may itself be reached through a link, so its real path is used to build
    // the others.
    const QString base = QFileInfo(tmp.path()).canonicalFilePath();
    const QString fotos = base + QStringLiteral("/campo/fotos");
    QVERIFY(QDir().mkpath(fotos + QStringLiteral("/sub")));
    // The spelling with dot segments passes through this folder, so it has to exist.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/campo/otra")));
    // Every fifth photo goes into sub, which puts 8 there and 32 directly in fotos. The files stay
    // empty, as only their names matter for the split.
    for (int i = 0; i < 40; ++i) {
        QFile photo(fotos + (i % 5 == 0 ? QStringLiteral("/sub") : QString()) +
                    QStringLiteral("/DSC_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(photo.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(fotos, base + QStringLiteral("/enlace")));
    QVERIFY(QFile::link(base + QStringLiteral("/campo"), base + QStringLiteral("/arriba")));

    const QString before = QDir::currentPath();
    // The relative spellings resolve against this folder. No check stands between here and the
    // restoring call, because a failing one would return early and leave the process in a folder
    // about to be deleted.
    QVERIFY(QDir::setCurrent(base + QStringLiteral("/campo")));
    ProcessingOptions options = defaultProcessingOptions();
    options.includeSubdirs = true;
    // Returns the four parts as real paths, since the listed paths differ with the spelling of the
    // folder. The order within a part is kept, so it is compared too.
    const auto split = [&options](const QString &folder) {
        QList<QStringList> parts;
        for (int part = 1; part <= 4; ++part) {
            QStringList names;
            for (const QString &path :
                 photosOfPart(options, folder, listBatchPhotos(folder, options, nullptr), part, 4))
                names << QFileInfo(path).canonicalFilePath();
            parts << names;
        }
        return parts;
    };
    const QList<QStringList> reference = split(fotos);
    QString folder = spelling;
    folder.replace(QLatin1Char('@'), base);
    const QList<QStringList> parts = split(folder);
    QDir::setCurrent(before);

    // Without this count, two equally empty splits would pass the comparison.
    int total = 0;
    for (const QStringList &part : reference)
        total += int(part.size());
    QCOMPARE(total, 40);
    QCOMPARE(parts, reference);
}

QTEST_GUILESS_MAIN(BatchPartsTest)
#include "BatchPartsTest.moc"
