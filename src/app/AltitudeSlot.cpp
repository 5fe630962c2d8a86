#include "app/PhotoRenamerGUI.h"

#include "altitude/AltitudeFill.h"
#include "altitude/ElevationClient.h"
#include "app/UiDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

void PhotoRenamerGUI::populateAltitude()
{
    const QString path = txtPathEdit->text();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Por favor, seleccione un archivo CSV válido."));
        return;
    }

    const QString provider = altitudeProvider;
    QString key;
    if (provider == QLatin1String("Google Elevation")) {
        key = apiKey;
        if (key.isEmpty()) {
            dialogs->critical(
                this, QStringLiteral("Error"),
                QStringLiteral("No se ha configurado una clave de API para Google Elevation. Por "
                               "favor, añádala en Herramientas -> Configuración."));
            return;
        }
    }
    // Settings are read here, on the GUI thread; the job gets a copy.
    const ElevationEndpoints endpoints = ElevationEndpoints::fromSettings();
    if (provider == terrainModelProvider && endpoints.terrainModelPath.trimmed().isEmpty()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("No se ha seleccionado un modelo de elevación local. Por favor, "
                                         "selecciónelo en Herramientas -> Configuración."));
        return;
    }
    const bool overwrite = overwriteAltitudeCheck->isChecked();

    log(QStringLiteral("Iniciando relleno de altitud desde API para el archivo: ") + path);
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    altitudeCancel = cancel;
    openProgressDialog(QStringLiteral("Consultando altitudes..."), QStringLiteral("filas"),
                       [cancel] { cancel->store(true); });
    populateAltitudeButton->setEnabled(false);
    QCoreApplication::processEvents();

    const LogCallback logLine = makeLogCallback();
    const ProgressCallback progress = makeProgressCallback();
    // Written by the job before it finishes, read by the watcher after.
    const auto summary = std::make_shared<AltitudeFillSummary>();
    QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [path, provider, key, overwrite,
                                                                             logLine, progress, endpoints,
                                                                             summary, cancel] {
        *summary = fillAltitudes(path, provider, key, overwrite, logLine, progress, endpoints, cancel.get());
    });
    auto *watcher = new QFutureWatcher<void>(this);
    watcher->setObjectName(QStringLiteral("altitudeWatcher"));
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, summary] {
        finishAltitudeFill(*summary);
        watcher->deleteLater();
    });
    // Attached after the start: a job that has already ended still reports finished.
    watcher->setFuture(future);
}

void PhotoRenamerGUI::finishAltitudeFill(const AltitudeFillSummary &summary)
{
    closeProgressDialog();
    altitudeCancel.reset();
    log(QStringLiteral("\nRelleno de altitud finalizado."));
    dialogs->information(this, altitudeFillCompletionTitle(summary), altitudeFillCompletionText(summary));
    populateAltitudeButton->setEnabled(true);
    updatePreview();
}
