#pragma once

#include "altitude/ElevationClient.h"
#include "photo/Callbacks.h"

#include <QString>

// Fills the altitude column of the coordinate table at tablePath from the
// chosen elevation service and rewrites the table atomically. Blocks its
// (worker) thread until done; everything it has to say goes through log.
void fillAltitudes(const QString &tablePath, const QString &provider, const QString &apiKey, bool overwrite,
                   const LogCallback &log, const ProgressCallback &progress,
                   const ElevationEndpoints &endpoints = ElevationEndpoints::fromSettings());
