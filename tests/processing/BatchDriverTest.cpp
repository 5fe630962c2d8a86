/*
 * Exercises the batch side of the photo processor: which files it lists, how it prints durations,
 * and what it logs, reports and leaves on disk after a run. Apart from the duration checks, a test
 * fills its own temporary folder, then calls listBatchPhotos or runs renamePhotosWithUTM there.
 * Runs hand their log lines to a Recorder, and mostly their progress too, and the test compares
 * these with exact Spanish messages, so changing a message in the processor means changing it
 * here. Photos may be handled on several threads, so checks avoid relying on the order of blocks
 * unless the pool is cut to one thread.
 */
#include "TestPhotos.h"

#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cstdio>

namespace {

// Collects what a batch reports, from whichever thread reports it.
struct Recorder
{
    // Guards both lists while callbacks append. The tests read the lists without it, but only
    // after renamePhotosWithUTM has returned.
    QMutex mutex;
    QStringList lines;
    // Pairs of (done, total) in order of arrival.
    QList<QPair<int, int>> progress;

    // The returned callback captures this Recorder by pointer, so the Recorder must outlive the
    // run it is passed to.
    LogCallback log()
    {
        return [this](const QString &line) {
            QMutexLocker locker(&mutex);
            lines << line;
        };
    }
    ProgressCallback progressCallback()
    {
        return [this](int done, int total) {
            QMutexLocker locker(&mutex);
            progress << qMakePair(done, total);
        };
    }
};

// Base settings that tests adjust: the position comes from the photo's EXIF data, and fields not
// set here keep their defaults.
ProcessingOptions quietOptions()
{
    ProcessingOptions options;
    options.useExif = true;
    options.fontColor = Qt::white;
    return options;
}

// Creates a file that has a photo's name at most, which is enough where only names decide. A
// failed QVERIFY here returns from this helper alone, though the running test is still marked as
// failed.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
}

// The blocks of a batch log: each starts with "\nProcesando: " and runs up to
// the next one. Returns the file names in log order; fails on stray lines.
QStringList blockNames(const QStringList &lines, int first, int end)
{
    // The header "\nProcesando: " is 13 characters long, counting the newline and the final space,
    // so mid(13) leaves just the file name. The range is half open: callers pass an end that drops
    // the closing lines of the log. A line ahead of the first header yields a single marker entry,
    // which makes the caller's comparison fail and shows the offending text.
    QStringList names;
    for (int i = first; i < end; ++i) {
        if (lines[i].startsWith(QLatin1String("\nProcesando: ")))
            names << lines[i].mid(13);
        else if (names.isEmpty())
            return {QStringLiteral("<line before the first block: %1>").arg(lines[i])};
    }
    return names;
}

} // namespace

// Qt Test runs the private slots by itself, in the order declared here; the slot ending in _data
// is not a test but feeds rows to the one it is named after.
class BatchDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void listsPhotosByTheFileRules();
    void listingLeavesOutTheBatchsOwnFiles();
    void durationFormats_data();
    void durationFormats();
    void runsEveryPhotoAndReportsInBlocks();
    void emptyFolderReportsZero();
    void badLogoAndFontAreReportedOnce();
    void photoStoppedEarlyStillHasItsBlock();
    void cancelLeavesPhotosNotStartedUntouched();
    void cancelBeforeTheRunTouchesNothing();
};

