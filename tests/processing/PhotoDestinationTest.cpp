/*
 * Runs whole batches over photos in temporary folders and checks where results, backups and
 * renamed files end up. A test builds its folder, fills a ProcessingOptions, runs the batch
 * through the fixture's helpers and then compares the log lines, the file names found on disk and
 * the file bytes. Where a photo must come through unchanged, its bytes are read before the run and
 * compared after it. The _data methods supply rows that QFETCH reads by column name, so a column's
 * name and type must agree on both sides.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

namespace {

// The name expected for a photo from writeGpsPhoto when its position comes from EXIF: zone and
// letter, easting, northing. It must change together with the position that helper writes.
const QString fallbackName = QStringLiteral("19H 500000 6000000");

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for its namesake, which then runs once per row.
class PhotoDestinationTest : public QObject
{
    Q_OBJECT

private slots:
    void outputTreeMirrorsFolders();
    void outputFolderEqualToSourceIsRefused_data();
    void outputFolderEqualToSourceIsRefused();
    void backupNamesNeverRepeat();
    void backupMirrorsSubfolders();
    void failedBackupLeavesPhotoUntouched_data();
    void failedBackupLeavesPhotoUntouched();
    void photoMissingFromTableIsLeftAlone_data();
    void photoMissingFromTableIsLeftAlone();
    void renaming_data();
    void renaming();
    void manyPhotosWithOnePositionGetDistinctNames();
};

void PhotoDestinationTest::outputTreeMirrorsFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("photos/a/b")));
    // The output tree is made beforehand because an older x.jpg has to lie in it before the run.
    QVERIFY(root.mkpath(QStringLiteral("out/a/b")));
    const QString source = root.filePath(QStringLiteral("photos/a/b/x.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(source));
    // These tags include the camera make, which is looked up in the result at the end to show that
    // the metadata came along with the picture.
    QVERIFY(testphotos::writeTags(source, testphotos::cameraTags()));
    const QByteArray sourceBytes = fileBytes(source);
    const QString destination = root.filePath(QStringLiteral("out/a/b/x.jpg"));
    // Plain text under the result's name. Had the batch left this file in place, the image size
    // and the tag check below would both fail.
    QVERIFY(writeBytes(destination, "an older result"));

    ProcessingOptions options = exifOptions();
    options.includeSubdirs = true;
    options.useOutputDir = true;
    options.outputDir = root.filePath(QStringLiteral("out"));
    const QStringList lines = runBatch(root.filePath(QStringLiteral("photos")), options);

    // The whole log is given as the failure text, so a changed message can be read straight from
    // the test's output.
    QVERIFY2(lines.contains(QStringLiteral("Copiado a la carpeta de salida: ") + destination),
             qPrintable(lines.join('\n')));
    QCOMPARE(fileBytes(source), sourceBytes);
    // One entry and no more: the older x.jpg was replaced under the same relative path, not kept
    // beside a numbered copy.
    QCOMPARE(filesBelow(root.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("a/b/x.jpg")});
    QCOMPARE(QImage(destination).size(), QSize(64, 48));
    QCOMPARE(testphotos::readTag(destination, QStringLiteral("Exif.Image.Make")), QStringLiteral("TestCam"));
}

void PhotoDestinationTest::outputFolderEqualToSourceIsRefused_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("same path") << QString();
    // For a folder /tmp/t this gives /tmp/t/./sub/.., which is /tmp/t again. Comparing the two
    // paths as plain text would take them for different folders.
    QTest::newRow("other spelling") << QStringLiteral("/./sub/..");
}

void PhotoDestinationTest::outputFolderEqualToSourceIsRefused()
{
    QFETCH(QString, spelling);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("x.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    // On disk, sub/.. leads back to the folder only if sub exists.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QByteArray before = fileBytes(photo);

    ProcessingOptions options = exifOptions();
    options.useOutputDir = true;
    options.outputDir = dir.path() + spelling;
    // Renaming is asked for as well, so the test also shows that the refusal stops a photo from
    // getting a new name.
    options.renamePhotos = true;
    const QStringList lines = runBatch(dir.path(), options);

    const QStringList block = blockOf(lines, QStringLiteral("x.jpg"));
    QVERIFY(!block.isEmpty());
    // The refusal must be the last line logged for this photo, so no later step reported anything
    // about it.
    QCOMPARE(block.last(), QStringLiteral("Omitiendo archivo, la ruta de origen y destino son la misma."));
    QVERIFY(block.filter(QStringLiteral("Renombrado")).isEmpty());
    // The folder sub is still there but does not appear, because the expected list names files.
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("x.jpg")});
    QCOMPARE(fileBytes(photo), before);
}

// Runs the batch three times over one photo. A backup name that is taken gets the next number in
// brackets, and earlier backups stay.
void PhotoDestinationTest::backupNamesNeverRepeat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("IMG_1.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    ProcessingOptions options = exifOptions();
    options.makeBackup = true;
    // Each run works on the photo the last one wrote.
    options.reprocessProcessed = true;

    // In the order of the runs. The third run finds both the plain name and the (1) name taken and
    // so arrives at (2).
    const QStringList names{"IMG_1_backup.jpg", "IMG_1_backup(1).jpg", "IMG_1_backup(2).jpg"};
    for (const QString &name : names) {
        // Read again on each turn, because each run rewrites the photo. The new backup must equal
        // the photo as it stood just before that run, not the very first original.
        const QByteArray before = fileBytes(photo);
        const QStringList lines = runBatch(dir.path(), options);
        const QString backup = dir.filePath(QStringLiteral("Backup/") + name);
        QVERIFY2(lines.contains(QStringLiteral("Backup creado: ") + backup), qPrintable(lines.join('\n')));
        QCOMPARE(fileBytes(backup), before);
    }
    QStringList sorted = names;
    // The names are compared in text order, where a bracket comes before a dot:
    // IMG_1_backup(1).jpg and IMG_1_backup(2).jpg stand ahead of IMG_1_backup.jpg.
    sorted.sort();
    QCOMPARE(filesBelow(dir.filePath(QStringLiteral("Backup"))), sorted);
}

void PhotoDestinationTest::backupMirrorsSubfolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a")));
    const QString photo = dir.filePath(QStringLiteral("a/x.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    const QByteArray before = fileBytes(photo);

    ProcessingOptions options = exifOptions();
    options.makeBackup = true;
    options.includeSubdirs = true;
    const QStringList lines = runBatch(dir.path(), options);

    // The subfolder is repeated inside one Backup folder at the top of the batch folder; no Backup
    // folder is made beside the photo in a.
    QVERIFY(lines.contains(QStringLiteral("Backup creado: ") +
                           dir.filePath(QStringLiteral("Backup/a/x_backup.jpg"))));
    // Capital letters sort before small ones, hence Backup first. Exactly two files also means
    // that the copy was not backed up in its turn, although subfolders are included.
    QCOMPARE(filesBelow(dir.path()), QStringList({"Backup/a/x_backup.jpg", "a/x.jpg"}));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("Backup/a/x_backup.jpg"))), before);
}

// The rows make the backup fail at two different steps. In the first, the folder cannot be made.
// In the second, the folder is possible but the copy is not: 246 letters plus .jpg are 250 bytes,
// within the usual limit of 255 for a file name, while 246 plus the 11 of _backup.jpg are 257.
void PhotoDestinationTest::failedBackupLeavesPhotoUntouched_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("backupIsFile");
    // A piece of the reason that must stand in the error line, between the photo's name and the
    // closing sentence.
    QTest::addColumn<QString>("cause");
    QTest::newRow("a file where the Backup folder goes")
        << QStringLiteral("x.jpg") << true << QStringLiteral("no se pudo crear la carpeta");
    // The name fits the folder; "<base>_backup.jpg" does not.
    QTest::newRow("backup name too long")
        << QString(246, QLatin1Char('n')) + QStringLiteral(".jpg") << false << QStringLiteral("No se pudo");
}

// With backups asked for, the copy is the user's only way back: a photo
// without it is neither renamed nor stamped.
void PhotoDestinationTest::failedBackupLeavesPhotoUntouched()
{
    QFETCH(QString, name);
    QFETCH(bool, backupIsFile);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(name);
    QVERIFY(testphotos::writeGpsPhoto(photo));
    const QByteArray before = fileBytes(photo);
    // A plain file under the folder's name blocks its creation for any user, the superuser
    // included, which permissions would not do.
    if (backupIsFile)
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("Backup")), "not a folder"));
    // Listed after the blocking file is written, so the first row expects that file as well as the
    // photo. The run may neither add nor remove anything.
    QStringList expectedFiles = filesBelow(dir.path());

    ProcessingOptions options = exifOptions();
    options.makeBackup = true;
    options.renamePhotos = true;
    // The recorded variant also hands back the summary and the outcomes, which the log lines alone
    // would not give.
    const RecordedBatch batch = runRecordedBatch(dir.path(), options);

    QCOMPARE(batch.summary.failed, 1);
    QCOMPARE(batch.summary.done, 0);
    const QStringList block = blockOf(batch.lines, name);
    // With no matching line, value(0) gives an empty string, so the check below fails and prints
    // the block instead of reading past the end of the list.
    const QString line = block.filter(QStringLiteral("Error creando backup de ") + name).value(0);
    QVERIFY2(line.contains(cause) && line.endsWith(QStringLiteral("La foto no se modifica.")),
             qPrintable(block.join('\n')));
    QVERIFY(block.filter(QStringLiteral("Renombrado")).isEmpty());
    QCOMPARE(batch.outcomes.value(0).status, PhotoStatus::Failed);
    QCOMPARE(filesBelow(dir.path()), expectedFiles);
    QCOMPARE(fileBytes(photo), before);
}

void PhotoDestinationTest::photoMissingFromTableIsLeftAlone_data()
{
    QTest::addColumn<bool>("useOutputDir");
    // The files expected below the whole temporary folder, not just below photos, so a stray copy
    // in out or Backup would show up.
    QTest::addColumn<QStringList>("files");
    // Nothing is copied for a photo that is left as it is.
    QTest::newRow("output copy") << true << QStringList({"photos/x.jpg", "table.csv"});
    // With no output folder the test turns backups on, so this row asks for the other kind of
    // copy.
    QTest::newRow("backup") << false << QStringList({"photos/x.jpg", "table.csv"});
}

void PhotoDestinationTest::photoMissingFromTableIsLeftAlone()
{
    QFETCH(bool, useOutputDir);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("photos")));
    const QString photo = root.filePath(QStringLiteral("photos/x.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    const QByteArray before = fileBytes(photo);
    const QString table = root.filePath(QStringLiteral("table.csv"));
    // The row says X.jpg and the photo is x.jpg. Names are matched with regard to case, so this
    // row does not count for the photo, and the near miss is what the hint checked below has to
    // name.
    QVERIFY(writeTable(table, {utmRow(QStringLiteral("X.jpg"), 19, 'H', 344846.72, 6297700.16)}));

    ProcessingOptions options = tableOptions(table);
    options.renamePhotos = true;
    options.useOutputDir = useOutputDir;
    // Set in both rows; in the backup row useOutputDir is off and the path must have no effect.
    options.outputDir = root.filePath(QStringLiteral("out"));
    options.makeBackup = !useOutputDir;
    const QStringList lines = runBatch(root.filePath(QStringLiteral("photos")), options);

    QCOMPARE(
        blockOf(lines, QStringLiteral("x.jpg")).last(),
        QStringLiteral("Coordenadas UTM no encontradas en archivo TXT para x.jpg: la foto no se modifica."));
    // A table that matches no photo at all is said once, plainly.
    QCOMPARE(
        lines
            .filter(QStringLiteral("Ninguna fila de la tabla corresponde a una foto de la carpeta: la tabla "
                                   "nombra, por ejemplo, \"X.jpg\" y la carpeta tiene \"x.jpg\"."))
            .size(),
        1);
    QCOMPARE(filesBelow(dir.path()), files);
    QCOMPARE(fileBytes(photo), before);
}

// One table for the naming rules. The names in the expected column must be written in sorted
// order, because they are compared directly with the sorted listing of the result folder.
void PhotoDestinationTest::renaming_data()
{
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QStringList>("tableRows"); // none: EXIF mode
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<bool>("output");       // into an output folder, the sources left alone
    QTest::addColumn<QStringList>("older"); // files already in the output folder

    // The first bytes of a JPEG and of a PNG file. They tell the real format of a result, whatever
    // its extension says.
    const QByteArray jpeg("\xFF\xD8\xFF");
    const QByteArray png("\x89PNG");
    const QString name = fallbackName;
    // Each case in place and into an output folder, where the result is
    // written once, straight under its final name.
    for (const bool output : {false, true}) {
        const QString suffix = output ? QStringLiteral(" (output)") : QString();
        QTest::newRow(qPrintable(QStringLiteral("fixed position") + suffix))
            << QStringList{"IMG_1.jpg"} << QStringList() << QString() << true << QStringList{name + ".jpg"}
            << jpeg << output << QStringList();
        // Both photos work out the same name, so one gets the plain name and the other a number.
        // The row does not say which photo gets which. The numbered name is listed first because a
        // space sorts before a dot.
        QTest::newRow(qPrintable(QStringLiteral("same position twice") + suffix))
            << QStringList{"IMG_1.jpg", "IMG_2.jpg"} << QStringList() << QString() << true
            << QStringList{name + " (1).jpg", name + ".jpg"} << jpeg << output << QStringList();
        // In place, a photo that already has its name keeps it.
        QTest::newRow(qPrintable(QStringLiteral("own name is taken") + suffix))
            << QStringList{name + ".jpg"} << QStringList() << QString() << true
            << QStringList{output ? name + " (1).jpg" : name + ".jpg"} << jpeg << output << QStringList();
        // The prefix is put directly before the name; the dash belongs to the prefix and is not
        // added by the batch.
        QTest::newRow(qPrintable(QStringLiteral("prefix") + suffix))
            << QStringList{"IMG_1.jpg"} << QStringList() << QStringLiteral("P-") << true
            << QStringList{"P-" + name + ".jpg"} << jpeg << output << QStringList();
        // The name takes the coordinates rounded to whole metres, not cut off: 344846.72 becomes
        // 344847 and 6297700.16 becomes 6297700.
        QTest::newRow(qPrintable(QStringLiteral("table position") + suffix))
            << QStringList{"IMG_1.jpg"} << QStringList{utmRow("IMG_1.jpg", 19, 'H', 344846.72, 6297700.16)}
            << QString() << true << QStringList{"19H 344847 6297700.jpg"} << jpeg << output << QStringList();
        // A renamed PNG is encoded as JPEG and gets the matching extension. The next row shows
        // that without renaming it stays a PNG under its own name.
        QTest::newRow(qPrintable(QStringLiteral("png becomes jpeg") + suffix))
            << QStringList{"IMG_1.png"} << QStringList() << QString() << true << QStringList{name + ".jpg"}
            << jpeg << output << QStringList();
        QTest::newRow(qPrintable(QStringLiteral("png kept") + suffix))
            << QStringList{"IMG_1.png"} << QStringList() << QString() << false << QStringList{"IMG_1.png"}
            << png << output << QStringList();
        // A separator never reaches a name: the table's reader refuses the
        // band, and the photo, without a position, is left alone.
        QTest::newRow(qPrintable(QStringLiteral("separator in the table's letter") + suffix))
            << QStringList{"IMG_1.jpg"} << QStringList{utmRow("IMG_1.jpg", 19, '/', 500000, 6000000)}
            << QString() << true << (output ? QStringList() : QStringList{"IMG_1.jpg"}) << jpeg << output
            << QStringList();
    }
    // The copy that replaced an older file of the listed name was renamed
    // away: that file is gone, a result of that name is kept.
    QTest::newRow("older file of the listed name (output)")
        << QStringList{"IMG_1.jpg"} << QStringList() << QString() << true << QStringList{name + ".jpg"}
        << jpeg << true << QStringList{"IMG_1.jpg"};
    // Here the older file already has the name the photo would get, so both must be there
    // afterwards and the new result takes the number.
    QTest::newRow("older result of that name (output)")
        << QStringList{"IMG_1.jpg"} << QStringList() << QString() << true
        << QStringList{name + " (1).jpg", name + ".jpg"} << jpeg << true << QStringList{name + ".jpg"};
}

// One body for all rows: it lays out photos, older results and perhaps a table, runs the batch
// once, and then checks names first and contents second.
void PhotoDestinationTest::renaming()
{
    QFETCH(QStringList, photos);
    QFETCH(QStringList, tableRows);
    QFETCH(QString, prefix);
    QFETCH(bool, rename);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, magic);
    QFETCH(bool, output);
    QFETCH(QStringList, older);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photos")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QDir photoDir(dir.filePath(QStringLiteral("photos")));
    const QDir outDir(dir.filePath(QStringLiteral("out")));
    for (const QString &photo : photos)
        QVERIFY(testphotos::writeGpsPhoto(photoDir.filePath(photo)));
    for (const QString &file : older)
        QVERIFY(writeBytes(outDir.filePath(file), "an older result"));

    ProcessingOptions options = exifOptions();
    // Table rows switch the run from EXIF to table mode. This replaces the options as a whole, so
    // it has to happen before the fields below are set, or they would be lost.
    if (!tableRows.isEmpty()) {
        options = tableOptions(dir.filePath(QStringLiteral("table.csv")));
        QVERIFY(writeTable(options.txtPath, tableRows));
    }
    options.renamePhotos = rename;
    options.usePrefix = !prefix.isEmpty();
    options.prefix = prefix;
    options.useOutputDir = output;
    options.outputDir = outDir.path();
    const QStringList lines = runBatch(photoDir.path(), options);

    const QDir resultDir = output ? outDir : photoDir;
    // With an output folder the sources must keep their names. In place, the photo folder is
    // itself the result folder and is compared with the expected names below.
    if (output) {
        QStringList sources = photos;
        sources.sort();
        QCOMPARE(filesBelow(photoDir.path()), sources);
    }
    QCOMPARE(filesBelow(resultDir.path()), expected);
    for (const QString &file : expected) {
        // An older file that was to be kept holds plain text, so it would fail both the format and
        // the decoding check.
        if (older.contains(file))
            continue;
        QVERIFY2(fileBytes(resultDir.filePath(file)).startsWith(magic), qPrintable(file));
        QVERIFY2(!QImage(resultDir.filePath(file)).isNull(), qPrintable(file));
    }
    // A photo that kept its own name was not refused a rename.
    const bool keptOwnName = QByteArray(QTest::currentDataTag()).startsWith("own name is taken");
    // The reader's message is the point of this row. Returning here also skips the last check: in
    // place, the photo keeps its name because it has no position, so no rename was tried and no
    // rename error may be asked for.
    if (QByteArray(QTest::currentDataTag()).startsWith("separator in the table's letter")) {
        QVERIFY(
            lines.contains(QStringLiteral("Letra de zona UTM inválida para IMG_1.jpg: / (ejemplo de valor "
                                          "aceptado: T)")));
        return;
    }
    if (rename && expected == photos && !keptOwnName)
        QVERIFY(lines.contains(QStringLiteral("Error renombrando ") + photos.first()));
}

// Forty photos compete for one name. Each must end up with a name of its own, with no photo lost
// or overwritten.
void PhotoDestinationTest::manyPhotosWithOnePositionGetDistinctNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int count = 40;
    // The plain name plus the numbers 1 to 39 make 40 names, without gaps.
    QStringList expected{fallbackName + ".jpg"};
    for (int i = 0; i < count; ++i) {
        // The sources are called p00.jpg to p39.jpg, padded with zeros to two digits. The leading
        // p is what the count of rename lines below relies on.
        QVERIFY(testphotos::writeGpsPhoto(
            dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), QSize(32, 24)));
        if (i > 0)
            expected << QStringLiteral("%1 (%2).jpg").arg(fallbackName).arg(i);
    }
    // The names were built in number order, but the listing is in text order, where (10) comes
    // before (2).
    expected.sort();

    ProcessingOptions options = exifOptions();
    options.renamePhotos = true;
    const QStringList lines = runBatch(dir.path(), options);

    QCOMPARE(filesBelow(dir.path()), expected);
    QCOMPARE(lines.filter(QStringLiteral("Renombrado: p")).size(), count);
    // The right number of names would not reveal a damaged file, so each result is decoded too.
    for (const QString &file : expected)
        QVERIFY2(!QImage(dir.filePath(file)).isNull(), qPrintable(file));
}

// This main function sets up a core application without a display. The .moc include after it is
// needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(PhotoDestinationTest)
#include "PhotoDestinationTest.moc"
