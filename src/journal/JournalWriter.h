#pragma once

#include "journal/JournalRecords.h"

#include "photo/CheckedFile.h"

#include <QMutex>
#include <QString>

// Writes one journal: created with its header in one step (a new file never
// appears empty or without header), then one line per entry, each written
// whole with one write and handed to the system at once, so that a killed
// batch leaves a journal true up to its last whole line. append may be
// called from any thread.
class JournalWriter
{
public:
    JournalWriter() = default;
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Creates the journal in folder (journalFolder() of the folder the batch
    // writes into, made if missing), named after header.startTime with prefix
    // ("lote" or "deshacer"). False with error set (in Spanish) when it cannot
    // be written.
    bool create(const QString &folder, const QString &prefix, const JournalHeader &header,
                QString *error = nullptr);

    bool isOpen() const;
    QString path() const;

    // False when the line could not be written whole (nothing of it is then
    // left in the journal); errorString() then says why.
    bool append(const JournalEntry &entry);
    QString errorString() const;
    // Why the first line that could not be written was lost; empty while
    // every line is whole.
    QString firstLineError() const;

private:
    mutable QMutex mutex;
    CheckedFile file;
    QString lineError;
};