void BatchDriverTest::listsPhotosByTheFileRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("sub/deeper")));
    QVERIFY(root.mkpath(QStringLiteral(".hidden")));
    // Mixes accepted extensions in both cases with entries that must be dropped: the .tif file,
    // the text file, the hidden file and the photo inside a hidden folder.
    for (const char *name :
         {"a.jpg", "B.JPG", "c.jpeg", "d.png", "e.tiff", "f.TIFF", "g.tif", "h.heic", "l.HEIF", ".dot.jpg",
          "notes.txt", "sub/i.jpg", "sub/deeper/j.PNG", ".hidden/k.jpg"})
        touch(root.filePath(QString::fromLatin1(name)));
    // Symbolic links must not be followed: link.jpg would list a.jpg twice, and linkdir would list
    // the contents of sub a second time.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("a.jpg")), root.filePath(QStringLiteral("link.jpg"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("sub")), root.filePath(QStringLiteral("linkdir"))));

    // QVERIFY returns no value, so it cannot be used inside a lambda that returns a list; a path
    // outside the folder becomes a marker entry that breaks the comparison instead.
    const auto relative = [&](const QStringList &paths) {
        QStringList names;
        for (const QString &path : paths) {
            // Paths are the folder as given joined with the entry.
            if (!path.startsWith(dir.path() + QLatin1Char('/')))
                return QStringList{QStringLiteral("<outside: %1>").arg(path)};
            names << root.relativeFilePath(path);
        }
        // Sorting makes the result independent of listing order. It compares character codes, so
        // "B.JPG" comes before "a.jpg" in the expected lists.
        names.sort();
        return names;
    };

    QCOMPARE(relative(listBatchPhotos(dir.path(), false)),
             QStringList({"B.JPG", "a.jpg", "c.jpeg", "d.png", "e.tiff", "f.TIFF", "h.heic", "l.HEIF"}));
    QCOMPARE(relative(listBatchPhotos(dir.path(), true)),
             QStringList({"B.JPG", "a.jpg", "c.jpeg", "d.png", "e.tiff", "f.TIFF", "h.heic", "l.HEIF",
                          "sub/deeper/j.PNG", "sub/i.jpg"}));
}

void BatchDriverTest::durationFormats_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 3723456 ms is 3723 whole seconds: 3600 make 1h, 120 make 02m, and 3 remain; the 456 ms are
    // dropped. The largest unit is not padded, the smaller ones take two digits.
    QTest::newRow("hours") << qint64(3723456) << "1h 02m 03s";
    QTest::newRow("exactly one hour") << qint64(3600000) << "1h 00m 00s";
    QTest::newRow("minutes") << qint64(65000) << "1m 05s";
    QTest::newRow("exactly one minute") << qint64(60000) << "1m 00s";
    // Milliseconds are cut off, not rounded: 59999 ms must stay at 59s and not become 60s or 1m
    // 00s.
    QTest::newRow("just below a minute") << qint64(59999) << "59s";
    QTest::newRow("below a second") << qint64(999) << "0s";
    QTest::newRow("many hours") << qint64(36000000 + 59000) << "10h 00m 59s";
}

void BatchDriverTest::durationFormats()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatBatchDuration(ms), text);
}

