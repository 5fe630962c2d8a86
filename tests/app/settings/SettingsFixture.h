#pragma once

#include "app/AppSettings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Shared by the settings tests: a clean test-mode settings store and no key
// in the test entry of the credential store.
namespace settingsfixture {

// Call before anything opens QSettings. Besides test mode, the settings go to
// a folder of this process's own: test executables run in parallel, and other
// tests keep their own values in the "Cartofolio" settings of test mode.
inline bool enterTestMode()
{
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    return settingsFileName().startsWith(folder.path() + QLatin1Char('/'));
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
