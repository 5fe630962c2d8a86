#include "app/AppSettings.h"

#include "altitude/ElevationClient.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kOrganisation = QStringLiteral("Cartofolio");
const QString kApplication = QStringLiteral("Cartofolio");

const QString kProviderKey = QStringLiteral("altitude/provider");
const QString kClearTextApiKey = QStringLiteral("altitude/apiKey");
const QString kJpegQualityKey = QStringLiteral("output/jpegQuality");

// The store is always opened by name rather than through the application's
// names, so every caller reaches the same file.
bool writeValue(const QString &key, const QVariant &value)
{
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString credentialService()
{
    if (QStandardPaths::isTestModeEnabled())
        return QStringLiteral("Cartofolio-test-") + QCoreApplication::applicationName();
    return QStringLiteral("Cartofolio");
}

QString readAltitudeProvider()
{
    QSettings settings(kOrganisation, kApplication);
    return settings.value(kProviderKey, kOpenTopoDataProvider).toString();
}

QString readTerrainModelPath()
{
    QSettings settings(kOrganisation, kApplication);
    return settings.value(terrainModelPathSetting).toString();
}

bool writeTerrainModelPath(const QString &path)
{
    return writeValue(terrainModelPathSetting, path);
}

int readJpegQuality()
{
    QSettings settings(kOrganisation, kApplication);
    return settings.value(kJpegQualityKey, kDefaultJpegQuality).toInt();
}

bool writeAltitudeProvider(const QString &provider)
{
    return writeValue(kProviderKey, provider);
}

bool writeJpegQuality(int quality)
{
    return writeValue(kJpegQualityKey, quality);
}

StoredApiKey readApiKey()
{
    StoredApiKey stored;
    const CredentialResult fromStore = readCredential(credentialService(), kApiKeyCredential);
    if (fromStore.ok() && !fromStore.secret.isEmpty()) {
        stored.key = fromStore.secret;
        return stored;
    }
    stored.storeReachable = fromStore.reachable();
    stored.storeError = fromStore.errorText;

    QSettings settings(kOrganisation, kApplication);
    stored.key = settings.value(kClearTextApiKey).toString();
    return stored;
}

CredentialResult writeApiKey(const QString &key)
{
    if (key.isEmpty())
        return removeCredential(credentialService(), kApiKeyCredential);
    return writeCredential(credentialService(), kApiKeyCredential, key);
}

bool removeClearTextApiKey()
{
    QSettings settings(kOrganisation, kApplication);
    settings.remove(kClearTextApiKey);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString settingsFileName()
{
    QSettings settings(kOrganisation, kApplication);
    return settings.fileName();
}
