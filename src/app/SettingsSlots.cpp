#include "app/PhotoRenamerGUI.h"

#include "app/AppSettings.h"
#include "app/SettingsDialog.h"
#include "app/UiDialogs.h"

namespace {

// Names neither the key nor any part of it.
QString keychainWarning(const QString &storeError)
{
    QString line = QStringLiteral("Aviso: no se pudo acceder al llavero del sistema; la clave API de Google "
                                  "Elevation se conservará solo durante esta sesión");
    if (!storeError.isEmpty())
        line += QStringLiteral(": ") + storeError;
    return line;
}

} // namespace

void PhotoRenamerGUI::loadSettings()
{
    altitudeProvider = readAltitudeProvider();
    terrainModelPath = readTerrainModelPath();
    jpegQuality = readJpegQuality();

    const StoredApiKey stored = readApiKey();
    if (!stored.storeReachable)
        log(keychainWarning(stored.storeError));
    // A key the store could not keep is newer than anything the store holds.
    apiKey = sessionApiKey.isEmpty() ? stored.key : sessionApiKey;
}

void PhotoRenamerGUI::openSettingsDialog()
{
    SettingsDialog dialog(this, dialogs.get());
    if (!sessionApiKey.isEmpty())
        dialog.setApiKey(sessionApiKey);
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;

    bool saved = writeAltitudeProvider(dialog.provider());
    saved = writeTerrainModelPath(dialog.terrainModelPath()) && saved;
    saved = writeJpegQuality(dialog.jpegQuality()) && saved;
    // The clear-text entry goes whether or not the credential store takes
    // the key: the key is never kept in clear text again.
    saved = removeClearTextApiKey() && saved;

    const QString key = dialog.apiKey();
    if (writeApiKey(key).ok())
        sessionApiKey.clear();
    else
        sessionApiKey = key; // loadSettings reports the unreachable store.

    loadSettings();
    // Another terrain model may give the shown photo another altitude.
    updatePreview();
    if (!saved)
        log(QStringLiteral("Error: no se pudo guardar la configuración en ") + settingsFileName());
    log(QStringLiteral("Configuración de salida y altitud actualizada."));
}
