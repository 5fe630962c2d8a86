#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "processing/PhotoProcessor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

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
    o.useOutputDir = useOutputDirCheck->isChecked();
    o.outputDir = outputDirEdit->text();
    o.drawAltitude = drawAltitudeCheck->isChecked();
    o.altitudePosition = altitudePositionCombo->currentText();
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
    progressDialog->setValue(done);
}

void PhotoRenamerGUI::openProgressDialog(const QString &label)
{
    // Only one dialog is kept; one left over from a cancelled job goes.
    closeProgressDialog();
    progressDialog = new QProgressDialog(label, QStringLiteral("Cancelar"), 0, 0, this);
    progressDialog->setObjectName(QStringLiteral("progressDialog"));
    progressDialog->setWindowModality(Qt::WindowModal);
    progressDialog->setAutoClose(false);
    progressDialog->show();
}

void PhotoRenamerGUI::closeProgressDialog()
{
    if (!progressDialog)
        return;
    progressDialog->close();
    progressDialog->deleteLater();
    progressDialog = nullptr;
}

void PhotoRenamerGUI::startProcess()
{
    const QString folder = photoDirEdit->text();
    // An empty field would name the process's current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un directorio de fotos válido."));
        return;
    }
    if (useLogoCheck->isChecked() && !QFileInfo(logoPath).isFile()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un archivo de logo válido."));
        return;
    }
    if (txtModeRadio->isChecked() &&
        (txtPathEdit->text().isEmpty() || !QFileInfo(txtPathEdit->text()).isFile())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un archivo txt válido (o cambie el modo a EXIF)."));
        return;
    }
    if (useOutputDirCheck->isChecked() &&
        (outputDirEdit->text().isEmpty() || !QFileInfo(outputDirEdit->text()).isDir())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione una carpeta de salida válida."));
        return;
    }

    const ProcessingOptions options = collectOptions();
    rememberOptions();
    addRecentFolder(folder);
    log(QStringLiteral("Iniciando el proceso de renombrado y modificación de fotos..."));

    openProgressDialog(QStringLiteral("Procesando fotos..."));
    startButton->setEnabled(false);
    // Paint the dialog before the work starts.
    QCoreApplication::processEvents();

    try {
        const LogCallback logLine = makeLogCallback();
        const ProgressCallback progress = makeProgressCallback();
        const auto summary = std::make_shared<std::optional<BatchSummary>>();
        QFuture<void> future =
            QtConcurrent::run(QThreadPool::globalInstance(), [options, folder, logLine, progress, summary] {
                try {
                    PhotoProcessor processor(options);
                    *summary = processor.renamePhotosWithUTM(folder, logLine, progress);
                } catch (const std::exception &e) {
                    logLine(QStringLiteral("Error durante el proceso: ") + QString::fromLocal8Bit(e.what()));
                }
            });
        watchJob(future, "runWatcher", [this, summary] { finishProcess(*summary); });
    } catch (const std::exception &e) {
        const QString text = QString::fromLocal8Bit(e.what());
        log(QStringLiteral("Error durante el proceso: ") + text);
        dialogs->critical(this, QStringLiteral("Error"), QStringLiteral("Ocurrió un error: ") + text);
        // Leave the window usable: nothing is running.
        closeProgressDialog();
        startButton->setEnabled(true);
    }
}

void PhotoRenamerGUI::finishProcess(const std::optional<BatchSummary> &summary)
{
    closeProgressDialog();
    log(QStringLiteral("\nProceso finalizado."));
    dialogs->information(this, QStringLiteral("Completado"),
                         summary ? batchCompletionText(*summary)
                                 : QStringLiteral("El proceso ha finalizado."));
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
