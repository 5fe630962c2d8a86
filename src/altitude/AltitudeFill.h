#pragma once

#include "altitude/ElevationClient.h"
#include "photo/Callbacks.h"

#include <QString>

// What an altitude fill did with the table's data lines.
struct AltitudeFillSummary
{
    int filled = 0;     // an altitude was written
    int failed = 0;     // asked, but no altitude came (no data there, or an error)
    int skipped = 0;    // not asked: altitude kept, blank line, no valid position
    bool saved = false; // the table was rewritten
};

// Fills the altitude column of the coordinate table at tablePath from the
// chosen elevation service, or from the local terrain model named by
// endpoints.terrainModelPath, and rewrites the table atomically, each line with
// the line end it had. Blocks its (worker) thread until done; everything it
// has to say goes through log.
AltitudeFillSummary fillAltitudes(const QString &tablePath, const QString &provider, const QString &apiKey,
                                  bool overwrite, const LogCallback &log, const ProgressCallback &progress,
                                  const ElevationEndpoints &endpoints = ElevationEndpoints::fromSettings());

// The text of the box that closes the job.
QString altitudeFillCompletionText(const AltitudeFillSummary &summary);
