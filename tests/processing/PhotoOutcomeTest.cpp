/*
 * Checks the account a batch gives of itself: the two texts made from a BatchSummary and the
 * PhotoOutcome reported for a photo. The text test compares hand-filled summaries with complete
 * strings. The other two tests run a PhotoProcessor on real files: the options go into the
 * constructor, the outcome callback is set before renamePhotosWithUTM, and the collected outcomes
 * and the returned summary are examined once that call is back. The callbacks write to local
 * variables by reference, so these must outlive the run.
 */
#include "TestPhotos.h"

#include "processing/PhotoOutcome.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH carry a
// summary from the rows to the test.
Q_DECLARE_METATYPE(BatchSummary)

class PhotoOutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void summaryTexts_data();
    void summaryTexts();
    void everyPhotoEndsWithOneOutcome();
    void photoWithoutPositionIsLeftAlone_data();
    void photoWithoutPositionIsLeftAlone();
};

void PhotoOutcomeTest::summaryTexts_data()
{
    QTest::addColumn<BatchSummary>("summary");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("box");

    // A total of zero chooses a wording of its own, without the list of counts.
    QTest::newRow("empty folder") << BatchSummary{}
                                  << QStringLiteral("Se procesaron 0 fotos en 0s: la carpeta no tiene fotos.")
                                  << QStringLiteral(
                                         "El proceso ha finalizado. No se encontraron fotos en la carpeta.");

    // The counts of photos add up to the total: 3 + 2 + 1 + 2 + 1 = 9. The 4 table rows without a
    // photo are not photos and stay outside that sum.
    BatchSummary mixed;
    mixed.total = 9;
    mixed.done = 3;
    mixed.failed = 2;
    mixed.withoutPosition = 1;
    mixed.alreadyProcessed = 2;
    mixed.notAnImage = 1;
    mixed.unmatchedTableRows = 4;
    // 65000 ms are 65 seconds, shown as 1m 05s with the seconds padded to two digits. The other
    // rows, at zero, show 0s without minutes.
    mixed.elapsedMs = 65000;
    QTest::newRow("every count")
        << mixed
        << QStringLiteral("Se procesaron 9 fotos en 1m 05s: 3 terminadas, 2 con error, 1 sin "
                          "posición, 2 ya procesadas omitidas, 1 foto no es una imagen válida; 4 "
                          "filas de la tabla sin foto.")
        << QStringLiteral("El proceso ha finalizado.\n\nFotos terminadas: 3\nCon error: 2\n"
                          "Sin posición: 1\nYa procesadas (omitidas): 2\nNo son imágenes "
                          "válidas: 1\nFilas de la tabla sin foto: 4");

    // The four main counts are printed even when they are zero, while invalid images and unmatched
    // table rows are left out when there are none.
    BatchSummary allFailed;
    allFailed.total = 2;
    allFailed.failed = 2;
    QTest::newRow("all failed") << allFailed
                                << QStringLiteral(
                                       "Se procesaron 2 fotos en 0s: 0 terminadas, 2 con error, 0 sin "
                                       "posición, 0 ya procesadas omitidas.")
                                << QStringLiteral(
                                       "El proceso ha finalizado.\n\nFotos terminadas: 0\nCon error: 2\n"
                                       "Sin posición: 0\nYa procesadas (omitidas): 0");

    // The line speaks of the photos that were handled, 5 - 4 = 1, and so needs the singular forms.
    // The 4 untouched ones are mentioned only in the box.
    BatchSummary cancelled;
    cancelled.total = 5;
    cancelled.done = 1;
    cancelled.leftUntouched = 4;
    cancelled.cancelled = true;
    QTest::newRow("cancelled") << cancelled
                               << QStringLiteral("Se procesó 1 foto en 0s: 1 terminada, 0 con error, 0 sin "
                                                 "posición, 0 ya procesadas omitidas.")
                               << QStringLiteral(
                                      "El proceso ha finalizado.\n\nFotos terminadas: 1\nCon error: 0\n"
                                      "Sin posición: 0\nYa procesadas (omitidas): 0\nSin tocar (proceso "
                                      "cancelado): 4");
}

void PhotoOutcomeTest::summaryTexts()
{
    QFETCH(BatchSummary, summary);
    QFETCH(QString, line);
    QFETCH(QString, box);
    QCOMPARE(batchSummaryLine(summary), line);
    QCOMPARE(batchCompletionText(summary), box);
}

