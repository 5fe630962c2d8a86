#pragma once

#include "app/AppSettings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Shared by the settings tests: a clean test-mode settings store and no key
// in the test entry of the credential store.
namespace settingsfixture {

// Call before anything opens QSettings: the path is fixed on first use.
inline void enterTestMode()
{
    QStandardPaths::setTestModeEnabled(true);
}

inline void clearSettings()
{
    QSettings settings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
    settings.clear();
    settings.sync();
}

// True when the credential store holds no key afterwards.
inline bool clearStoredKey()
{
    return removeCredential(credentialService(), kApiKeyCredential).ok();
}

inline void setStored(const QString &key, const QVariant &value)
{
    QSettings settings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
    settings.setValue(key, value);
    settings.sync();
}

inline QVariant stored(const QString &key)
{
    QSettings settings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
    return settings.value(key);
}

// Everything written to disk, to look for a key in clear text.
inline QByteArray settingsFileBytes()
{
    QFile file(settingsFileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace settingsfixture
