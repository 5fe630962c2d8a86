#pragma once

#include "journal/JournalRecords.h"
#include "journal/JournalWriter.h"
#include "processing/BatchListener.h"
#include "processing/PhotoOutcome.h"
#include "processing/ProcessingOptions.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <mutex>

struct PhotoFile;

// Keeps the record of one batch that changes or writes files: its journal,
// written as each photo ends, and at the end its report. The journal goes to
// journalFolder() of the folder the batch writes into: the photo folder in
// place, the output folder otherwise. record may be called from any thread.
// As a batch's listener it keeps that record of the batch it listens to.
class BatchRecorder : public BatchListener
{
public:
    // Creates the journal: a batch whose journal cannot be written does not
    // start.
    bool batchStarting(const ProcessingOptions &options, const QString &folder) override;
    QString failure() const override;
    void photoStarting(int slot, const QString &listedPath, const PhotoFile &source) override;
    bool photoIntending(int slot, const PhotoIntent &intent) override;
    bool photoEnded(int slot, const PhotoOutcome &outcome, const QString &finalPath) override;
    void photoLeftUntouched(const PhotoOutcome &outcome) override;
    // Writes what is still pending and the report, and says where they are.
    bool batchEnded(const LogCallback &log) override;
    // After batchEnded: the report written; empty when none was.
    QString reportPath() const;

    // Notes what the journal's header will say; nothing is written yet.
    void prepare(const ProcessingOptions &options, const QString &folder);
    // Creates the journal on the first call; from any thread. False when it
    // could not be written: startError() says why.
    bool ensureStarted();
    QString startError() const;

    // The source as it was before the batch touched it: path, size and
    // the journal's digest, from source, the read its steps work on (the file is read
    // again only when source kept none of its bytes).
    JournalEntry measureSource(const QString &listedPath, const PhotoFile &source) const;

    // Completes entry (from measureSource) with how the photo ended and
    // where its file is now, finalPath being where the batch's last step
    // left it (also when it failed), and appends it to the journal. slot
    // orders the report. False when the line could not be written: it is
    // tried again before every later line and at the end.
    bool record(int slot, JournalEntry entry, const PhotoOutcome &outcome, const QString &finalPath);
    // Notes, before the photo of entry (from measureSource) takes a name or
    // writes a file, what it is about to do: a batch killed before the
    // photo's own line leaves this one for the undo. Not in the report.
    // False when it could not be written.
    bool recordIntent(const JournalEntry &entry, const PhotoIntent &intent);
    // A photo a cancelled batch never started: noted only when the journal
    // has already begun.
    void recordUntouched(const PhotoOutcome &outcome);

    // Writes the report next to the journal. Returns its path; empty when
    // no journal was started or it could not be written (error set).
    QString finish(QString *error = nullptr);

    QString journalPath() const;

private:
    // Lines that failed go first when the journal takes a line again.
    bool writeLine(const JournalEntry &entry, bool keepWhenFailed);
    void noteFailure(const QString &text);

    std::once_flag started;
    QString error;
    mutable QMutex failureMutex;
    QString lastFailure;
    QMutex pendingMutex;
    QList<JournalEntry> pending;
    bool outputMode = false;
    JournalWriter journal;
    mutable QMutex mutex;
    QList<QPair<int, JournalEntry>> entries;
    // The photos in flight whose journal lines will be written, by slot.
    QHash<int, JournalEntry> measured;
    QString report;
    JournalHeader header;
};
