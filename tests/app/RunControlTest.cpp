/*
 * Drives the photo window as a user would, setting widgets and clicking, then checks the boxes,
 * log lines and files that result. Photo tests work on a temporary folder of their own. Answers
 * for dialogs are queued in t.dialogs() before the click that needs them, and what was shown is
 * read back from its boxes, requests and openedFiles. A batch runs on worker threads while the
 * test's event loop turns, so tests wait for the completion box before looking at results, and for
 * startButton to be enabled again before asking the window for something else.
 */
#include "TestPhotos.h"
#include "WindowTestSupport.h"
#include "geo/GdalRegistration.h"
#include "journal/JournalReader.h"
#include "journal/JournalRecords.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

using namespace windowtest;

namespace {

// count photos with a GPS position, a direction and a capture date.
void writePhotos(const QString &folder, int count, QSize size = QSize(96, 64))
{
    // Numbering starts at 1, and the names are relied on later: a file still called IMG_n.jpg is
    // one that was not renamed.
    for (int i = 1; i <= count; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i);
        // The remainder keeps the red channel within 0 to 255 for large batches: photo 1 gets 30,
        // photo 9 gets 270 % 256 = 14. A failing QVERIFY returns from this helper only, so the
        // calling test goes on after it, already marked as failed.
        QVERIFY(testphotos::writePhoto(path, size, QColor(30 * i % 256, 100, 60)));
        // Each photo lies 0.001 degrees further north than the one before, so no two share a
        // position: photo 1 is at -33.4479, photo 2 at -33.4469.
        QList<testphotos::Tag> tags = testphotos::gpsTags(-33.4489 + i * 0.001, -70.6693);
        tags += testphotos::cameraTags();
        QVERIFY(testphotos::writeTags(path, tags));
    }
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell them apart has to check for existence itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looked up afresh on each call because the dialog exists only around a run. Null means that no
// progress dialog is left in the window, which tests wait for as the sign that a run is fully
// over.
QProgressDialog *progressDialogOf(const TestWindow &t)
{
    return t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog"));
}

} // namespace

// Qt Test runs each private slot as a test, and calls a slot ending in _data first to get the rows
// of the test it is named after. The object outlives every window made in the tests, and also
// serves as the context for their lambda connections.
class RunControlTest : public QObject
{
    Q_OBJECT

private slots:
    void startChecks_data();
    void startChecks();
    void optionsFollowTheControls();
    void runFromTheWindow();
    void cancelStopsTheBatch();
    void progressCountsPhotosAndTimeLeft();
    void completionBoxStaysOnTop_data();
    void completionBoxStaysOnTop();
    void windowGoneWhileRunning();
    void reportOpensAndUndoRestoresTheFolder();
    void completionBoxOpensReportOrFolder();
    void simulateShowsThePlanAndWritesNothing();
    void userGuideOpensFromTheHelpMenu();
    void undoOffersTheLastBatchThatChangedSomething();
    void photoLogExportedFromTheMenu();
    void photoLogExportedAfterEveryRun();
    void keepQualityBoxChoosesHowPhotosAreStamped_data();
    void keepQualityBoxChoosesHowPhotosAreStamped();
};

// Rows follow the order of the checks: photo folder, logo, table, output folder. The expected
// message belongs to the first field that is wrong, so a row also pins down that order. "logo on,
// none chosen", for example, has an empty table and an empty output field too, yet only the logo
// may be reported.
void RunControlTest::startChecks_data()
{
    // The words in these columns are states, not paths: startChecks turns them into widget
    // contents once its temporary folder exists.
    QTest::addColumn<QString>("folder"); // missing, empty, file, ok
    QTest::addColumn<QString>("logo");   // off, missing, ok
    QTest::addColumn<QString>("table");  // exif-missing (EXIF mode), empty, missing, ok
    QTest::addColumn<QString>("output"); // off, empty, missing, ok
    QTest::addColumn<QString>("message");

    const QString folderMessage = QStringLiteral("Seleccione un directorio de fotos válido.");
    const QString logoMessage = QStringLiteral("Seleccione un archivo de logo válido.");
    const QString tableMessage =
        QStringLiteral("Seleccione un archivo txt válido (o cambie el modo a EXIF).");
    const QString outputMessage = QStringLiteral("Seleccione una carpeta de salida válida.");

    // Every later check would fail too: only the first is reported.
    QTest::newRow("folder missing") << "missing"
                                    << "missing"
                                    << "empty"
                                    << "empty" << folderMessage;
    QTest::newRow("folder field empty") << "empty"
                                        << "missing"
                                        << "empty"
                                        << "empty" << folderMessage;
    // The path exists but is not a folder, so a check for mere existence would let it through. The
    // other fields are fine, which leaves the folder as the one possible cause.
    QTest::newRow("folder is a file") << "file"
                                      << "off"
                                      << "ok"
                                      << "off" << folderMessage;
    // For the logo, "missing" means that the box is ticked and no file was ever picked, not that a
    // picked file is gone.
    QTest::newRow("logo on, none chosen") << "ok"
                                          << "missing"
                                          << "empty"
                                          << "empty" << logoMessage;
    QTest::newRow("table field empty") << "ok"
                                       << "off"
                                       << "empty"
                                       << "missing" << tableMessage;
    QTest::newRow("table missing") << "ok"
                                   << "ok"
                                   << "missing"
                                   << "empty" << tableMessage;
    QTest::newRow("output field empty") << "ok"
                                        << "off"
                                        << "ok"
                                        << "empty" << outputMessage;
    QTest::newRow("output missing") << "ok"
                                    << "ok"
                                    << "ok"
                                    << "missing" << outputMessage;
    // The table path is wrong but must not matter in EXIF mode. The output folder is wrong as
    // well, so that the start is still refused and the message shows that the table check was
    // passed over.
    QTest::newRow("EXIF mode ignores the table") << "ok"
                                                 << "off"
                                                 << "exif-missing"
                                                 << "missing" << outputMessage;
}

