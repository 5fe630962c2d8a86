#include "app/PhotoRenamerGUI.h"

#include "app/AppSettings.h"
#include "app/MapPage.h"
#include "app/UiDialogs.h"
#include "journal/JournaledBatch.h"
#include "processing/PhotoProcessor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

ProcessingOptions PhotoRenamerGUI::collectOptions() const
{
    ProcessingOptions o;
    o.logoPath = useLogoCheck->isChecked() ? logoPath : QString();
    o.fontPath = fontPath;
    o.fontSizeRatio = fontSizeRatioSpin->value();
    o.useExif = exifModeRadio->isChecked();
    o.txtPath = o.useExif ? QString() : txtPathEdit->text();
    o.fontColor = QColor(fontColor);
    o.logoRatio = o.logoPath.isEmpty() ? 0.0 : logoRatioSpin->value();
    o.logoPosition = logoPositionCombo->currentText();
    o.dtPosition = dtPositionCombo->currentText();
    o.coordsPosition = coordsPositionCombo->currentText();
    o.orientationPosition = orientationPositionCombo->currentText();
    o.compassRatio = compassRatioSpin->value();
    o.renamePhotos = renamePhotosCheck->isChecked();
    o.usePrefix = usePrefixCheck->isChecked();
    o.prefix = prefixEdit->text();
    o.includeSubdirs = includeSubdirsCheck->isChecked();
    o.addCompass = addCompassCheck->isChecked();
    o.drawOrientation = drawOrientationCheck->isChecked();
    o.drawTime = drawTimeCheck->isChecked();
    o.drawData = drawDataCheck->isChecked();
    o.drawGeo = drawGeoCheck->isChecked();
    o.bgText = bgTextCheck->isChecked();
    o.embedTxtInExif = embedTxtInExifCheck->isChecked();
    o.compassPosition = compassPositionCombo->currentText();
    o.makeBackup = useOutputDirCheck->isChecked() ? false : makeBackupCheck->isChecked();
    o.rotateCompass = rotateCompassCheck->isChecked();
    o.compassStyle = compassStyleCombo->currentIndex();
    o.compassArrowColor = compassArrowColor;
    o.jpegQuality = jpegQuality;
    // A quality changed in the settings is one asked for.
    o.jpegQualityChosen = jpegQuality != kDefaultJpegQuality;
    o.useOutputDir = useOutputDirCheck->isChecked();
    o.outputDir = outputDirEdit->text();
    o.drawAltitude = drawAltitudeCheck->isChecked();
    o.altitudePosition = altitudePositionCombo->currentText();
    collectTrackOptions(o);
    o.altitudeFromTerrainModel = altitudeFromModelCheck->isChecked();
    o.reprocessProcessed = reprocessProcessedCheck->isChecked();
    o.keepJpegQuality = keepJpegQualityCheck->isChecked();
    o.memoryBudgetMb = memoryBudgetSpin->value();
    o.terrainModelPath = terrainModelPath;
    return o;
}

LogCallback PhotoRenamerGUI::makeLogCallback()
{
    PhotoRenamerGUI *window = this;
    return [window](const QString &line) {
        QMetaObject::invokeMethod(
            window, [window, line] { window->log(line); }, Qt::QueuedConnection);
    };
}

ProgressCallback PhotoRenamerGUI::makeProgressCallback()
{
    PhotoRenamerGUI *window = this;
    return [window](int done, int total) {
        QMetaObject::invokeMethod(
            window, [window, done, total] { window->applyProgress(done, total); }, Qt::QueuedConnection);
    };
}

void PhotoRenamerGUI::applyProgress(int done, int total)
{
    if (!progressDialog)
        return;
    // The first report fixes the range; until then the dialog is a busy
    // indicator.
    if (progressDialog->maximum() == 0)
        progressDialog->setRange(0, total);
    progressTotal = total;
    progressDone = done;
    if (progressCancelling)
        progressDialog->setLabelText(cancellingText());
    else if (!progressLabel.isEmpty())
        progressDialog->setLabelText(progressText(done, total));
    progressDialog->setValue(done);
}

QString PhotoRenamerGUI::cancellingText() const
{
    // What is in flight: the pool's busy workers but the one that drives
    // the batch, never more than what is left.
    int inFlight = 1;
    if (progressUnits == QLatin1String("fotos") && batchPool)
        inFlight = std::max(1, batchPool->activeThreadCount() - 1);
    if (progressTotal > 0)
        inFlight = std::min(inFlight, std::max(0, progressTotal - progressDone));
    return QStringLiteral("Cancelando… terminan las %1 en curso (%2)").arg(progressUnits).arg(inFlight);
}

