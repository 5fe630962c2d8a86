#pragma once

#include <QUrl>

// Base URLs of the two elevation services. They are settings, so that tests
// and self-hosted servers can stand in for the public hosts.
struct ElevationEndpoints
{
    QUrl openTopoData{QStringLiteral("https://api.opentopodata.org")};
    QUrl googleElevation{QStringLiteral("https://maps.googleapis.com")};

    // From the settings "altitude/openTopoDataUrl" and
    // "altitude/googleElevationUrl", the public hosts when absent.
    static ElevationEndpoints fromSettings();
};