// A refused start must leave no trace: one critical box, no progress dialog, the button still
// enabled, and the same log and files as before. The results are compared without waiting, so the
// refusal has to happen within the click itself.
void RunControlTest::startChecks()
{
    QFETCH(QString, folder);
    QFETCH(QString, logo);
    QFETCH(QString, table);
    QFETCH(QString, output);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString photos = dir.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(photos));
    writePhotos(photos, 1);
    // Serves two purposes: the valid table of the "ok" rows, and the file given in place of a
    // photo folder in the "file" row.
    const QString existingFile = dir.filePath(QStringLiteral("tabla.csv"));
    QFile file(existingFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("IMG_1.jpg;19;H;344846;6297700\n");
    file.close();
    const QString missing = dir.filePath(QStringLiteral("no-existe"));

    TestWindow t;
    const QString folderText = folder == "missing" ? missing
                               : folder == "empty" ? QString()
                               : folder == "file"  ? existingFile
                                                   : photos;
    t.get<QLineEdit>("photoDirEdit")->setText(folderText);

    t.get<QCheckBox>("useLogoCheck")->setChecked(logo != "off");
    // The logo is picked through its button, with the file chooser's answer queued before the
    // click. With "missing" nothing is picked and the box just stays ticked.
    if (logo == "ok") {
        const QString logoFile = dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(testphotos::writePhoto(logoFile, QSize(8, 8)));
        t.dialogs().openFiles.append(logoFile);
        t.get<QPushButton>("selectLogoButton")->click();
    }

    t.get<QRadioButton>(table == "exif-missing" ? "exifModeRadio" : "txtModeRadio")->setChecked(true);
    // "exif-missing" falls through to the last case, so the field holds a path that does not exist
    // while the window is in EXIF mode.
    t.get<QLineEdit>("txtPathEdit")
        ->setText(table == "empty" ? QString()
                  : table == "ok"  ? existingFile
                                   : missing);

    t.get<QCheckBox>("useOutputDirCheck")->setChecked(output != "off");
    // "off" and "empty" both leave the field blank; the check box set above is what tells them
    // apart.
    t.get<QLineEdit>("outputDirEdit")
        ->setText(output == "ok"        ? dir.path()
                  : output == "missing" ? missing
                                        : QString());

    // Both snapshots come after the setup, so the logo file written above and lines logged while
    // filling in the window are not taken for effects of the click.
    const QStringList logBefore = t.logLines();
    const QStringList filesBefore = listTree(dir.path());
    t.get<QPushButton>("startButton")->click();

    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().kind, QStringLiteral("critical"));
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(t.dialogs().boxes.first().text, message);
    QVERIFY(!progressDialogOf(t));
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());
    QCOMPARE(t.logLines(), logBefore);
    QCOMPARE(listTree(dir.path()), filesBefore);
    // The logo's message leaves the user where it is chosen or switched off.
    auto *tabs = t.get<QTabWidget>("optionTabs");
    if (message == QStringLiteral("Seleccione un archivo de logo válido.")) {
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Logo"));
        // Focus may arrive only once the event loop has turned, hence the retry in place of a
        // plain check.
        QTRY_VERIFY(t.get<QCheckBox>("useLogoCheck")->hasFocus());
    } else {
        QCOMPARE(tabs->currentIndex(), 0);
    }
}

// Starts no run: it changes widgets and reads collectOptions again after each change. The steps
// build on one window, so a later block inherits what earlier ones set, and moving a block can
// change what it proves.
void RunControlTest::optionsFollowTheControls()
{
    QTemporaryDir dir;
    TestWindow t;
    PhotoRenamerGUI *w = t.window();

    // First the values of an untouched window. These are the defaults that the other tests lean on
    // when they leave a control alone, such as renaming, backups and subfolders.
    ProcessingOptions o = w->collectOptions();
    QCOMPARE(o.logoPath, QString());
    // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing at zero: only
    // an exact 0.0 passes here, while 0.15 further down may differ by a rounding error.
    QCOMPARE(o.logoRatio, 0.0); // no logo chosen yet
    QVERIFY(o.useExif);
    QCOMPARE(o.fontColor, QColor(Qt::white));
    QCOMPARE(o.fontSizeRatio, 0.03);
    QCOMPARE(o.compassRatio, 0.18);
    QCOMPARE(o.compassStyle, 2);
    QCOMPARE(o.compassArrowColor, QColor(Qt::red));
    QCOMPARE(o.jpegQuality, 90);
    QCOMPARE(o.dtPosition, QStringLiteral("abajo-derecha"));
    QCOMPARE(o.logoPosition, QStringLiteral("arriba-izquierda"));
    QCOMPARE(o.compassPosition, QStringLiteral("abajo-izquierda"));
    QVERIFY(o.renamePhotos && !o.usePrefix && o.makeBackup && !o.useOutputDir && o.embedTxtInExif);
    QVERIFY(o.drawData && o.drawTime && o.drawOrientation && o.drawAltitude && o.bgText && o.addCompass);
    QVERIFY(!o.drawGeo && !o.rotateCompass && !o.includeSubdirs);
    QCOMPARE(o.prefix, QStringLiteral("XXX_XXX_SA_"));

    // A table path typed in EXIF mode is not the run's.
    t.get<QLineEdit>("txtPathEdit")->setText(QStringLiteral("/tmp/tabla.csv"));
    QCOMPARE(w->collectOptions().txtPath, QString());
    // The typed path is kept while EXIF mode is on and counts again as soon as table mode is
    // chosen, without being typed a second time.
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    o = w->collectOptions();
    QVERIFY(!o.useExif);
    QCOMPARE(o.txtPath, QStringLiteral("/tmp/tabla.csv"));

    // This file is never created. The options carry the chosen path as it is; whether it can be
    // used is not decided in collectOptions.
    const QString logoFile = dir.filePath(QStringLiteral("logo.png"));
    t.dialogs().openFiles.append(logoFile);
    t.get<QPushButton>("selectLogoButton")->click();
    t.get<QDoubleSpinBox>("logoRatioSpin")->setValue(0.15);
    o = w->collectOptions();
    QCOMPARE(o.logoPath, logoFile);
    QCOMPARE(o.logoRatio, 0.15);
    // Switching the logo off must clear the path and the ratio together, giving the same pair as a
    // window where no logo was ever chosen.
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    o = w->collectOptions();
    QCOMPARE(o.logoPath, QString());
    QCOMPARE(o.logoRatio, 0.0);

    // The output folder wins over the backup box, whatever it shows.
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(true);
    t.get<QLineEdit>("outputDirEdit")->setText(dir.path());
    o = w->collectOptions();
    // The widget and the option differ on purpose: the backup box stays ticked, while the
    // collected option is false because an output folder is in use.
    QVERIFY(t.get<QCheckBox>("makeBackupCheck")->isChecked());
    QVERIFY(!o.makeBackup);
    QVERIFY(o.useOutputDir);
    QCOMPARE(o.outputDir, dir.path());

    // The prefix box counts by its checked state, even while disabled.
    t.get<QCheckBox>("usePrefixCheck")->setChecked(true);
    t.get<QCheckBox>("renamePhotosCheck")->setChecked(false);
    o = w->collectOptions();
    QVERIFY(o.usePrefix);
    QVERIFY(!o.renamePhotos);

    // The combo's index is the style number itself, so index 3 must come out as style 3, where a
    // new window gives 2.
    t.get<QComboBox>("compassStyleCombo")->setCurrentIndex(3);
    t.get<QComboBox>("altitudePositionCombo")->setCurrentText(QStringLiteral("arriba-derecha"));
    t.get<QCheckBox>("includeSubdirsCheck")->setChecked(true);
    o = w->collectOptions();
    QCOMPARE(o.compassStyle, 3);
    QCOMPARE(o.altitudePosition, QStringLiteral("arriba-derecha"));
    QVERIFY(o.includeSubdirs);
}

