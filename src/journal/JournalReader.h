#pragma once

#include "journal/JournalRecords.h"

#include <QString>

// Reads a journal up to its last whole line: a batch killed while writing
// leaves a cut last line, which is skipped and counted in unreadLines. False
// (error set, in Spanish) when the file cannot be read or does not start with
// a journal header.
bool readJournal(const QString &path, BatchJournal &journal, QString *error = nullptr);

// Only the header line.
bool readJournalHeader(const QString &path, JournalHeader &header);