QString PhotoRenamerGUI::progressText(int done, int total) const
{
    QString text = progressLabel + QStringLiteral("\n%1 de %2 %3").arg(done).arg(total).arg(progressUnits);
    if (done > 0 && done < total) {
        const qint64 remaining = progressTimer.elapsed() * (total - done) / done;
        text += QStringLiteral("\nTiempo restante: ") + formatBatchDuration(remaining);
    } else if (done == 0 && total > 0) {
        text += QStringLiteral("\nTiempo restante: calculando...");
    }
    return text;
}

void PhotoRenamerGUI::openProgressDialog(const QString &label, const QString &units,
                                         std::function<void()> cancel)
{
    // Only one dialog is kept; one left over from a cancelled job goes.
    closeProgressDialog();
    progressLabel = label;
    progressUnits = units;
    progressTotal = 0;
    progressDone = 0;
    progressCancelling = false;
    progressTimer.start();
    progressDialog = new QProgressDialog(label, QStringLiteral("Cancelar"), 0, 0, this);
    progressDialog->setObjectName(QStringLiteral("progressDialog"));
    progressDialog->setWindowModality(Qt::WindowModal);
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    // Shown at once below; the dialog's own delayed showing would only be a
    // timer that can bring it back after the job has ended.
    progressDialog->setMinimumDuration(0);
    // The dialog's own answer to "Cancelar" only hides it while the job runs
    // on: the job is asked to stop instead, and the dialog stays until it has.
    QObject::disconnect(progressDialog, SIGNAL(canceled()), progressDialog, SLOT(cancel()));
    QProgressDialog *dialog = progressDialog;
    connect(dialog, &QProgressDialog::canceled, this, [this, dialog, cancel] {
        if (dialog != progressDialog)
            return;
        if (cancel)
            cancel();
        // Said at once, without the time left: the count stops where the
        // photos in flight end.
        progressCancelling = true;
        dialog->setLabelText(cancellingText());
        if (auto *button = dialog->findChild<QPushButton *>())
            button->setEnabled(false);
    });
    progressDialog->show();
}

void PhotoRenamerGUI::showOptionOf(QWidget *control)
{
    auto *tabs = findChild<QTabWidget *>(QStringLiteral("optionTabs"));
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(control)) {
            tabs->setCurrentIndex(i);
            if (auto *area = qobject_cast<QScrollArea *>(tabs->widget(i)))
                area->ensureWidgetVisible(control);
        }
    }
    control->setFocus(Qt::OtherFocusReason);
}

void PhotoRenamerGUI::closeProgressDialog()
{
    if (!progressDialog)
        return;
    // Cleared first: closing the dialog emits canceled(), which must not
    // reach the job.
    QProgressDialog *dialog = std::exchange(progressDialog, nullptr);
    // Its first setValue started a timer that shows it again however it was
    // hidden, and the completion box's own event loop runs that timer while
    // the deferred delete waits for the box: the timer is stopped here, so
    // the dialog can never come back over the box. (Not deleted at once: this
    // may run inside the dialog's own setValue, which processes events.)
    dialog->disconnect(this);
    dialog->reset();
    dialog->hide();
    dialog->deleteLater();
}

bool PhotoRenamerGUI::checkRunInputs()
{
    const QString folder = photoDirEdit->text();
    // An empty field would name the process's current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un directorio de fotos válido."));
        return false;
    }
    if (useLogoCheck->isChecked() && !QFileInfo(logoPath).isFile()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un archivo de logo válido."));
        // Where the logo is chosen or switched off, at once.
        showOptionOf(useLogoCheck);
        return false;
    }
    if (txtModeRadio->isChecked() &&
        (txtPathEdit->text().isEmpty() || !QFileInfo(txtPathEdit->text()).isFile())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un archivo txt válido (o cambie el modo a EXIF)."));
        return false;
    }
    if (trackModeRadio->isChecked() && !trackProblem().isEmpty()) {
        dialogs->critical(this, QStringLiteral("Error"), trackProblem());
        return false;
    }
    if (useOutputDirCheck->isChecked() &&
        (outputDirEdit->text().isEmpty() || !QFileInfo(outputDirEdit->text()).isDir())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione una carpeta de salida válida."));
        return false;
    }

    return true;
}