// Follows one ordinary run from the click to the end: the dialog while it works, the state of the
// window at the moment the completion box appears, the order of the log lines, and finally the
// files in the folder.
void RunControlTest::runFromTheWindow()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 3);
    // The logo lies in a subfolder. Subfolders are left out by default, so it cannot be counted
    // among the three photos.
    const QString logoFile = dir.filePath(QStringLiteral("logo/logo.png"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("logo"))));
    QVERIFY(testphotos::writePhoto(logoFile, QSize(16, 16), Qt::yellow));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.dialogs().openFiles.append(logoFile);
    t.get<QPushButton>("selectLogoButton")->click();

    // Each of these starts with the value that fails its check below, so the test cannot pass if
    // the handler never runs or finds no dialog.
    int rangeAtCompletion = -1;
    bool dialogHiddenAtCompletion = false;
    bool startEnabledAtCompletion = true;
    // The signal comes while the completion box is up. The state has to be caught here, since the
    // start button is enabled again and the progress dialog goes away once the box is dismissed.
    connect(&t.dialogs(), &ScriptedDialogs::boxShown, this, [&] {
        if (QProgressDialog *dialog = progressDialogOf(t)) {
            rangeAtCompletion = dialog->maximum();
            dialogHiddenAtCompletion = dialog->isHidden();
        }
        startEnabledAtCompletion = t.get<QPushButton>("startButton")->isEnabled();
    });

    // Lines already in the log are cut off later by this count, so that lines.first() is the first
    // line of the run.
    const int logStart = int(t.logLines().size());
    t.get<QPushButton>("startButton")->click();

    // Between the click and the wait below nothing turns the event loop, so these checks see the
    // dialog as it opened, however quickly the batch works.
    QProgressDialog *dialog = progressDialogOf(t);
    QVERIFY(dialog);
    QCOMPARE(dialog->labelText(), QStringLiteral("Procesando fotos..."));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // With autoClose on, QProgressDialog would hide itself on reaching its maximum; here the
    // window decides when it goes.
    QVERIFY(!dialog->autoClose());
    QVERIFY(dialog->isVisible());
    QPushButton *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancelar"));
    QVERIFY(!t.get<QPushButton>("startButton")->isEnabled());

    // This wait turns the event loop, which lets the workers' reports reach the window.
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
    const Box box = t.dialogs().boxes.first();
    QCOMPARE(box.kind, QStringLiteral("information"));
    QCOMPARE(box.title, QStringLiteral("Completado"));
    QCOMPARE(box.text, QStringLiteral("El proceso ha finalizado.\n\nFotos terminadas: 3\nCon error: 0\n"
                                      "Sin posición: 0\nYa procesadas (omitidas): 0"));
    QCOMPARE(box.action, QStringLiteral("Abrir informe"));
    QVERIFY(t.dialogs().openedFiles.isEmpty());
    // The bar's maximum is the number of photos, three here, so one step stands for one photo.
    QCOMPARE(rangeAtCompletion, 3);
    QVERIFY(dialogHiddenAtCompletion);
    // Re-enabled only after the box was dismissed.
    QVERIFY(!startEnabledAtCompletion);
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());
    // The dialog may be destroyed only on a later turn of the event loop, after the box has
    // closed.
    QTRY_VERIFY(!progressDialogOf(t));

    // The log of a run has a fixed frame: the opening line, a block for each photo, the summary,
    // an empty line and the closing line. With 20 lines the summary would be at index 17, which is
    // size - 3.
    const QStringList lines = t.logLines().mid(logStart);
    QCOMPARE(lines.first(), QStringLiteral("Iniciando el proceso de renombrado y modificación de fotos..."));
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({QString(), QStringLiteral("Proceso finalizado.")}));
    const QRegularExpression summary(QStringLiteral("^Se procesaron 3 fotos en \\d+s: 3 terminadas, 0 con "
                                                    "error, 0 sin posición, 0 ya procesadas omitidas\\.$"));
    // indexOf gives -1 when no line matches. Index 0 is the opening line, so a valid result is
    // above 0.
    const int summaryAt = int(lines.indexOf(summary));
    QVERIFY2(summaryAt > 0, qPrintable(lines.join('\n')));
    QCOMPARE(summaryAt, int(lines.size()) - 3);
    QStringList processed;
    for (int i = 1; i < summaryAt; ++i) {
        if (lines.at(i).startsWith(QStringLiteral("Procesando: "))) {
            QCOMPARE(lines.at(i - 1), QString()); // each block starts with a line break
            // Drops the 12 characters of "Procesando: ", which leaves the file name.
            processed.append(lines.at(i).mid(12));
        }
    }
    // Workers finish in no fixed order, so the names are sorted before they are compared.
    processed.sort();
    QCOMPARE(processed, QStringList({"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));

    // Renamed photos, backups of the originals, and a preview that follows
    // the new names.
    const QStringList photos = QDir(dir.path()).entryList({"*.jpg"}, QDir::Files);
    QCOMPARE(photos.size(), 3);
    for (const QString &name : photos)
        QVERIFY2(!name.startsWith(QStringLiteral("IMG_")), qPrintable(name));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("Backup"))).entryList({"*.jpg"}, QDir::Files).size(), 3);
    QVERIFY(t.settlePreview());
    QVERIFY(!t.get<QLabel>("previewLabel")->pixmap().isNull());
}

