/*
 * Takes an undo from the choice of a journal to the closing message. Both ways in meet in
 * undoJournal, which reads the journal and plans in the pool; confirmUndo then shows the plan and,
 * once accepted, runs it in the pool, and finishUndo logs and reports the outcome. undoJournal
 * disables the start button, so each later way out has to enable it again: the cancel in
 * confirmUndo and the end in finishUndo.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "app/UndoPlanDialog.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "undo/BatchUndo.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// The newer of two journals; either may be empty.
QString newerJournal(const QString &a, const QString &b)
{
    // With one path empty the other wins without being read; with both empty the result is empty,
    // which undoLastProcess reports as nothing to undo.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() ? b : a;
    JournalHeader headerA;
    JournalHeader headerB;
    readJournalHeader(a, headerA);
    readJournalHeader(b, headerB);
    // On equal times the first one stays, as when both fields name the same folder.
    return headerB.startTime > headerA.startTime ? b : a;
}

// A batch that wrote, renamed, backed up or made something: one that skipped
// every photo is never the "last process" to undo.
bool changedSomething(const QString &journalPath)
{
    BatchJournal journal;
    if (!readJournal(journalPath, journal, nullptr))
        return true; // unreadable: offered, and its error said then
    for (const JournalEntry &entry : std::as_const(journal.entries)) {
        // An empty final path says nothing about a move, so it does not count as one.
        const bool moved = !entry.finalPath.isEmpty() && entry.finalPath != entry.sourcePath;
        // Both hashes are needed: with one missing there is nothing to compare, and a difference
        // from an empty text would prove nothing.
        const bool rewritten = !entry.sha256Before.isEmpty() && !entry.sha256After.isEmpty() &&
                               entry.sha256Before != entry.sha256After;
        if (entry.status == journalstatus::done || entry.status == journalstatus::renaming || moved ||
            rewritten || !entry.backupPath.isEmpty() || !entry.createdFolders.isEmpty())
            return true;
    }
    // A line that could not be read may hide a change, so such a journal is offered rather than
    // passed over.
    return journal.unreadLines > 0;
}

} // namespace

void PhotoRenamerGUI::undoLastProcess()
{
    // The last batch may have written in place or into the output folder.
    const QString photoFolder = photoDirEdit->text();
    const QString outputFolder = outputDirEdit->text();
    // An empty field is never searched. changedSomething goes along as the filter that decides
    // which journals qualify.
    const QString journal = newerJournal(
        photoFolder.isEmpty() ? QString() : latestUndoableJournal(photoFolder, changedSomething),
        outputFolder.isEmpty() ? QString() : latestUndoableJournal(outputFolder, changedSomething));
    if (journal.isEmpty()) {
        dialogs->information(this, QStringLiteral("Deshacer último proceso"),
                             QStringLiteral("No hay ningún proceso que deshacer en la carpeta de fotos ni en "
                                            "la carpeta de salida."));
        return;
    }
    undoJournal(journal);
}

void PhotoRenamerGUI::undoChosenJournal()
{
    const QString folder = photoDirEdit->text().isEmpty() ? QString() : journalFolder(photoDirEdit->text());
    const QString journal = dialogs->openFileName(this, QStringLiteral("Elegir el registro de un proceso"),
                                                  QStringLiteral("Registros de proceso (*.jsonl)"), folder);
    if (!journal.isEmpty())
        undoJournal(journal);
}

void PhotoRenamerGUI::undoJournal(const QString &journalPath)
{
    BatchJournal journal;
    QString error;
    // The refusals here come before the start button is disabled, so they have nothing to restore.
    if (!readJournal(journalPath, journal, &error)) {
        dialogs->critical(this, QStringLiteral("Error"), error);
        return;
    }
    // The user can pick any .jsonl by hand, so the kind of journal has to be checked here.
    if (journal.header.mode == journalmode::undo) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Ese registro es el de un deshacer, no el de un proceso."));
        return;
    }
    // The plan reads every file the journal names: off this thread, and
    // nothing may start meanwhile.
    startButton->setEnabled(false);
    // This method returns while the planning still runs. The job and the callback share the plan
    // through the pointer, and the job takes its own copies of the path and the journal.
    const auto plan = std::make_shared<UndoPlan>();
    QFuture<void> planning = QtConcurrent::run(
        batchPool, [plan, journalPath, journal] { *plan = planUndo(journalPath, journal); });
    watchJob(planning, "undoPlanWatcher", [this, plan] { confirmUndo(*plan); });
}

void PhotoRenamerGUI::confirmUndo(const UndoPlan &plan)
{
    UndoPlanDialog confirm(plan, this);
    if (dialogs->exec(&confirm) != QDialog::Accepted) {
        startButton->setEnabled(true);
        return;
    }
    log(QStringLiteral("\nDeshaciendo el proceso registrado en ") + plan.journalPath);
    const auto result = std::make_shared<UndoResult>();
    // The lambda copies the plan, because the reference belongs to the caller and need not last as
    // long as the job.
    QFuture<void> future = QtConcurrent::run(batchPool, [plan, result] { *result = runUndo(plan); });
    watchJob(future, "undoWatcher", [this, result] { finishUndo(*result); });
}

void PhotoRenamerGUI::finishUndo(const UndoResult &result)
{
    for (const QString &line : result.lines)
        log(line);
    startButton->setEnabled(true);
    // The box shows only the closing line, while the log has them all. value(0) gives an empty
    // text when no line matches, where an index would be out of range.
    const QStringList summary =
        result.lines.filter(QRegularExpression(QStringLiteral("^Deshacer finalizado")));
    dialogs->information(this, QStringLiteral("Deshacer proceso"), summary.value(0));
    // Names changed under the preview.
    onDirectoryChanged();
}
