#pragma once

#include "journal/JournalRecords.h"
#include "processing/ProcessingOptions.h"

#include <QByteArray>
#include <QJsonObject>

// The text form of a journal: JSON Lines, UTF-8, one compact object per line.
// The header line carries "journal": "cartofolio" and "formatVersion"; paths
// are absolute, hashes lowercase hex of the header's "digest" ("sha256" when
// it has none, as the first journals), times ISO 8601 with offset.

QJsonObject headerToJson(const JournalHeader &header);
// False when object is no journal header.
bool headerFromJson(const QJsonObject &object, JournalHeader &header);

QJsonObject entryToJson(const JournalEntry &entry);
// False when object is no journal entry (it has no "source").
bool entryFromJson(const QJsonObject &object, JournalEntry &entry);

// One line: the compact object and '\n'.
QByteArray journalLine(const QJsonObject &object);

// Every option of a run: the profile's keys (profileToJson) and the run's own
// ("useExif", "txtPath", "useTrack", "trackPaths", "includeSubdirs",
// "makeBackup", "useOutputDir", "outputDir", "jpegQuality" ...).
QJsonObject runOptionsToJson(const ProcessingOptions &options);