// Cancels from inside the first progress report, then checks that three accounts of the outcome
// agree: the counts in the completion box, the line in the log, and the files found on disk.
void RunControlTest::cancelStopsTheBatch()
{
    QTemporaryDir dir;
    constexpr int total = 60;
    // Photos big enough, and few enough workers, that the batch is still
    // under way when the first photo's report reaches the window (which
    // needs the window's thread free while the batch runs).
    writePhotos(dir.path(), total, QSize(800, 600));
    // Contents by original name. Later the keys tell untouched photos from renamed ones, and the
    // values show that an untouched photo has not changed by a byte.
    QMap<QString, QByteArray> originals;
    for (const QString &name : QDir(dir.path()).entryList({"*.jpg"}, QDir::Files))
        originals.insert(name, readAll(dir.filePath(name)));

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    // With the logo on and no file chosen the start would be refused, as startChecks shows, and no
    // batch would run.
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QCheckBox>("makeBackupCheck")->setChecked(false);
    // Two workers also limit the photos in flight to two, which is why the cancel message below
    // may name only 1 or 2. Raising this number means changing that pattern.
    t.get<QThreadPool>("batchPool")->setMaxThreadCount(2);

    const int logStart = int(t.logLines().size());
    t.get<QPushButton>("startButton")->click();
    QProgressDialog *dialog = progressDialogOf(t);
    QVERIFY(dialog);
    // "Cancelar" as soon as the first photo is done, while others are in flight.
    bool shownAfterCancel = false;
    // Also serves as a flag: once it holds text, the cancel has been clicked and must not be
    // clicked again.
    QString labelAfterCancel;
    QStringList labelsAfterCancel; // as later reports arrive
    // The bar inside the dialog is the test's hook for progress: its valueChanged marks each
    // report that reaches the window.
    QProgressBar *bar = dialog->findChild<QProgressBar *>();
    QVERIFY(bar);
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        QPushButton *cancel = dialog->findChild<QPushButton *>();
        // A value of 0 comes before any photo is done; cancelling then would not guarantee the one
        // finished photo that is expected below.
        if (value < 1)
            return;
        // Reports that come in after the cancel only add their label to the list, which is later
        // searched for a remaining time that should no longer be shown.
        if (!cancel->isEnabled() || !labelAfterCancel.isEmpty()) {
            labelsAfterCancel << dialog->labelText();
            return;
        }
        // Visibility and label are read straight after the click, with no event loop in between,
        // so the message must be set by the click itself. A QProgressDialog hides when cancelled
        // by default, whereas this one has to stay up while the photos in flight finish.
        cancel->click();
        shownAfterCancel = dialog->isVisible();
        labelAfterCancel = dialog->labelText();
    });

    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().count(QStringLiteral("information")), 1, 60000);
    QVERIFY(shownAfterCancel);
    // Said at once, with the photos still in flight and no time left.
    QVERIFY2(QRegularExpression(QStringLiteral("^Cancelando… terminan las fotos en curso \\([12]\\)$"))
                 .match(labelAfterCancel)
                 .hasMatch(),
             qPrintable(labelAfterCancel));
    QVERIFY2(labelsAfterCancel.filter(QStringLiteral("Tiempo restante")).isEmpty(),
             qPrintable(labelsAfterCancel.join(" | ")));

    const Box box = t.dialogs().boxes.first();
    QCOMPARE(box.title, QStringLiteral("Completado"));
    // The two captures are the finished and the untouched photos, which must add up to the batch:
    // 5 finished would mean 55 untouched out of 60. Errors and skipped photos have to be zero,
    // otherwise that sum would not hold.
    const QRegularExpression counts(QStringLiteral(
        "^El proceso ha finalizado\\. Se canceló antes del final\\.\n\nFotos terminadas: (\\d+)\n"
        "Con error: 0\nSin posición: 0\nYa procesadas \\(omitidas\\): 0\n"
        "Sin tocar \\(proceso cancelado\\): (\\d+)$"));
    const QRegularExpressionMatch match = counts.match(box.text);
    QVERIFY2(match.hasMatch(), qPrintable(box.text));
    const int done = match.captured(1).toInt();
    const int untouched = match.captured(2).toInt();
    QCOMPARE(done + untouched, total);
    QVERIFY(done >= 1);
    QVERIFY2(untouched >= 1, "the whole batch ran despite the cancel");

    // Every photo is either exactly as it was or complete under its new name.
    int keptAsTheyWere = 0;
    int renamed = 0;
    for (const QString &name : QDir(dir.path()).entryList({"*.jpg"}, QDir::Files)) {
        // The name decides which rule applies. An original name must still hold the original
        // bytes; with any other name the photo counts as processed and has to decode as an image.
        if (originals.contains(name)) {
            QCOMPARE(readAll(dir.filePath(name)), originals.value(name));
            ++keptAsTheyWere;
        } else {
            QImageReader reader(dir.filePath(name));
            QVERIFY2(!reader.read().isNull(), qPrintable(name + ": " + reader.errorString()));
            ++renamed;
        }
    }
    // The box may not merely add up to 60: each of its two counts must match what is on disk.
    QCOMPARE(keptAsTheyWere, untouched);
    QCOMPARE(renamed, done);

    const QStringList lines = t.logLines().mid(logStart);
    QVERIFY2(lines.contains(QStringLiteral("Proceso cancelado: %1 de %2 fotos quedaron sin tocar.")
                                .arg(untouched)
                                .arg(total)),
             qPrintable(lines.join('\n')));
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());
    QTRY_VERIFY(!progressDialogOf(t));
}

// Collects the dialog's label at every move of the bar and checks the sequence: a first label with
// nothing done and the time still being worked out, middle ones with an estimate, and a last one
// without a time line.
void RunControlTest::progressCountsPhotosAndTimeLeft()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 3);
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QCheckBox>("renamePhotosCheck")->setChecked(false);
    t.get<QCheckBox>("makeBackupCheck")->setChecked(false);

    t.get<QPushButton>("startButton")->click();
    QProgressDialog *dialog = progressDialogOf(t);
    QVERIFY(dialog);
    QStringList labels; // the label as each report arrives
    // The label is read at the moment the bar moves, so the window has to write the new text
    // before it sets the value. The other way round, each entry would be one photo behind.
    // Connecting after the click is early enough to catch the 0, because reports need the event
    // loop.
    connect(dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, this,
            [&](int) { labels << dialog->labelText(); });
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().count(QStringLiteral("information")), 1, 60000);
    QVERIFY(t.dialogs().boxes.first().text.startsWith(
        QStringLiteral("El proceso ha finalizado.\n\nFotos terminadas: 3\n")));

    // Also guards first() and last(), which need a list that is not empty.
    QVERIFY2(labels.size() >= 2, qPrintable(labels.join(" | ")));
    QCOMPARE(labels.first(),
             QStringLiteral("Procesando fotos...\n0 de 3 fotos\nTiempo restante: calculando..."));
    QCOMPARE(labels.last(), QStringLiteral("Procesando fotos...\n3 de 3 fotos"));
    const QRegularExpression midway(
        QStringLiteral("^Procesando fotos\\.\\.\\.\n[12] de 3 fotos\nTiempo restante: (\\d+m )?\\d+s$"));
    // Leaves out the first and the last label. Of four labels the middle two are checked; with
    // just two the list is empty and nothing is left to check.
    for (const QString &label : labels.mid(1, labels.size() - 2))
        QVERIFY2(midway.match(label).hasMatch(), qPrintable(label));
}

// The rows vary how long the run takes and how it ends, and split Return and Esc between them. The
// key travels as an int and is cast back to Qt::Key where it is pressed.
void RunControlTest::completionBoxStaysOnTop_data()
{
    QTest::addColumn<int>("photos");
    QTest::addColumn<QString>("run"); // plain, rerun (every photo skipped), cancelled, long
    QTest::addColumn<int>("key");

    // A folder without photos still goes through the whole cycle, with a progress dialog and a
    // completion box.
    QTest::newRow("no photos") << 0 << "plain" << int(Qt::Key_Return);
    QTest::newRow("one photo") << 1 << "plain" << int(Qt::Key_Escape);
    QTest::newRow("three photos") << 3 << "plain" << int(Qt::Key_Return);
    QTest::newRow("rerun, all skipped") << 3 << "rerun" << int(Qt::Key_Escape);
    QTest::newRow("cancelled") << 12 << "cancelled" << int(Qt::Key_Return);
    QTest::newRow("long") << 40 << "long" << int(Qt::Key_Escape);
}

