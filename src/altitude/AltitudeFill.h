#pragma once

#include "altitude/ElevationClient.h"
#include "photo/Callbacks.h"

#include <QString>

#include <atomic>

// What an altitude fill did with the table's data lines.
struct AltitudeFillSummary
{
    int filled = 0;     // an altitude was written
    int failed = 0;     // asked, but no altitude came (no data there, or an error)
    int skipped = 0;    // not asked: altitude kept, blank line, no valid position
    bool saved = false; // the table was rewritten
    int notAsked = 0;   // data lines left unread because the job was cancelled
    bool cancelled = false;
    // The first failure a request reported ("Error de red: ..."); empty when none did.
    QString firstError;
};

// Fills the altitude column of the coordinate table at tablePath from the
// chosen elevation service, or from the local terrain model named by
// endpoints.terrainModelPath, and rewrites the table atomically, each line with
// the line end it had. Blocks its (worker) thread until done; everything it
// has to say goes through log. Once cancel (when given) reads true, it stops
// between two lines and writes what it has, the same way.
AltitudeFillSummary fillAltitudes(const QString &tablePath, const QString &provider, const QString &apiKey,
                                  bool overwrite, const LogCallback &log, const ProgressCallback &progress,
                                  const ElevationEndpoints &endpoints = ElevationEndpoints::fromSettings(),
                                  const std::atomic<bool> *cancel = nullptr);

// The text and title of the box that closes the job: not "Completado" when
// rows failed.
QString altitudeFillCompletionText(const AltitudeFillSummary &summary);
QString altitudeFillCompletionTitle(const AltitudeFillSummary &summary);