void BatchDriverTest::runsEveryPhotoAndReportsInBlocks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("sub")));
    const QStringList photos{"one.jpg", "TWO.JPG", "three.png", "four.tiff", "sub/five.jpeg"};
    for (const QString &name : photos)
        QVERIFY(testphotos::writeGpsPhoto(root.filePath(name)));
    // The next three entries must not be counted, which the total of 5 in the summary confirms: an
    // extension that is not accepted, a hidden file and a link.
    QVERIFY(testphotos::writeGpsPhoto(root.filePath(QStringLiteral("skipped.tif"))));
    QVERIFY(testphotos::writeGpsPhoto(root.filePath(QStringLiteral(".hidden.jpg"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("one.jpg")), root.filePath(QStringLiteral("link.jpg"))));

    ProcessingOptions options = quietOptions();
    options.includeSubdirs = true;
    Recorder recorder;
    PhotoProcessor(options).renamePhotosWithUTM(dir.path(), recorder.log(), recorder.progressCallback());

    const QStringList &lines = recorder.lines;
    QVERIFY(!lines.isEmpty());
    // The elapsed time is left open as digits, but the pattern only fits a run shorter than a
    // minute.
    QVERIFY2(QRegularExpression(QStringLiteral("^Se procesaron 5 fotos en \\d+s: 5 terminadas, 0 con error, "
                                               "0 sin posición, 0 ya procesadas omitidas\\.$"))
                 .match(lines.last())
                 .hasMatch(),
             qPrintable(lines.last()));

    // One contiguous block per photo; no line of a block names another photo.
    QStringList names = blockNames(lines, 0, lines.size() - 1);
    // Headers carry the bare file name, so sub/five.jpeg appears as five.jpeg. Equal sorted lists
    // also prove that no photo has two headers, as a block split in two would.
    QStringList expected{"one.jpg", "TWO.JPG", "three.png", "four.tiff", "five.jpeg"};
    QStringList sortedNames = names;
    sortedNames.sort();
    expected.sort();
    QCOMPARE(sortedNames, expected);
    QString current;
    for (int i = 0; i < lines.size() - 1; ++i) {
        if (lines[i].startsWith(QLatin1String("\nProcesando: "))) {
            current = lines[i].mid(13);
            continue;
        }
        // This works only while no test name is contained in another: with both "a.jpg" and
        // "aa.jpg", the block of the second would seem to mention the first.
        for (const QString &other : expected)
            if (other != current)
                QVERIFY2(!lines[i].contains(other), qPrintable(current + ": " + lines[i]));
    }

    // First (0, total), then one report per photo that reached saving.
    QVERIFY(!recorder.progress.isEmpty());
    QCOMPARE(recorder.progress.first(), qMakePair(0, 5));
    // Gathered in a set, so the reports may arrive in any order as long as each count from 1 to 5
    // turns up.
    QSet<int> done;
    for (int i = 1; i < recorder.progress.size(); ++i) {
        QCOMPARE(recorder.progress[i].second, 5);
        done.insert(recorder.progress[i].first);
    }
    QCOMPARE(done, QSet<int>({1, 2, 3, 4, 5}));
}

void BatchDriverTest::emptyFolderReportsZero()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath(QStringLiteral("notes.txt")));

    Recorder recorder;
    PhotoProcessor(quietOptions())
        .renamePhotosWithUTM(dir.path(), recorder.log(), recorder.progressCallback());
    // With no photos the summary is the only line, with no block before it, and progress still
    // gets its opening report, here (0, 0).
    QCOMPARE(recorder.lines,
             QStringList{QStringLiteral("Se procesaron 0 fotos en 0s: la carpeta no tiene fotos.")});
    QCOMPARE(recorder.progress, (QList<QPair<int, int>>{{0, 0}}));

    // Without a progress callback nothing is reported, and nothing breaks.
    Recorder quiet;
    PhotoProcessor(quietOptions()).renamePhotosWithUTM(dir.path(), quiet.log(), ProgressCallback());
    QCOMPARE(quiet.lines.size(), 1);
}

void BatchDriverTest::badLogoAndFontAreReportedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QString::fromLatin1(name))));
    // The logo exists but holds plain text, while the font file is never created, so the two loads
    // fail in different ways. Three photos are there to show that the messages are not repeated
    // for each one.
    const QString badLogo = dir.filePath(QStringLiteral("logo.txt"));
    touch(badLogo);
    const QString badFont = dir.filePath(QStringLiteral("missing.ttf"));

    ProcessingOptions options = quietOptions();
    options.logoPath = badLogo;
    options.logoRatio = 0.2;
    options.fontPath = badFont;
    Recorder recorder;
    PhotoProcessor(options).renamePhotosWithUTM(dir.path(), recorder.log(), {});

    QCOMPARE(recorder.lines.count(QStringLiteral("Error al abrir el logo.")), 1);
    QCOMPARE(recorder.lines.count(QStringLiteral("Error: No se pudo cargar la fuente personalizada desde: ") +
                                  badFont),
             1);
    // Both come before the first photo's block.
    const int firstBlock = int(
        std::find_if(recorder.lines.cbegin(), recorder.lines.cend(),
                     [](const QString &line) { return line.startsWith(QLatin1String("\nProcesando: ")); }) -
        recorder.lines.cbegin());
    // find_if gives the end when no header exists, which would make firstBlock equal to the size;
    // this check rules that out. The indexOf calls below cannot be -1, since the counts above
    // found each message once.
    QVERIFY(firstBlock < recorder.lines.size());
    QVERIFY(firstBlock > recorder.lines.indexOf(QStringLiteral("Error al abrir el logo.")));
    QVERIFY(firstBlock >
            recorder.lines.indexOf(
                QStringLiteral("Error: No se pudo cargar la fuente personalizada desde: ") + badFont));
}