void PhotoOutcomeTest::everyPhotoEndsWithOneOutcome()
{
    // Table mode: a photo with a row, one without, and a file with a row that
    // is no image.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    QVERIFY(testphotos::writePhoto(folder.filePath(QStringLiteral("a.jpg"))));
    QVERIFY(testphotos::writePhoto(folder.filePath(QStringLiteral("lost.jpg"))));
    QFile broken(folder.filePath(QStringLiteral("broken.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a photo");
    broken.close();
    const QString table = dir.filePath(QStringLiteral("table.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first row carries an empty sixth field and a capture time; the second ends after the
    // northing, so the later fields may be missing.
    file.write("a.jpg;19;H;344846;6297700;;2024-05-01T10:30:00\nbroken.jpg;19;H;344850;6297710\n");
    file.close();

    ProcessingOptions options;
    options.txtPath = table;
    PhotoProcessor processor(options);
    QMap<QString, PhotoOutcome> outcomes;
    // The number of callbacks running at this moment. fetch_add returns the value from before the
    // addition, so anything but 0 means that one call began before another had ended. The map and
    // the flag are not protected themselves and rely on the calls coming one at a time.
    std::atomic<int> inside{0};
    bool overlapped = false;
    processor.setOutcomeCallback([&](const PhotoOutcome &outcome) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // A second outcome for the same photo is a failure. QVERIFY returns from the lambda here,
        // not from the test function, but the test is still marked as failed.
        QVERIFY(!outcomes.contains(QFileInfo(outcome.sourcePath).fileName()));
        outcomes.insert(QFileInfo(outcome.sourcePath).fileName(), outcome);
        inside.fetch_sub(1);
    });
    const BatchSummary summary = processor.renamePhotosWithUTM(dir.path(), [](const QString &) {}, {});

    QVERIFY(!overlapped);
    // QMap keeps its keys sorted, so the order in which the photos were finished does not matter.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(outcomes.keys(), (QStringList{"a.jpg", "broken.jpg", "lost.jpg"}));
    const PhotoOutcome &done = outcomes[QStringLiteral("a.jpg")];
    QCOMPARE(done.status, PhotoStatus::Done);
    QCOMPARE(done.sourcePath, folder.absoluteFilePath(QStringLiteral("a.jpg")));
    // Neither renaming nor an output folder was asked for, so the result lies where the source
    // was.
    QCOMPARE(done.finalPath, done.sourcePath);
    QVERIFY(done.hasPosition);
    QCOMPARE(done.positionSource, PositionSource::Table);
    QCOMPARE(done.position.easting, 344846.0);
    // The photo itself has no GPS block, so latitude and longitude can only have been worked out
    // from the table row.
    QVERIFY(done.hasLatLon);
    QCOMPARE(done.captureDateTime, QDateTime(QDate(2024, 5, 1), QTime(10, 30)));

    const PhotoOutcome &lost = outcomes[QStringLiteral("lost.jpg")];
    QCOMPARE(lost.status, PhotoStatus::WithoutPosition);
    QVERIFY(!lost.hasPosition);
    // An empty final path says that no result was written for this photo.
    QVERIFY(lost.finalPath.isEmpty());
    QCOMPARE(lost.message,
             QStringLiteral(
                 "Coordenadas UTM no encontradas en archivo TXT para lost.jpg: la foto no se modifica."));

    // This file does have a table row, so what decides is its content: a position does not turn it
    // into a photo.
    const PhotoOutcome &notImage = outcomes[QStringLiteral("broken.jpg")];
    QCOMPARE(notImage.status, PhotoStatus::NotAnImage);
    QVERIFY(notImage.finalPath.isEmpty());

    // The three statuses of 1 each make up the total, so no photo is counted twice.
    QCOMPARE(summary.total, 3);
    QCOMPARE(summary.done, 1);
    QCOMPARE(summary.withoutPosition, 1);
    QCOMPARE(summary.notAnImage, 1);
    QCOMPARE(summary.failed, 0);
}

void PhotoOutcomeTest::photoWithoutPositionIsLeftAlone_data()
{
    QTest::addColumn<bool>("useOutputDir");
    QTest::newRow("in place, with a backup") << false;
    QTest::newRow("output folder") << true;
}

void PhotoOutcomeTest::photoWithoutPositionIsLeftAlone()
{
    // EXIF mode, a photo without a GPS block: never named, stamped or tagged
    // with a position it does not have, nor copied or backed up.
    QFETCH(bool, useOutputDir);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("photos")));
    const QString photo = root.filePath(QStringLiteral("photos/IMG_1.jpg"));
    QVERIFY(testphotos::writePhoto(photo));
    QVERIFY(testphotos::writeTags(photo, testphotos::cameraTags()));
    // The same QFile is opened again after the run for the second reading, so it has to be closed
    // in between.
    QFile file(photo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ProcessingOptions options;
    // Renaming, stamping and one kind of copy are all switched on, so a step that ran in spite of
    // the missing position would show in the name, the bytes or the folder.
    options.useExif = true;
    options.renamePhotos = true;
    options.drawData = true;
    options.fontColor = Qt::white;
    options.makeBackup = !useOutputDir;
    options.useOutputDir = useOutputDir;
    options.outputDir = root.filePath(QStringLiteral("out"));
    QStringList lines;
    // Keeps the last outcome reported, which is enough because the folder holds a single photo.
    PhotoOutcome got;
    PhotoProcessor processor(options);
    processor.setOutcomeCallback([&got](const PhotoOutcome &outcome) { got = outcome; });
    const BatchSummary summary = processor.renamePhotosWithUTM(
        root.filePath(QStringLiteral("photos")), [&lines](const QString &line) { lines << line; }, {});

    QVERIFY(lines.contains(
        QStringLiteral("Datos GPS no encontrados en EXIF para IMG_1.jpg: la foto no se modifica.")));
    QCOMPARE(got.status, PhotoStatus::WithoutPosition);
    QCOMPARE(summary.withoutPosition, 1);
    QCOMPARE(summary.done, 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // AllEntries lists folders as well as files, so even an empty Backup folder would fail here.
    // Hidden entries are not listed.
    QCOMPARE(QDir(root.filePath(QStringLiteral("photos"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("IMG_1.jpg")});
    QVERIFY(!root.exists(QStringLiteral("out/IMG_1.jpg")));
}

// This main function creates a GUI application, which Qt needs for drawing text with fonts.
QTEST_MAIN(PhotoOutcomeTest)
#include "PhotoOutcomeTest.moc"
