/*
 * Feeds the batch difficult input and checks that it refuses what it must not rewrite and handles
 * the rest without loss. The tests build files in a temporary folder, run a batch over it and
 * compare the log, the files' bytes and, in some cases, the journal with what was there before.
 * Where a test also plans the batch, it does so before running it, because a run may rename or
 * rewrite the files the plan is made from. Expected texts are the batch's Spanish log lines, so
 * rewording one there breaks the matching check here.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournaledBatch.h"
#include "photo/ImageLoading.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoProcessor.h"

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace pipelinefixture;

// Qt Test finds the tests through the private slots and pairs each with the slot of the same name
// plus "_data", running it once per row. A failed QVERIFY or QCOMPARE returns from its function at
// once, so the checks are ordered with the preconditions first.
class PipelineRobustnessTest : public QObject
{
    Q_OBJECT

private slots:
    void filesThatAreNoPhotosAreSkipped_data();
    void filesThatAreNoPhotosAreSkipped();
    void manyPhotosOnAllCores();
    void fiftyMegapixelPhoto();
    void jpegCompleteness_data();
    void jpegCompleteness();
    void partialJpegIsLeftAlone();
    void dryRunRefusesWhatTheRunRefuses_data();
    void dryRunRefusesWhatTheRunRefuses();
    void rotatedPhotoKeepsItsColourProfile();
    void multiPageTiffIsLeftWhole_data();
    void multiPageTiffIsLeftWhole();
};

void PipelineRobustnessTest::filesThatAreNoPhotosAreSkipped_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("in place") << false;
    // Such a file must keep its name rather than take a position's name.
    QTest::newRow("renaming") << true;
}

void PipelineRobustnessTest::filesThatAreNoPhotosAreSkipped()
{
    QFETCH(bool, rename);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A QuickTime header and a DOS EPS header, each followed by junk, named
    // like photos: the metadata library can crash or loop on such files.
    // Random bytes, and a JPEG start with no header after it.
    QByteArray movie = QByteArray::fromHex("00000018") + "ftypqt  " + QByteArray::fromHex("00000200") +
                       "qt  " + QByteArray::fromHex("00000010") + "moov" + QByteArray(64, '\x7f');
    // fromHex keeps the zero bytes, where a plain string literal would end at the first one.
    QByteArray eps =
        QByteArray::fromHex("C5D0D3C6") + QByteArray::fromHex("1E000000490000") + QByteArray(200, '\xe7');
    QByteArray noise(300, Qt::Uninitialized);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(11);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    // The explicit length of 14 takes in the literal's 13 characters and its terminating zero.
    const QByteArray jpegStart = QByteArray("\xFF\xD8.0:ns:meta/", 14) + QByteArray(40, '\x01');
    const QMap<QString, QByteArray> hostile{
        {"movie.jpg", movie}, {"eps.jpg", eps}, {"noise.heic", noise}, {"start.jpg", jpegStart}};
    for (auto it = hostile.cbegin(); it != hostile.cend(); ++it)
        QVERIFY(writeBytes(dir.filePath(it.key()), it.value()));
    QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QStringLiteral("good.jpg"))));

    ProcessingOptions options = exifOptions();
    options.renamePhotos = rename;
    const QStringList paths = listBatchPhotos(dir.path(), false);
    // All four bad files are listed beside the good photo: the listing does not weed them out, so
    // the refusal has to come later.
    QCOMPARE(paths.size(), 5);
    // Planned before the run, which gives good.jpg a new name when renaming is on.
    const QList<PhotoPlan> plans = planBatch(options, dir.path(), paths, LogCallback());
    const QStringList lines = runBatch(dir.path(), options);

    // Told as no image, not as a photo without a position, in the run, the
    // dry run and the journal alike.
    BatchJournal journal;
    QVERIFY(readJournal(latestUndoableJournal(dir.path()), journal));
    // Keyed by the source's file name, so each bad file finds its entry whatever order the journal
    // holds them in.
    QMap<QString, JournalEntry> entries;
    for (const JournalEntry &entry : std::as_const(journal.entries))
        entries.insert(QFileInfo(entry.sourcePath).fileName(), entry);
    for (auto it = hostile.cbegin(); it != hostile.cend(); ++it) {
        const QString reason = QStringLiteral("Error al abrir la imagen: ") +
                               QFileInfo(dir.filePath(it.key())).absoluteFilePath();
        // The refusal is the last line of the block: nothing more is logged for the file once it
        // is turned down.
        QCOMPARE(blockOf(lines, it.key()).last(), reason);
        QCOMPARE(fileBytes(dir.filePath(it.key())), it.value());
        const auto plan = std::find_if(plans.cbegin(), plans.cend(),
                                       [&](const PhotoPlan &p) { return p.listedPath.endsWith(it.key()); });
        QVERIFY(plan != plans.cend());
        QCOMPARE(plan->status, PhotoStatus::NotAnImage);
        QCOMPARE(plan->reason, reason);
        QVERIFY(entries.contains(it.key()));
        QCOMPARE(entries[it.key()].status, journalstatus::notImage);
        QCOMPARE(entries[it.key()].message, reason);
    }
    // One bad file must not stop the batch: the good photo is still written, and when renaming it
    // takes its name from its position.
    const QString goodName = rename ? QStringLiteral("19H 500000 6000000.jpg") : QStringLiteral("good.jpg");
    QCOMPARE(blockOf(lines, QStringLiteral("good.jpg")).last(),
             QStringLiteral("Metadatos escritos para ") + goodName);
    // QDir::Files leaves out folders and hidden files, so the journal folder does not count: four
    // untouched files and one photo, renamed or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
    QVERIFY2(lines.last().contains(QStringLiteral(": 1 terminada, 0 con error, 0 sin posición")) &&
                 lines.last().contains(QStringLiteral(", 4 no son imágenes válidas")),
             qPrintable(lines.last()));
    // The dry run's counts must keep the two reasons apart as well: four files that are no images,
    // none lacking a position.
    const BatchSummary planned = planSummary(plans);
    QCOMPARE(planned.notAnImage, 4);
    QCOMPARE(planned.withoutPosition, 0);
}

// All photos share one position and therefore want the same new name, which puts both the log and
// the choice of free names under load when many are processed together.
void PipelineRobustnessTest::manyPhotosOnAllCores()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    constexpr int count = 200;
    QMap<QString, QByteArray> sources;
    for (int i = 0; i < count; ++i) {
        // Odd numbers go to folder a and even ones to b, so i = 7 gives photos/a/p007.jpg. The
        // number is unique across both folders, which lets a bare file name identify a photo in
        // the log.
        const QString relative =
            QStringLiteral("photos/%1/p%2.jpg").arg(i % 2 ? "a" : "b").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(root.mkpath(QFileInfo(root.filePath(relative)).path()));
        // The colour changes with i, so no two sources are painted alike; 255 - i stays in range
        // because i ends at 199.
        QVERIFY(testphotos::writeGpsPhoto(root.filePath(relative), QSize(32, 24), QColor(i, 255 - i, 90)));
        sources.insert(relative, fileBytes(root.filePath(relative)));
    }

    ProcessingOptions options = exifOptions();
    options.includeSubdirs = true;
    options.useOutputDir = true;
    options.outputDir = root.filePath(QStringLiteral("out"));
    options.renamePhotos = true;
    const QStringList lines = runBatch(root.filePath(QStringLiteral("photos")), options);

    // Every photo: one intact block naming only itself, one result file.
    static const QRegularExpression photoName(QStringLiteral("p\\d{3}\\.jpg"));
    static const QRegularExpression copied(QStringLiteral("^Copiado a la carpeta de salida: (.+)$"));
    static const QRegularExpression renamed(QStringLiteral("^Renombrado: p\\d{3}\\.jpg a (.+)$"));
    QSet<QString> blocks;
    QSet<QString> results;
    QString current;
    QString copy;
    // Stops one short of the end because the last line is the batch summary and belongs to no
    // photo.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("\nProcesando: "))) {
            // The prefix "\nProcesando: " is 13 characters long, counting the line break and the
            // final space.
            current = line.mid(13);
            QVERIFY2(!blocks.contains(current), qPrintable(current));
            blocks.insert(current);
            copy.clear();
            continue;
        }
        // A line ahead of the first header would belong to no photo.
        QVERIFY2(!current.isEmpty(), qPrintable(line));
        auto names = photoName.globalMatch(line);
        // Any photo name inside a block must be the block's own; a line that slipped in from
        // another photo's block would show here.
        while (names.hasNext())
            QCOMPARE(names.next().captured(), current);
        if (const auto match = copied.match(line); match.hasMatch())
            copy = match.captured(1);
        if (const auto match = renamed.match(line); match.hasMatch())
            results.insert(
                QDir(options.outputDir).relativeFilePath(QFileInfo(copy).dir().filePath(match.captured(1))));
    }
    QCOMPARE(blocks.size(), count);
    // Matches the shared beginning of the names, so whatever is added after it to tell them apart
    // still counts.
    QCOMPARE(lines.filter(QStringLiteral("Metadatos escritos para 19H 500000 6000000")).size(), count);

    const QStringList outputs = filesBelow(options.outputDir);
    QCOMPARE(outputs.size(), count);
    // Also proves the logged targets distinct: two photos reporting the same path would leave
    // fewer than 200 entries in results, while outputs holds 200.
    QCOMPARE(QSet<QString>(outputs.cbegin(), outputs.cend()), results);
    for (const QString &output : outputs)
        QVERIFY2(!QImage(QDir(options.outputDir).filePath(output)).isNull(), qPrintable(output));
    // With an output folder the sources must stay byte for byte as they were.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        QCOMPARE(fileBytes(root.filePath(it.key())), it.value());
}

void PipelineRobustnessTest::fiftyMegapixelPhoto()
{
    // A real camera's size; one colour keeps the file small.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("IMG_1.jpg"));
    // 8660 x 5773 is 49,994,180 pixels, about 200 MB once decoded at four bytes per pixel.
    QVERIFY(testphotos::writeGpsPhoto(photo, QSize(8660, 5773)));

    const QStringList lines = runBatch(dir.path(), exifOptions());

    QVERIFY2(lines.contains(QStringLiteral("Metadatos escritos para IMG_1.jpg")),
             qPrintable(lines.join('\n')));
    // The size must survive: a result scaled down to save memory would fail here.
    QCOMPARE(QImageReader(photo).size(), QSize(8660, 5773));
}

void PipelineRobustnessTest::jpegCompleteness_data()
{
    QTest::addColumn<int>("keep"); // bytes kept of the photo; -1 for all
    QTest::addColumn<bool>("complete");
    QTest::newRow("whole photo") << -1 << true;
    QTest::newRow("cut in the compressed data") << -300 << false;
    QTest::newRow("end marker lost") << -2 << false;
    QTest::newRow("cut in the headers") << 40 << false;
}

// A negative keep counts from the end and a positive one from the start: -300 drops the last 300
// bytes, 40 keeps the first 40. As -1 stands for the whole file, a cut of a single byte cannot be
// written as a row.
void PipelineRobustnessTest::jpegCompleteness()
{
    QFETCH(int, keep);
    QFETCH(bool, complete);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(path, QSize(64, 48)));
    QByteArray bytes = fileBytes(path);
    if (keep != -1)
        bytes = bytes.left(keep < 0 ? bytes.size() + keep : keep);
    QCOMPARE(isCompleteJpeg(bytes), complete);
    // The check judges JPEG data only; other formats pass as complete, here a bare PNG signature,
    // so that it does not turn them away.
    QVERIFY(isCompleteJpeg(QByteArray("\x89PNG\r\n\x1A\n")));
}

void PipelineRobustnessTest::partialJpegIsLeftAlone()
{
    // A partial copy from a memory card: the decoder would fill the rest
    // with grey and the batch would write that over the photo.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(path, QSize(256, 192)));
    const QByteArray cut = fileBytes(path).chopped(2000);
    QVERIFY(writeBytes(path, cut));

    // Its position from a table: the metadata of a cut file may not read.
    QTemporaryDir tableDir;
    // The table lives in a folder of its own, so that cut.jpg remains the only file in the photo
    // folder for the listing check below.
    const QString table = tableDir.filePath(QStringLiteral("t.csv"));
    QVERIFY(writeTable(table, {utmRow(QStringLiteral("cut.jpg"), 19, 'H', 344846.0, 6297700.0)}));
    ProcessingOptions options = tableOptions(table);
    // Renaming is on to show that a refused file keeps its name even though the table supplies a
    // position to name it by.
    options.renamePhotos = true;
    const QStringList lines = runBatch(dir.path(), options);
    QCOMPARE(blockOf(lines, QStringLiteral("cut.jpg")).last(),
             QStringLiteral("Imagen incompleta o dañada, no se modifica: cut.jpg"));
    QCOMPARE(fileBytes(path), cut);
    QCOMPARE(filesBelow(dir.path()), QStringList{QStringLiteral("cut.jpg")});
    QVERIFY2(lines.last().contains(QStringLiteral(", 1 foto no es una imagen válida")),
             qPrintable(lines.last()));
}

void PipelineRobustnessTest::dryRunRefusesWhatTheRunRefuses_data()
{
    QTest::addColumn<int>("cut"); // bytes cut off the end of the photo
    QTest::newRow("cut in the compressed data") << 300;
    QTest::newRow("end marker lost") << 2;
}

// Plans and runs the same cut file. The two reasons are compared with each other rather than with
// a fixed text, so the dry run must tell the user exactly what the run will log.
void PipelineRobustnessTest::dryRunRefusesWhatTheRunRefuses()
{
    // The decoder reads these with a grey-filled rest, so only the
    // completeness check tells them apart: the plan must make it too.
    QFETCH(int, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(path, QSize(256, 192)));
    const QByteArray bytes = fileBytes(path).chopped(cut);
    QVERIFY(writeBytes(path, bytes));
    const ProcessingOptions options = exifOptions();

    const QList<PhotoPlan> plans = planBatch(options, dir.path(), {path}, LogCallback());
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans[0].status, PhotoStatus::NotAnImage);
    // A refused photo has no target, so the plan must not promise one.
    QVERIFY(plans[0].plannedPath.isEmpty());

    const QStringList lines = runBatch(dir.path(), options);
    QCOMPARE(plans[0].reason, blockOf(lines, QStringLiteral("cut.jpg")).last());
    QCOMPARE(fileBytes(path), bytes);
}

void PipelineRobustnessTest::rotatedPhotoKeepsItsColourProfile()
{
    // Orientation 6 (a portrait) with a colour profile: the upright result
    // keeps the profile, as orientation 1 does.
    QTemporaryDir dir;
    for (const char *orientation : {"1", "6"}) {
        const QString path = dir.filePath(QStringLiteral("o%1.jpg").arg(QLatin1String(orientation)));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        // setColorSpace only attaches the profile and leaves the pixel values alone; saving then
        // embeds it in the JPEG.
        image.setColorSpace(QColorSpace::AdobeRgb);
        QVERIFY(image.save(path, "jpg", 95));
        QVERIFY(testphotos::writeTags(
            path, testphotos::gpsTags(-33.4, -70.6) +
                      QList<testphotos::Tag>{{"Exif.Image.Orientation", orientation, {}}}));
        // Makes sure the profile outlived the writing of the tags; otherwise the comparison after
        // the batch would blame the batch for a profile already lost.
        QVERIFY(QImageReader(path).read().colorSpace().isValid());
    }
    runBatch(dir.path(), exifOptions());
    for (const char *orientation : {"1", "6"}) {
        const QImage result(dir.filePath(QStringLiteral("o%1.jpg").arg(QLatin1String(orientation))));
        QVERIFY(!result.isNull());
        QCOMPARE(result.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    }
    // Shown upright, whether its pixels were turned or its tag was kept.
    QImageReader shown(dir.filePath(QStringLiteral("o6.jpg")));
    // Without this the reader ignores the orientation tag. The stored 64 x 48 must appear as 48 x
    // 64; pixels turned while the tag still said 6 would be turned twice and come out as 64 x 48
    // again.
    shown.setAutoTransform(true);
    QCOMPARE(shown.read().size(), QSize(48, 64));
}

void PipelineRobustnessTest::multiPageTiffIsLeftWhole_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("outputFolder");
    QTest::newRow("two pages, in place") << 2 << false;
    QTest::newRow("three pages, output folder") << 3 << true;
    // The same file of one page is a photo like any other.
    QTest::newRow("one page, in place") << 1 << false;
}

void PipelineRobustnessTest::multiPageTiffIsLeftWhole()
{
    QFETCH(int, pages);
    QFETCH(bool, outputFolder);
    // A scanned field sheet: rewriting it would keep the first page only.
    QTemporaryDir dir;
    const QString photos = dir.filePath(QStringLiteral("fotos"));
    const QString out = dir.filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(photos) && QDir().mkpath(out));
    const QString tiff = photos + QStringLiteral("/hoja.tiff");
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    QVERIFY(testphotos::writeTiffPages(tiff, colours.mid(0, pages)));
    // Confirms that the written file really has this many pages before anything is concluded from
    // how it is treated.
    QCOMPARE(QImageReader(tiff).imageCount(), pages);
    const QByteArray before = fileBytes(tiff);

    const QString table = dir.filePath(QStringLiteral("t.csv"));
    // The table gives the sheet a position, so a missing one cannot be the reason it is refused.
    QVERIFY(writeTable(table, {utmRow(QStringLiteral("hoja.tiff"), 19, 'H', 344846.0, 6297700.0)}));
    ProcessingOptions options = tableOptions(table);
    options.renamePhotos = true;
    // Backups are asked for in the in-place rows and copies in the output folder row, so each row
    // has something the refusal must hold back.
    options.makeBackup = !outputFolder;
    options.useOutputDir = outputFolder;
    options.outputDir = out;

    const QList<PhotoPlan> plans =
        planBatch(options, photos, listBatchPhotos(photos, false), [](const QString &) {});
    QCOMPARE(plans.size(), 1);
    QStringList lines;
    PhotoProcessor processor(options);
    const BatchSummary summary =
        runJournaledBatch(processor, photos, nullptr, [&](const QString &line) { lines << line; }, {})
            .summary;
    QCOMPARE(summary.total, 1);
    // The journal lies with the results: in the output folder when one is used, otherwise beside
    // the photos.
    QString journalPath = latestUndoableJournal(outputFolder ? out : photos);
    BatchJournal journal;
    QVERIFY(readJournal(journalPath, journal));
    QCOMPARE(journal.entries.size(), 1);

    if (pages == 1) {
        QCOMPARE(plans.first().status, PhotoStatus::Done);
        QCOMPARE(summary.done, 1);
        QCOMPARE(journal.entries.first().status, journalstatus::done);
        // The single page was renamed after its position, so the old path is gone. This row shows
        // that the page count, not the TIFF format, causes the refusal.
        QVERIFY(!QFileInfo::exists(tiff));
        return;
    }
    const QString refusal = QStringLiteral("TIFF de varias páginas, no se modifica: hoja.tiff");
    QCOMPARE(plans.first().status, PhotoStatus::NotAnImage);
    QCOMPARE(plans.first().reason, refusal);
    QCOMPARE(summary.notAnImage, 1);
    QCOMPARE(blockOf(lines, QStringLiteral("hoja.tiff")).last(), refusal);
    QCOMPARE(journal.entries.first().status, journalstatus::notImage);
    QCOMPARE(journal.entries.first().message, refusal);
    // Every page stays: not renamed, not copied, no backup, byte for byte.
    QCOMPARE(fileBytes(tiff), before);
    QCOMPARE(filesBelow(photos), QStringList{QStringLiteral("hoja.tiff")});
    // filesBelow skips the journal folder, so an empty list means that no copy of the sheet was
    // left behind.
    QVERIFY(filesBelow(out).isEmpty());
    QCOMPARE(QImageReader(tiff).imageCount(), pages);
}

// No GUI application is started, as QImage and its readers work without one. The moc file has to
// be included because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(PipelineRobustnessTest)
#include "PipelineRobustnessTest.moc"
