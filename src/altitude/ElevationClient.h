#pragma once

#include "photo/Callbacks.h"

#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Base URLs of the two elevation services, and the limits every request
// obeys. The URLs are settings, so that tests and self-hosted servers can
// stand in for the public hosts; a request path is appended to the base path.
struct ElevationEndpoints
{
    QUrl openTopoData{QStringLiteral("https://api.opentopodata.org")};
    QUrl googleElevation{QStringLiteral("https://maps.googleapis.com")};

    // Overall deadline of one request, from sending to the last byte. The
    // toolkit's inactivity time-out alone lets a server dripping bytes hold
    // the job forever.
    int requestTimeoutMs = 30000;

    // Pause after every request sent: keeps the job under one request per
    // second, the public services' rate limit.
    int pauseMs = 1100;

    // An elevation answer is a few hundred bytes; anything past this is
    // refused rather than held in memory.
    qint64 maxBodyBytes = 1024 * 1024;

    // The terrain model file the provider "Modelo de elevación local (DEM)"
    // reads; any raster GDAL opens.
    QString terrainModelPath;

    // From the settings "altitude/openTopoDataUrl" and
    // "altitude/googleElevationUrl", the public hosts when absent or empty,
    // and "altitude/demPath".
    static ElevationEndpoints fromSettings();
};

// The setting that names the local terrain model file.
inline const QString terrainModelPathSetting = QStringLiteral("altitude/demPath");

// The provider text that selects the Google service (compared exactly);
// every other text selects OpenTopoData.
inline const QString googleElevationProvider = QStringLiteral("Google Elevation");
// The provider text that selects the local terrain model (compared exactly).
inline const QString terrainModelProvider = QStringLiteral("Modelo de elevación local (DEM)");

enum class ElevationStatus
{
    Obtained,    // elevation holds the answer in metres
    NotObtained, // the reason has been logged; the caller goes on
    NoData,      // the service answered but holds no elevation there (sea, gap):
                 // nothing logged, the caller reports the row
    MissingKey,  // Google without a key: nothing was sent, the caller stops
};

struct ElevationOutcome
{
    ElevationStatus status = ElevationStatus::NotObtained;
    double elevation = 0.0;
};

// "lat,lon", each in the C locale with 8 decimals: the position as sent.
QString elevationLocations(double latitude, double longitude);

// One complete query for one position through manager, which must live on
// the calling thread. Blocks that thread (local event loop) until the answer,
// a failure or the deadline, then for endpoints.pauseMs whenever a request
// was sent. No logged line contains apiKey.
ElevationOutcome requestElevation(const QString &provider, const QString &apiKey, const QString &locations,
                                  QNetworkAccessManager &manager, const LogCallback &log,
                                  const ElevationEndpoints &endpoints);