// Once a run has ended its progress dialog never comes back, however long
// the run took: the completion box stays on top, focused, and Return or Esc
// close it. Checked past the dialog's delayed showing, inside the box's wait.
void RunControlTest::completionBoxStaysOnTop()
{
    QFETCH(int, photos);
    QFETCH(QString, run);
    QFETCH(int, key);

    QTemporaryDir dir;
    // Larger photos together with the two workers set below stretch the "long" row; the other rows
    // use small images to stay quick.
    writePhotos(dir.path(), photos, run == "long" ? QSize(640, 480) : QSize(96, 64));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QCheckBox>("makeBackupCheck")->setChecked(false);
    if (run == "long")
        t.get<QThreadPool>("batchPool")->setMaxThreadCount(2);
    // The first run processes the photos so that the second one skips them. It has to be
    // completely over, old dialog included, or progressDialogOf would later return the dialog of
    // the wrong run.
    if (run == "rerun") {
        t.get<QPushButton>("startButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
        QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
        QTRY_VERIFY(!progressDialogOf(t));
    }

    // Set only now, since the first run of the "rerun" row has no handler yet to close a real box.
    // From here on the completion box is a true QMessageBox, which waits for a key.
    t.dialogs().realInformationBoxes = true;
    // Filled in after the click below and read by the handler much later, when the box is up. The
    // flags after it start with the value that would fail their checks.
    int minimumDuration = -1;
    bool progressShownOverBox = true;
    bool boxOnTop = false;
    bool boxFocused = false;
    bool answered = false;
    bool closedByKey = false;
    QString boxText;
    connect(&t.dialogs(), &ScriptedDialogs::boxShown, this, [&] {
        // The zero timer puts the work off until the box's own event loop runs, when the box is on
        // screen and can have focus. The wait inside is counted from the dialog's minimum
        // duration: 4000 ms, say, would give 4400. The max covers a duration that is still -1.
        QTimer::singleShot(0, this, [&] {
            // Past the moment the dialog's own timer would show it again.
            QTest::qWait(std::max(minimumDuration, 0) + 400);
            // The failing start value is cleared only here, after the wait, and is set again if a
            // visible progress dialog is found among the top-level windows.
            progressShownOverBox = false;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(widget) && widget->isVisible())
                    progressShownOverBox = true;
            QMessageBox *box = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<QMessageBox *>(widget); found && found->isVisible())
                    box = found;
            boxOnTop = box && QApplication::activeModalWidget() == box;
            // The focus usually sits on a button inside the box, not on the box itself, so being
            // its ancestor is what counts.
            boxFocused = box && box->isAncestorOf(QApplication::focusWidget());
            if (box)
                boxText = box->text();
            // The key goes to whatever has the focus, as it would from a keyboard, so a box that
            // lost its focus is caught. The box is only the fallback for when nothing has focus;
            // with neither, no key is sent.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            if (target)
                QTest::keyClick(target, Qt::Key(key));
            // Gives the box time to act on the key before its visibility is read.
            QTest::qWait(20);
            closedByKey = box && !box->isVisible();
            // A box the key did not reach is closed here, so a fault fails
            // the test instead of hanging it.
            if (box && box->isVisible())
                box->done(QMessageBox::Ok);
            // Any progress dialog still around is hidden, because a modal one would keep the
            // window blocked for the rest of the test.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(widget))
                    widget->hide();
            // Must stay last: the test waits for this flag and then reads the others.
            answered = true;
        });
    });

    const int boxesBefore = int(t.dialogs().boxes.size());
    t.get<QPushButton>("startButton")->click();
    // The QPointer turns null when the dialog is deleted, which lets the end of the test check
    // that the dialog was destroyed and not just hidden.
    QPointer<QProgressDialog> dialog = progressDialogOf(t);
    QVERIFY(dialog);
    // Read before the event loop turns again, so the value is in place when the handler needs it.
    minimumDuration = dialog->minimumDuration();
    if (run == "cancelled")
        dialog->findChild<QPushButton *>()->click();

    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    QVERIFY(!progressShownOverBox);
    QVERIFY(boxOnTop);
    QVERIFY(boxFocused);
    QVERIFY(closedByKey);
    QCOMPARE(t.dialogs().boxes.size(), boxesBefore + 1);
    QCOMPARE(t.dialogs().boxes.last().title, QStringLiteral("Completado"));
    // The text on the real box must be the same as the one recorded for it, so what other tests
    // read from boxes is what a user sees.
    QCOMPARE(boxText, t.dialogs().boxes.last().text);
    // The key closed the box and the window is free again.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());
    QTRY_VERIFY(!dialog);
    QVERIFY(t.dialogs().openedFiles.isEmpty());
    if (run == "rerun")
        QVERIFY2(boxText.contains(QStringLiteral("Ya procesadas (omitidas): 3")), qPrintable(boxText));
    if (run == "cancelled")
        QVERIFY2(boxText.contains(QStringLiteral("Se canceló antes del final")), qPrintable(boxText));
}

// Destroys the window while its batch is under way, then checks that the late reports do no harm
// and that each photo in the folder still decodes.
void RunControlTest::windowGoneWhileRunning()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 6);
    {
        // The inner block sets the moment of destruction: the window goes at its closing brace,
        // while the photo folder lives on to be examined.
        TestWindow t;
        t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
        t.get<QCheckBox>("useLogoCheck")->setChecked(false);
        t.get<QCheckBox>("renamePhotosCheck")->setChecked(false);
        t.get<QCheckBox>("makeBackupCheck")->setChecked(false);
        t.get<QPushButton>("startButton")->click();
        QVERIFY(progressDialogOf(t));
        // The window goes at once, with the job under way.
    }
    // Its queued reports are dropped, and no photo was left half-written.
    QCoreApplication::processEvents();
    // Renaming and backups are off, so the folder must hold exactly six photos however many had
    // been processed when the window went.
    const QStringList photos = QDir(dir.path()).entryList({"*.jpg"}, QDir::Files);
    QCOMPARE(photos.size(), 6);
    for (const QString &name : photos) {
        QImageReader reader(dir.filePath(name));
        QVERIFY2(!reader.read().isNull(), qPrintable(name + ": " + reader.errorString()));
    }
}