void BatchDriverTest::photoStoppedEarlyStillHasItsBlock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.jpg", "b.jpg", "lost.jpg"})
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QString::fromLatin1(name))));
    const QString table = dir.filePath(QStringLiteral("table.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only two of the three photos get a row, so lost.jpg has no position once EXIF is switched
    // off.
    file.write("a.jpg;19;H;344846;6297700\nb.jpg;19;H;344850;6297710\n");
    // Closing flushes the rows to disk before the run reads the table.
    file.close();

    ProcessingOptions options = quietOptions();
    options.useExif = false;
    options.txtPath = table;
    Recorder recorder;
    PhotoProcessor(options).renamePhotosWithUTM(dir.path(), recorder.log(), recorder.progressCallback());

    QCOMPARE(recorder.progress.first(), qMakePair(0, 3));
    // The photo without a position never advances the count: the reports are (0, 3) plus one for
    // each of the two others, three in all. The summary still counts all 3 photos.
    for (const auto &report : recorder.progress)
        QVERIFY(report.first <= 2);
    QCOMPARE(recorder.progress.size(), 3);
    QVERIFY(recorder.lines.last().startsWith(QLatin1String("Se procesaron 3 fotos en ")));
    // The block of lost.jpg can be anywhere in the log, so its end is searched for: the next
    // header, the summary or the end of the list.
    const int block = int(recorder.lines.indexOf(QStringLiteral("\nProcesando: lost.jpg")));
    QVERIFY(block >= 0);
    int end = block + 1;
    while (end < recorder.lines.size() && !recorder.lines[end].startsWith(QLatin1String("\nProcesando: ")) &&
           !recorder.lines[end].startsWith(QLatin1String("Se procesaron ")))
        ++end;
    QVERIFY(recorder.lines.mid(block, end - block)
                .contains(QStringLiteral(
                    "Coordenadas UTM no encontradas en archivo TXT para lost.jpg: la foto no se modifica.")));
}

void BatchDriverTest::cancelLeavesPhotosNotStartedUntouched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (const QString &name : names)
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(name)));

    // One photo at a time, so that exactly one is in flight when the first
    // report asks to stop.
    QThreadPool *pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its limit is saved and put back. No check
    // stands between the two changes, because a failing one would return early and leave later
    // tests on one thread.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    ProcessingOptions options = quietOptions();
    options.renamePhotos = true;
    PhotoProcessor processor(options);
    Recorder recorder;
    // The opening report has done equal to 0 and does not cancel. The stop comes from inside the
    // report for the first photo, leaving 5 - 1 = 4 untouched and no further reports.
    processor.renamePhotosWithUTM(dir.path(), recorder.log(), [&](int done, int total) {
        recorder.progressCallback()(done, total);
        if (done == 1)
            processor.cancel();
    });
    pool->setMaxThreadCount(threads);

    QVERIFY(processor.isCancelled());
    QCOMPARE(processor.untouchedCount(), 4);
    QCOMPARE(recorder.progress, (QList<QPair<int, int>>{{0, 5}, {1, 5}}));
    QCOMPARE(recorder.lines.count(QStringLiteral("Proceso cancelado: 4 de 5 fotos quedaron sin tocar.")), 1);
    QVERIFY2(recorder.lines.last().startsWith(QStringLiteral("Se procesó 1 foto en ")),
             qPrintable(recorder.lines.last()));
    // The last two lines, the cancel notice and the summary, belong to no block.
    QCOMPARE(blockNames(recorder.lines, 0, recorder.lines.size() - 2).size(), 1);
    // The photo that finished was renamed; the four others keep their names.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 5);
    QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^[a-e]\\.jpg$"))).size(), 4);
}