void PhotoRenamerGUI::startProcess()
{
    if (!checkRunInputs())
        return;
    const QString folder = photoDirEdit->text();
    const ProcessingOptions options = collectOptions();
    rememberOptions();
    addRecentFolder(folder);
    log(QStringLiteral("Iniciando el proceso de renombrado y modificación de fotos..."));

    const auto processor = std::make_shared<PhotoProcessor>(options);
    processor->setThreadPool(batchPool);
    processor->addListener(mapPage->batchListener());
    runningBatch = processor;
    openProgressDialog(QStringLiteral("Procesando fotos..."), QStringLiteral("fotos"),
                       [processor] { processor->cancel(); });
    startButton->setEnabled(false);
    // Paint the dialog before the work starts.
    QCoreApplication::processEvents();

    try {
        const LogCallback logLine = makeLogCallback();
        const ProgressCallback progress = makeProgressCallback();
        const auto run = std::make_shared<std::optional<JournaledRun>>();
        QFuture<void> future = QtConcurrent::run(batchPool, [processor, folder, logLine, progress, run] {
            try {
                *run = runJournaledBatch(*processor, folder, nullptr, logLine, progress);
            } catch (const std::exception &e) {
                logLine(QStringLiteral("Error durante el proceso: ") + QString::fromLocal8Bit(e.what()));
            }
        });
        watchJob(future, "runWatcher", [this, run] { finishProcess(*run); });
    } catch (const std::exception &e) {
        const QString text = QString::fromLocal8Bit(e.what());
        log(QStringLiteral("Error durante el proceso: ") + text);
        dialogs->critical(this, QStringLiteral("Error"), QStringLiteral("Ocurrió un error: ") + text);
        // Leave the window usable: nothing is running.
        closeProgressDialog();
        runningBatch.reset();
        startButton->setEnabled(true);
    }
}

void PhotoRenamerGUI::finishProcess(const std::optional<JournaledRun> &run)
{
    const std::optional<BatchSummary> summary =
        run ? std::optional<BatchSummary>(run->summary) : std::nullopt;
    closeProgressDialog();
    const std::shared_ptr<PhotoProcessor> batch = std::move(runningBatch);
    log(QStringLiteral("\nProceso finalizado."));
    QString text = summary ? batchCompletionText(*summary) : QStringLiteral("El proceso ha finalizado.");
    // Said first: the counts below then read as what a stopped run did.
    if ((summary && summary->cancelled) || (batch && batch->isCancelled()))
        text.insert(text.indexOf(QLatin1Char('.')) + 1, QStringLiteral(" Se canceló antes del final."));
    if (run && exportPhotoLogCheck->isChecked() && !run->journalPath.isEmpty())
        exportRunPhotoLog(run->journalPath);
    const QString report = run ? run->reportPath : QString();
    const QString resultsFolder =
        useOutputDirCheck->isChecked() ? outputDirEdit->text() : photoDirEdit->text();
    QStringList actions;
    if (!report.isEmpty())
        actions << QStringLiteral("Abrir informe");
    actions << QStringLiteral("Abrir carpeta de resultados");
    const int chosen = dialogs->informationWithActions(this, QStringLiteral("Completado"), text, actions);
    if (chosen >= 0) {
        const bool isReport = actions.at(chosen) == QLatin1String("Abrir informe");
        const QString target = isReport ? report : resultsFolder;
        if (!dialogs->openFile(target))
            dialogs->critical(this, QStringLiteral("Error"),
                              (isReport ? QStringLiteral("El escritorio no pudo abrir el informe:\n")
                                        : QStringLiteral("El escritorio no pudo abrir la carpeta:\n")) +
                                  QDir::toNativeSeparators(target));
    }
    startButton->setEnabled(true);
    // Renaming changed the file names the preview knew.
    onDirectoryChanged();
}

void PhotoRenamerGUI::watchJob(const QFuture<void> &job, const char *name,
                               const std::function<void()> &finish)
{
    auto *watcher = new QFutureWatcher<void>(this);
    watcher->setObjectName(QLatin1String(name));
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, finish] {
        finish();
        watcher->deleteLater();
    });
    // Attached after the start: a job that has already ended still reports
    // finished.
    watcher->setFuture(job);
}