// Runs a batch, opens its report, looks at the undo plan and declines it, then accepts it. The
// folder's hashes are compared at each stage to show when the files changed and when they did not.
void RunControlTest::reportOpensAndUndoRestoresTheFolder()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 3);
    // Maps each file's relative path to the hash of its content, so equal maps mean the same names
    // with the same bytes. The .cartofolio folder is left out because it holds the reports and
    // journals of the runs, which are not part of what undo restores.
    const auto hashes = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &file : listTree(dir.path()))
            if (!file.startsWith(QLatin1String(".cartofolio")) && QFileInfo(dir.filePath(file)).isFile())
                files.insert(
                    file, QCryptographicHash::hash(readAll(dir.filePath(file)), QCryptographicHash::Sha256));
        return files;
    };
    const auto before = hashes();

    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    // Nothing done yet: nothing to undo.
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.window()->findChild<QAction *>(QStringLiteral("undoLastAction"))->trigger();
    QCOMPARE(t.dialogs().boxes.size(), 1);
    QVERIFY(t.dialogs().boxes.first().text.startsWith(QStringLiteral("No hay ningún proceso que deshacer")));

    // Accepts the action that the completion box offers, which opens the report. The box count
    // then reaches 2, as the "nothing to undo" box was the first.
    t.dialogs().actionAnswers.append(true);
    t.get<QPushButton>("startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 2, 60000);
    QCOMPARE(t.dialogs().openedFiles.size(), 1);
    const QString report = t.dialogs().openedFiles.first();
    QVERIFY(report.startsWith(dir.path() + QStringLiteral("/.cartofolio/lote-")));
    QVERIFY(report.endsWith(QStringLiteral(".csv")));
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of a CSV file.
    QVERIFY(readAll(report).startsWith("\xEF\xBB\xBF"));
    QVERIFY(t.logLines().contains(QStringLiteral("Informe del proceso: ") + report));
    // Shows that the run really changed the folder; without this the final comparison would prove
    // nothing about undo.
    QVERIFY(hashes() != before);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());

    QString summary;
    int steps = 0;
    QString confirm;
    // The texts are copied while the dialog exists, for use after it has closed. The function
    // stays set, so each later undo dialog overwrites the same variables.
    t.dialogs().inspectDialog = [&](QDialog *dialog) {
        summary = dialog->findChild<QLabel *>(QStringLiteral("undoSummaryLabel"))->text();
        steps = dialog->findChild<QListWidget *>(QStringLiteral("undoStepsList"))->count();
        confirm = dialog->findChild<QPushButton *>(QStringLiteral("undoConfirmButton"))->text();
    };
    // A journal the user picks; the plan is shown, and declining changes nothing.
    const QString journal = report.chopped(4) + QStringLiteral(".jsonl");
    // The journal shares the report's base name: lote-X.csv belongs to lote-X.jsonl. Two answers
    // are queued, one for the file chooser and one for the plan dialog that follows it.
    t.dialogs().openFiles.append(journal);
    t.dialogs().execResults.append(QDialog::Rejected);
    t.window()->findChild<QAction *>(QStringLiteral("undoChosenAction"))->trigger();
    QCOMPARE(t.dialogs().requests.last().kind, QStringLiteral("open"));
    // The file chooser opens within the trigger, but the plan dialog comes later, so only this
    // second request is waited for.
    QTRY_COMPARE(t.dialogs().requests.last().kind, QStringLiteral("exec"));
    QCOMPARE(t.dialogs().requests.at(t.dialogs().requests.size() - 2).filter,
             QStringLiteral("Registros de proceso (*.jsonl)"));
    QCOMPARE(steps, 3);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
    QVERIFY(hashes() != before);
    // Cleared so that the 3 checked after the next undo must come from the new dialog and not from
    // the declined one.
    steps = 0;

    t.dialogs().execResults.append(QDialog::Accepted);
    t.window()->findChild<QAction *>(QStringLiteral("undoLastAction"))->trigger();
    // The third box follows the "nothing to undo" box and the completion box. It reports the
    // outcome of the undo, so the files can be compared after it.
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 3, 60000);
    QCOMPARE(summary,
             QStringLiteral("Cada foto se restaurará desde su copia de seguridad con su nombre original."));
    QCOMPARE(steps, 3);
    QCOMPARE(confirm, QStringLiteral("Deshacer"));
    const Box done = t.dialogs().boxes.last();
    QCOMPARE(done.title, QStringLiteral("Deshacer proceso"));
    QVERIFY2(done.text.startsWith(QStringLiteral("Deshacer finalizado: 3 restauradas")),
             qPrintable(done.text));
    // The central check: after the undo the original names and contents are back, and no
    // additional file is left outside .cartofolio.
    QCOMPARE(hashes(), before);
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());

    // Undone already: nothing left to undo.
    t.window()->findChild<QAction *>(QStringLiteral("undoLastAction"))->trigger();
    QVERIFY(t.dialogs().boxes.last().text.startsWith(QStringLiteral("No hay ningún proceso que deshacer")));
}

// "Abrir informe" and "Abrir carpeta de resultados": what the desktop
// cannot open is said, with the path.
void RunControlTest::completionBoxOpensReportOrFolder()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 1);
    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());

    // The folder, opened.
    t.dialogs().actionChoices.append(1);
    t.get<QPushButton>("startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
    // The queued choice is an index into this list: 1 opened the folder, and 0 in the second run
    // below opens the report. Reordering the actions would change what both runs do.
    QCOMPARE(t.dialogs().boxes.first().actions,
             (QStringList{"Abrir informe", "Abrir carpeta de resultados"}));
    QCOMPARE(t.dialogs().openedFiles, QStringList{dir.path()});
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());

    // The report, which the desktop cannot open: said, with its path.
    t.get<QCheckBox>("reprocessProcessedCheck")->setChecked(true);
    // Reprocessing is switched on because the second run would otherwise skip the photo. The false
    // queued next makes the desktop refuse to open the report.
    t.dialogs().actionChoices.append(0);
    t.dialogs().openResults.append(false);
    t.get<QPushButton>("startButton")->click();
    // Two completion boxes, one for each run, and then the failure box.
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 3, 60000);
    // An attempt to open a file is recorded even when it fails, so the path in the message can be
    // compared with the one that was tried.
    const QString report = t.dialogs().openedFiles.last();
    QVERIFY(report.endsWith(QStringLiteral(".csv")));
    const Box failure = t.dialogs().boxes.last();
    QCOMPARE(failure.kind, QStringLiteral("critical"));
    QCOMPARE(failure.text, QStringLiteral("El escritorio no pudo abrir el informe:\n") + report);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
}

