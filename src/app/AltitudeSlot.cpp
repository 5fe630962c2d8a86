#include "app/PhotoRenamerGUI.h"

#include "altitude/AltitudeFill.h"
#include "altitude/ElevationClient.h"
#include "app/UiDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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
    const bool overwrite = overwriteAltitudeCheck->isChecked();

    log(QStringLiteral("Iniciando relleno de altitud desde API para el archivo: ") + path);
    openProgressDialog(QStringLiteral("Consultando altitudes..."));
    populateAltitudeButton->setEnabled(false);
    QCoreApplication::processEvents();

    // Settings are read here, on the GUI thread; the job gets a copy.
    const ElevationEndpoints endpoints = ElevationEndpoints::fromSettings();
    const LogCallback logLine = makeLogCallback();
    const ProgressCallback progress = makeProgressCallback();
    QFuture<void> future = QtConcurrent::run(
        QThreadPool::globalInstance(), [path, provider, key, overwrite, logLine, progress, endpoints] {
            fillAltitudes(path, provider, key, overwrite, logLine, progress, endpoints);
        });
    watchJob(future, "altitudeWatcher", &PhotoRenamerGUI::finishAltitudeFill);
}

void PhotoRenamerGUI::finishAltitudeFill()
{
    closeProgressDialog();
    log(QStringLiteral("\nRelleno de altitud finalizado."));
    dialogs->information(
        this, QStringLiteral("Completado"),
        QStringLiteral("El proceso de relleno de altitud ha finalizado.\nEl archivo CSV ha sido "
                       "actualizado."));
    populateAltitudeButton->setEnabled(true);
    updatePreview();
}
