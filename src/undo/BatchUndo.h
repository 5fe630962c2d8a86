#pragma once

#include "journal/JournalRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// Undoing a batch from its journal, in two steps: a plan that says what will
// happen to each photo (for the user to confirm), then the undo itself.
//
// - In place with backups: each photo comes back from its backup to its
//   original name and the stamped file is removed.
// - In place without backups: the stamped photos cannot be restored; only
//   their original names can be given back.
// - Output folder: the files the batch wrote are removed.
// In every case the folders the batch created are removed once empty. Before
// each step the file's SHA-256 is checked against the journal: a file changed
// since the batch, or an original name that is taken again, is left alone and
// reported. Nothing the batch did not write is ever removed.
// A photo the batch was renaming when it was killed gets its original name
// back from the name it was claiming, from its backup where that still holds
// the original; a file it was creating is removed when it holds what the
// batch meant to write, and so are its temporaries.
// Every path is reached beneath the batch's folder without following a
// symbolic link: a link on the way, or as the file, is reported and left
// alone.

enum class UndoAction
{
    RestoreFromBackup, // backup back to the original name, stamped file removed
    RenameBack,        // the photo gets its original name back, content stays
    RemoveWritten,     // a file the batch wrote is removed
    Nothing,           // the batch left this photo as it was
    LeaveAlone,        // cannot be undone safely; reason says why
};

struct UndoStep
{
    UndoAction action = UndoAction::Nothing;
    JournalEntry entry;  // the batch's record of the photo
    QString reason;      // LeaveAlone: why, in Spanish
    QString description; // the line the user reads, in Spanish
};

struct UndoPlan
{
    QString journalPath;
    BatchJournal journal;
    // False in place without backups: only names can be given back.
    bool canRestoreContent = true;
    QList<UndoStep> steps;
    QStringList folders; // created by the batch, innermost first
    // Hidden temporaries a killed batch left in the folders it worked in.
    QStringList temporaries;
    QString summary; // for the confirmation, in Spanish
};

// Reads nothing but the files the journal names; changes nothing.
UndoPlan planUndo(const QString &journalPath, const BatchJournal &journal);

struct UndoResult
{
    QString undoJournalPath; // empty when it could not be written
    int restored = 0;
    int renamedBack = 0;
    int removed = 0;
    int leftAlone = 0;
    int failed = 0;
    // Of restored and renamedBack: photos the batch was renaming when it
    // was killed.
    int interrupted = 0;
    QStringList lines; // one per step and a summary, in Spanish
};

// Runs the plan, checking each file again right before touching it, and
// writes the undo's own journal ("deshacer-<time>.jsonl") next to the batch's.
UndoResult runUndo(const UndoPlan &plan);

// The plan's and the result's count sentences, each noun in the number its
// count takes ("1 foto no se tocará", "2 fotos no se tocarán").
QString leftAloneSentence(int photos);
QString undoTallyLine(const UndoResult &result);
QString interruptedSentence(int photos);