// After a run and a rerun that skipped every photo, "Deshacer último
// proceso" offers the run: the rerun changed nothing. A batch that changed
// nothing, picked by hand, promises nothing.
void RunControlTest::undoOffersTheLastBatchThatChangedSomething()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 3);
    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    // The first pass processes the photos and the second finds them already done. Each pass adds
    // one box, so the box count equals the pass number.
    for (int run = 1; run <= 2; ++run) {
        t.get<QPushButton>("startButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), run, 60000);
        QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
    }
    QVERIFY(t.dialogs().boxes.last().text.contains(QStringLiteral("Ya procesadas (omitidas): 3")));
    // Sorted by name, the first journal is taken as the run and the last as the rerun, which
    // relies on the names sorting in the order of the batches.
    const QStringList journals =
        QDir(dir.filePath(QStringLiteral(".cartofolio")))
            .entryList({QStringLiteral("lote-*.jsonl")}, QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(journals.size(), 2);

    QString journalText;
    QString summary;
    bool confirmEnabled = false;
    t.dialogs().inspectDialog = [&](QDialog *dialog) {
        journalText = dialog->findChild<QLabel *>(QStringLiteral("undoJournalLabel"))->text();
        summary = dialog->findChild<QLabel *>(QStringLiteral("undoSummaryLabel"))->text();
        confirmEnabled = dialog->findChild<QPushButton *>(QStringLiteral("undoConfirmButton"))->isEnabled();
    };
    t.dialogs().execResults.append(QDialog::Rejected);
    t.window()->findChild<QAction *>(QStringLiteral("undoLastAction"))->trigger();
    // The empty check has to come first, since last() needs an element and the condition is
    // evaluated before any dialog has opened.
    QTRY_VERIFY(!t.dialogs().requests.isEmpty() &&
                t.dialogs().requests.last().kind == QStringLiteral("exec"));
    // The label ends with the journal's file name in brackets, which shows that the earlier run is
    // on offer and not the later rerun.
    QVERIFY2(journalText.endsWith(QStringLiteral("(") + journals.first() + QStringLiteral(")")),
             qPrintable(journalText));
    // The date in Spanish: "18 dic 2026 12:30".
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Proceso del \\d{1,2} (ene|feb|mar|abr|may|jun|jul|ago|sept?|oct|"
                                          "nov|dic) \\d{4} \\d\\d:\\d\\d "))
            .match(journalText)
            .hasMatch(),
        qPrintable(journalText));
    QCOMPARE(summary,
             QStringLiteral("Cada foto se restaurará desde su copia de seguridad con su nombre original."));
    QVERIFY(confirmEnabled);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());

    // The rerun itself, chosen: its words match its empty plan.
    t.dialogs().openFiles.append(dir.filePath(QStringLiteral(".cartofolio/") + journals.last()));
    t.dialogs().execResults.append(QDialog::Rejected);
    const int requests = int(t.dialogs().requests.size());
    t.window()->findChild<QAction *>(QStringLiteral("undoChosenAction"))->trigger();
    // Two new requests: the file chooser, then the plan dialog. By then inspectDialog has replaced
    // the values read from the previous dialog.
    QTRY_COMPARE(t.dialogs().requests.size(), requests + 2);
    QCOMPARE(summary, QStringLiteral("Este proceso no cambió nada: no hay nada que deshacer."));
    // The dialog still opens for an empty plan, but there is nothing to confirm.
    QVERIFY(!confirmEnabled);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
}

// "Simular": the batch's own plan, in the log and to whoever listens,
// with nothing written.
void RunControlTest::simulateShowsThePlanAndWritesNothing()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 2);
    // Written without any tags, so this photo has no position and fills the "sin posición" count.
    QVERIFY(testphotos::writePhoto(dir.filePath(QStringLiteral("sin-gps.jpg"))));
    const QStringList before = listTree(dir.path());

    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    // The spy has to exist before the click, as it records only signals sent after it was made.
    QSignalSpy planned(t.window(), &PhotoRenamerGUI::simulationPlanned);
    const int logStart = int(t.logLines().size());
    t.get<QPushButton>("simulateButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(planned.size(), 1, 30000);
    // The signal's first argument holds the plans, one for each photo, including the one that
    // would be skipped.
    const auto plans = planned.first().first().value<QList<PhotoPlan>>();
    QCOMPARE(plans.size(), 3);
    QCOMPARE(t.window()->lastSimulationPlan().size(), 3);

    const QStringList lines = t.logLines().mid(logStart);
    QVERIFY2(
        lines.contains(QStringLiteral("Simulación: 3 fotos: 2 se procesarían, 0 con error, 1 sin posición, 0 "
                                      "ya procesadas omitidas. No se ha escrito nada.")),
        qPrintable(lines.join('\n')));
    // The coordinates from writePhotos fall in UTM zone 19 (72 to 66 degrees west) and band H (40
    // to 32 degrees south), hence "19H" in the plan.
    const QStringList placed =
        lines.filter(QRegularExpression(QStringLiteral("^IMG_[12]\\.jpg → .*19H \\d+ \\d+, EXIF\\)$")));
    QCOMPARE(placed.size(), 2);
    QVERIFY(
        !lines.filter(QRegularExpression(QStringLiteral("^sin-gps\\.jpg: se omitiría \\(sin posición\\)")))
             .isEmpty());
    // listTree also lists .cartofolio, which hashes() in the undo test has to filter out, so even
    // a journal or report written by the simulation would show up here.
    QCOMPARE(listTree(dir.path()), before);
    QVERIFY(t.dialogs().boxes.isEmpty());
    QVERIFY(t.get<QPushButton>("startButton")->isEnabled());

    // The same checks as a run: a missing logo is said before anything.
    t.get<QCheckBox>("useLogoCheck")->setChecked(true);
    t.get<QPushButton>("simulateButton")->click();
    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().text, QStringLiteral("Seleccione un archivo de logo válido."));
    // Still one signal: the refused simulation did not get as far as planning.
    QCOMPARE(planned.size(), 1);
}