void BatchDriverTest::cancelBeforeTheRunTouchesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.jpg", "b.jpg"})
        QVERIFY(testphotos::writeGpsPhoto(dir.filePath(QString::fromLatin1(name))));
    ProcessingOptions options = quietOptions();
    options.renamePhotos = true;
    PhotoProcessor processor(options);
    // A cancel requested before the run must still hold when it starts; the run may not clear it.
    processor.cancel();
    Recorder recorder;
    processor.renamePhotosWithUTM(dir.path(), recorder.log(), recorder.progressCallback());
    QCOMPARE(processor.untouchedCount(), 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList({"a.jpg", "b.jpg"}));
    // Being the first line, the notice shows that no photo's block was opened.
    QCOMPARE(recorder.lines.first(), QStringLiteral("Proceso cancelado: 2 de 2 fotos quedaron sin tocar."));
    // No subfolder may appear either, so a cancelled run must not leave even an empty backup
    // folder behind.
    QVERIFY(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void BatchDriverTest::listingLeavesOutTheBatchsOwnFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const char *name : {"a.jpg", "Backup/a_backup.jpg", "Backup/sub/b_backup.jpg", "salida/a.jpg",
                             "logo.png", "sub/b.jpg", "sub/Backup/c.jpg"}) {
        // The parent folder must exist before the photo is written; for a top-level name that is
        // the root itself, where mkpath simply succeeds.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(QString::fromLatin1(name))).path()));
        QVERIFY(testphotos::writePhoto(root.filePath(QString::fromLatin1(name))));
    }
    // A name that is not valid UTF-8 cannot be read back.
    const QByteArray badName = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
    QFile bad;
    // AutoCloseHandle makes close() also close the FILE handle obtained from fopen.
    QVERIFY(bad.open(::fopen(badName.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    bad.write("x");
    bad.close();

    ProcessingOptions options = quietOptions();
    options.includeSubdirs = true;
    options.useOutputDir = true;
    options.outputDir = root.filePath(QStringLiteral("salida"));
    options.logoPath = root.filePath(QStringLiteral("logo.png"));
    QStringList unreadable;
    QStringList listed;
    // Three things must drop out: the root's Backup folder, the output folder salida and the logo,
    // which would otherwise pass as a photo by its extension.
    for (const QString &path : listBatchPhotos(dir.path(), options, &unreadable))
        listed << root.relativeFilePath(path);
    listed.sort();
    // Only the batch folder's own Backup is left out, not one a subfolder has.
    QCOMPARE(listed, QStringList({"a.jpg", "sub/Backup/c.jpg", "sub/b.jpg"}));
    QCOMPARE(unreadable.size(), 1);
    // Only the readable start is compared, as the rest depends on how the bad byte is decoded.
    QVERIFY(unreadable.first().startsWith(QStringLiteral("caf")));

    // The run says so and counts it.
    Recorder recorder;
    const BatchSummary summary = PhotoProcessor(options).renamePhotosWithUTM(dir.path(), recorder.log(), {});
    // The total covers just the three listed photos; the unreadable name is counted apart.
    QCOMPARE(summary.total, 3);
    QCOMPARE(summary.unreadableNames, 1);
    QCOMPARE(recorder.lines.first(),
             QStringLiteral("Nombre de archivo ilegible, no se procesa: ") + unreadable.first());
    QVERIFY2(recorder.lines.last().endsWith(QStringLiteral("; 1 archivo con nombre ilegible omitido.")),
             qPrintable(recorder.lines.last()));
    ::remove(badName.constData());
}

// Supplies main(), and the .moc include below it is needed because a class with Q_OBJECT is
// defined in a source file rather than a header.
QTEST_MAIN(BatchDriverTest)
#include "BatchDriverTest.moc"
