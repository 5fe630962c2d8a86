#pragma once

#include "app/CredentialStore.h"

#include <QString>

// The values that outlive a run: the elevation service, its key and the JPEG
// quality. Provider and quality live in the user's settings store
// (organisation and application "Cartofolio"); the key lives only in the
// credential store.

inline const QString kOpenTopoDataProvider = QStringLiteral("OpenTopoData");
inline constexpr int kDefaultJpegQuality = 90;

// Where the key is kept in the credential store: entry "altitude/googleApiKey"
// of the service "Cartofolio". Under QStandardPaths' test mode the service is
// "Cartofolio-test-" and the executable's name, so that tests, like QSettings,
// never touch the user's own entry, nor one another's.
QString credentialService();
inline const QString kApiKeyCredential = QStringLiteral("altitude/googleApiKey");

// "altitude/provider", unchanged even when it names no known service.
QString readAltitudeProvider();
// "altitude/demPath": the local terrain model file; empty when none chosen.
QString readTerrainModelPath();
bool writeTerrainModelPath(const QString &path);
// "output/jpegQuality" as stored, not clamped; a value that is not a number
// reads as 0.
int readJpegQuality();
// False when the settings store could not be written.
bool writeAltitudeProvider(const QString &provider);
bool writeJpegQuality(int quality);

struct StoredApiKey
{
    QString key;
    // False when the credential store could not be reached; key then holds
    // at most the clear-text value of older versions.
    bool storeReachable = true;
    QString storeError;
};

// The key from the credential store; when the store holds none, the
// clear-text "altitude/apiKey" left by older versions.
StoredApiKey readApiKey();

// Keeps key in the credential store; an empty key removes the store's entry,
// so that no empty secret lingers there.
CredentialResult writeApiKey(const QString &key);
// Drops the clear-text "altitude/apiKey" entry of older versions. False when
// the settings store could not be written.
bool removeClearTextApiKey();

// The settings store's file, for tests and diagnostics.
QString settingsFileName();