// "Ayuda → Guía de uso" shows the guide shipped with the program, beside
// the window.
void RunControlTest::userGuideOpensFromTheHelpMenu()
{
    TestWindow t;
    t.window()->findChild<QAction *>(QStringLiteral("userGuideAction"))->trigger();
    auto *guide = t.window()->findChild<QDialog *>(QStringLiteral("userGuideDialog"));
    QVERIFY(guide);
    QVERIFY(guide->isVisible());
    // Not modal, so the guide can stay open while the user works in the window.
    QVERIFY(!guide->isModal());
    // Searched as plain text, so formatting inside a phrase cannot hide it from the search.
    const QString text = guide->findChild<QTextBrowser *>(QStringLiteral("userGuideBrowser"))->toPlainText();
    for (const char *part : {"Desde EXIF de las fotos", "Desde archivo .csv", "Desde track GPS", "Simular",
                             "Deshacer último proceso", "El informe", "separador decimal"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    QVERIFY(t.dialogs().boxes.isEmpty());
}

// Exports the photo log before and after a run, then checks how an existing file is treated: kept
// when the question is not answered with yes, replaced when it is.
void RunControlTest::photoLogExportedFromTheMenu()
{
    QTemporaryDir dir;
    // The export goes to a second folder, apart from the photos that the batch works on.
    QTemporaryDir elsewhere;
    writePhotos(dir.path(), 2);
    // GDAL opens only formats whose drivers are registered, so this has to come before the test
    // reads an export.
    registerGdalDriversOnce();
    // Returns the "estado" of each feature in the first layer, or an empty list when the file
    // cannot be opened. The dataset is closed when the lambda returns, so the test does not hold
    // the file open while the window replaces it.
    const auto features = [](const QString &path) {
        QStringList states;
        std::unique_ptr<GDALDataset> dataset(
            GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!dataset)
            return states;
        for (auto &&feature : *dataset->GetLayer(0))
            states << QString::fromUtf8(feature->GetFieldAsString("estado"));
        return states;
    };

    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    // No batch yet: the photos' own positions, GeoPackage without an extension.
    const QString target = elsewhere.filePath("registro");
    // The name has no extension, and the export is expected to add one: "registro" becomes
    // "registro.gpkg".
    t.dialogs().saveFiles.append(target);
    t.window()->findChild<QAction *>(QStringLiteral("exportPhotoLogAction"))->trigger();
    QCOMPARE(t.dialogs().requests.last().kind, QStringLiteral("export"));
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 30000);
    QVERIFY2(t.dialogs().boxes.last().text.startsWith(QStringLiteral("Registro de fotos exportado: 2 fotos")),
             qPrintable(t.dialogs().boxes.last().text));
    QCOMPARE(features(target + ".gpkg"), (QStringList{"sin procesar", "sin procesar"}));

    // After a run, the run's log; an existing file only on a yes.
    t.dialogs().actionAnswers.append(false);
    t.get<QPushButton>("startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 2, 60000);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());
    const QByteArray before = readAll(target + ".gpkg");
    // No answer is queued for the question about the existing file. The unchanged bytes below show
    // that without a yes nothing is overwritten.
    t.dialogs().saveFiles.append(target + ".gpkg");
    t.window()->findChild<QAction *>(QStringLiteral("exportPhotoLogAction"))->trigger();
    QCOMPARE(t.dialogs().boxes.size(), 3);
    QCOMPARE(t.dialogs().boxes.last().kind, QStringLiteral("question"));
    QCOMPARE(readAll(target + ".gpkg"), before);

    t.dialogs().saveFiles.append(target + ".gpkg");
    t.dialogs().questionAnswers.append(true);
    t.window()->findChild<QAction *>(QStringLiteral("exportPhotoLogAction"))->trigger();
    // The five boxes in order: first export, completion, the question left without a yes, the
    // question accepted, and the second export.
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 5, 30000);
    QCOMPARE(t.dialogs().boxes.last().kind, QStringLiteral("information"));
    // Still two features, now with the state from the run: the file was replaced, not added to.
    QCOMPARE(features(target + ".gpkg"), (QStringList{"procesada", "procesada"}));
}

void RunControlTest::photoLogExportedAfterEveryRun()
{
    QTemporaryDir dir;
    writePhotos(dir.path(), 2);
    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QCheckBox>("exportPhotoLogCheck")->setChecked(true);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.dialogs().actionAnswers.append(false);
    t.get<QPushButton>("startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
    // The export is announced in the log and may end after the completion box has closed, so it
    // gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!t.logLines().filter(QRegularExpression("^Registro de fotos: ")).isEmpty(),
                             30000);
    const QString line = t.logLines().filter(QRegularExpression("^Registro de fotos: ")).first();
    // The path is whatever follows the prefix, so the test opens the very file that the log names.
    const QString target = line.mid(QStringLiteral("Registro de fotos: ").size());
    QVERIFY(target.startsWith(dir.path() + QStringLiteral("/.cartofolio/lote-")));
    QVERIFY(target.endsWith(QStringLiteral(".gpkg")));
    // Cutting the 5 characters of ".gpkg" gives the common base name: lote-X.gpkg lies beside
    // lote-X.csv.
    QVERIFY(QFileInfo::exists(target.chopped(5) + QStringLiteral(".csv")));
    registerGdalDriversOnce();
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(QFile::encodeName(target).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    QVERIFY(dataset);
    // QCOMPARE needs both sides to have the same type, and GetFeatureCount returns a GIntBig.
    QCOMPARE(dataset->GetLayer(0)->GetFeatureCount(), GIntBig(2));
}

void RunControlTest::keepQualityBoxChoosesHowPhotosAreStamped_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("stamping");
    QTest::newRow("kept (a new window's choice)") << true << stampingpath::notRecompressed;
    QTest::newRow("cleared") << false << stampingpath::recompressed;
}

// Checks the choice in two independent places: the stamping recorded for each photo in the
// journal, and the log line that appears only when a photo was not recompressed.
void RunControlTest::keepQualityBoxChoosesHowPhotosAreStamped()
{
    QFETCH(bool, keep);
    QFETCH(QString, stamping);
    QTemporaryDir dir;
    writePhotos(dir.path(), 2);
    TestWindow t;
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    QCheckBox *keepBox = t.get<QCheckBox>("keepJpegQualityCheck");
    // A new window must start with the box ticked; the "kept" row depends on this, as it never
    // touches the box.
    QVERIFY(keepBox->isChecked());
    if (!keep)
        keepBox->click();
    QCOMPARE(keepBox->isChecked(), keep);

    const int logStart = int(t.logLines().size());
    t.dialogs().actionAnswers.append(false);
    t.get<QPushButton>("startButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
    QTRY_VERIFY(t.get<QPushButton>("startButton")->isEnabled());

    const QStringList journals = QDir(dir.filePath(QStringLiteral(".cartofolio")))
                                     .entryList({QStringLiteral("lote-*.jsonl")}, QDir::Files);
    QCOMPARE(journals.size(), 1);
    BatchJournal journal;
    // Fills journal and returns whether the reading worked. The entries mean something only after
    // that.
    QVERIFY(readJournal(dir.filePath(QStringLiteral(".cartofolio/")) + journals.first(), journal));
    QCOMPARE(journal.entries.size(), 2);
    for (const JournalEntry &entry : std::as_const(journal.entries)) {
        QCOMPARE(entry.status, journalstatus::done);
        QCOMPARE(entry.stamping, stamping);
    }
    const QStringList kept = t.logLines().mid(logStart).filter(
        QStringLiteral("Estampado sin recomprimir: fuera de los sellos la foto queda como estaba"));
    // One such line for each photo when the quality is kept, so 2, and none when the box was
    // cleared.
    QCOMPARE(kept.size(), keep ? 2 : 0);
}

// The moc file is included because a class with Q_OBJECT is defined in this source file. It has to
// come after the class, whose definition it uses.
WINDOW_TEST_MAIN(RunControlTest)
#include "RunControlTest.moc"
