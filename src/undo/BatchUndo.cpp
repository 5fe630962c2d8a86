#include "undo/BatchUndo.h"

#include "processing/AppVersion.h"
#include "photo/FileDigest.h"
#include "journal/JournalLocation.h"
#include "journal/JournalWriter.h"
#include "photo/NameClaim.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The file is there and holds exactly the bytes the journal recorded.
bool holds(const QString &path, const QByteArray &sha256)
{
    return !sha256.isEmpty() && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() &&
           fileSha256(path) == sha256;
}

// Where the batch left the photo (in place).
QString currentPathOf(const JournalEntry &entry)
{
    return entry.finalPath.isEmpty() ? entry.sourcePath : entry.finalPath;
}

UndoStep leaveAlone(UndoStep step, const QString &reason)
{
    step.action = UndoAction::LeaveAlone;
    step.reason = reason;
    step.description =
        nameOf(step.entry.sourcePath) + QStringLiteral(": no se toca (") + reason + QLatin1Char(')');
    return step;
}

// Empty when the step may go ahead; otherwise why it may not. Used by the plan
// and again right before each step runs.
QString obstacle(const UndoStep &step)
{
    const JournalEntry &entry = step.entry;
    const QString current = currentPathOf(entry);
    switch (step.action) {
    case UndoAction::RestoreFromBackup:
        if (!holds(entry.backupPath, entry.sha256Before))
            return QStringLiteral("la copia de seguridad falta o ha cambiado");
        // A stamped file that is gone may be replaced by the original; one
        // that has changed is someone's later work.
        if (exists(current) && !holds(current, entry.sha256After))
            return QStringLiteral("ha cambiado después del proceso");
        if (current != entry.sourcePath && exists(entry.sourcePath))
            return QStringLiteral("el nombre original ") + nameOf(entry.sourcePath) +
                   QStringLiteral(" está ocupado");
        return {};
    case UndoAction::RenameBack:
        if (!holds(current, entry.sha256After))
            return exists(current) ? QStringLiteral("ha cambiado después del proceso")
                                   : QStringLiteral("ya no está en ") + nameOf(current);
        if (exists(entry.sourcePath))
            return QStringLiteral("el nombre original ") + nameOf(entry.sourcePath) +
                   QStringLiteral(" está ocupado");
        return {};
    case UndoAction::RemoveWritten:
        if (!holds(entry.finalPath, entry.sha256After))
            return exists(entry.finalPath) ? QStringLiteral("ha cambiado después del proceso")
                                           : QStringLiteral("ya no está");
        return {};
    case UndoAction::Nothing:
    case UndoAction::LeaveAlone:
        return {};
    }
    return {};
}

QString describe(const UndoStep &step, const QString &resultFolder)
{
    const JournalEntry &entry = step.entry;
    const QString current = currentPathOf(entry);
    switch (step.action) {
    case UndoAction::RestoreFromBackup:
        if (current == entry.sourcePath || !exists(current))
            return QStringLiteral("Restaurar ") + nameOf(entry.sourcePath) + QStringLiteral(" desde ") +
                   nameOf(entry.backupPath);
        return QStringLiteral("Restaurar ") + nameOf(entry.sourcePath) + QStringLiteral(" desde ") +
               nameOf(entry.backupPath) + QStringLiteral(" y eliminar ") + nameOf(current);
    case UndoAction::RenameBack:
        return QStringLiteral("Devolver a ") + nameOf(current) + QStringLiteral(" su nombre original ") +
               nameOf(entry.sourcePath);
    case UndoAction::RemoveWritten:
        return QStringLiteral("Eliminar ") + QDir(resultFolder).relativeFilePath(entry.finalPath) +
               (entry.replacedOlderFile ? QStringLiteral(" (el archivo que reemplazó no puede recuperarse)")
                                        : QString());
    case UndoAction::Nothing:
        return nameOf(entry.sourcePath) + QStringLiteral(": nada que deshacer");
    case UndoAction::LeaveAlone:
        return nameOf(entry.sourcePath) + QStringLiteral(": no se toca (") + step.reason + QLatin1Char(')');
    }
    return {};
}

// Whether path lies below root (empty paths touch nothing).
bool below(const QString &root, const QString &path)
{
    return path.isEmpty() || QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root + '/');
}

// The folder a batch wrote into: its journal's folder is "<it>/.cartofolio".
// Empty when the journal lies elsewhere, or names another folder: such a
// journal can point anywhere, and undo touches only what lies inside.
QString undoRoot(const QString &journalPath, const JournalHeader &header)
{
    const QString root =
        QDir::cleanPath(header.mode == journalmode::outputFolder ? header.outputDir : header.folder);
    if (root.isEmpty() || !QFileInfo(root).isAbsolute() ||
        QDir::cleanPath(QFileInfo(journalPath).absolutePath()) != QDir::cleanPath(journalFolder(root)))
        return {};
    return root;
}

UndoStep plannedStep(const JournalHeader &header, const JournalEntry &entry)
{
    UndoStep step;
    step.entry = entry;
    if (header.mode == journalmode::outputFolder || entry.keptSource) {
        // Only the written file goes; a kept source is never touched.
        const bool written = !entry.finalPath.isEmpty() && entry.finalPath != entry.sourcePath;
        step.action = written ? UndoAction::RemoveWritten : UndoAction::Nothing;
        if (step.action == UndoAction::RemoveWritten && !exists(entry.finalPath))
            step.action = UndoAction::Nothing;
    } else {
        const QString current = currentPathOf(entry);
        const bool renamed = current != entry.sourcePath;
        const bool rewritten = entry.sha256After != entry.sha256Before;
        if (!entry.backupPath.isEmpty())
            step.action = UndoAction::RestoreFromBackup;
        else if (renamed)
            step.action = UndoAction::RenameBack;
        else if (rewritten && !entry.sha256After.isEmpty())
            return leaveAlone(step, QStringLiteral("no hay copia de seguridad de la que restaurarla"));
        else
            step.action = UndoAction::Nothing;
    }
    const QString reason = obstacle(step);
    if (!reason.isEmpty())
        return leaveAlone(step, reason);
    step.description =
        describe(step, header.mode == journalmode::outputFolder ? header.outputDir : header.folder);
    return step;
}

bool interrupted(const JournalEntry &entry)
{
    return entry.status == journalstatus::renaming;
}

// A photo the batch was renaming when it was killed, recorded as it is now:
// under its original name it was never renamed (and never written: the
// rename comes first); otherwise it is under the name it was claiming, its
// content the original or already stamped. A backup that is not the original
// any more cannot restore it: its name is given back instead. Empty
// finalPath when it is in neither place.
JournalEntry settleInterrupted(JournalEntry entry, const QSet<QString> &claimedElsewhere)
{
    if (exists(entry.sourcePath)) {
        entry.finalPath = entry.sourcePath;
        entry.sha256After = fileSha256(entry.sourcePath);
        return entry;
    }
    if (entry.candidatePath.isEmpty() || !QFileInfo(entry.candidatePath).isFile() ||
        QFileInfo(entry.candidatePath).isSymLink() || claimedElsewhere.contains(entry.candidatePath))
        return entry;
    entry.finalPath = entry.candidatePath;
    entry.sha256After = fileSha256(entry.candidatePath);
    if (!entry.backupPath.isEmpty() && !holds(entry.backupPath, entry.sha256Before))
        entry.backupPath.clear();
    return entry;
}

UndoStep plannedInterruptedStep(const JournalHeader &header, const JournalEntry &entry)
{
    // Only a photo renamed where it is leaves such a line: the name it was
    // claiming holds no file of the batch's to remove anywhere else.
    if (header.mode != journalmode::inPlace || entry.keptSource) {
        UndoStep step;
        step.entry = entry;
        return leaveAlone(step, QStringLiteral("interrumpida fuera de un proceso en su carpeta"));
    }
    if (entry.finalPath.isEmpty()) {
        UndoStep step;
        step.entry = entry;
        return leaveAlone(step, QStringLiteral("interrumpida; no está ni en ") + nameOf(entry.sourcePath) +
                                    QStringLiteral(" ni en ") + nameOf(entry.candidatePath));
    }
    if (entry.finalPath == entry.sourcePath) {
        UndoStep step;
        step.entry = entry;
        step.description = nameOf(entry.sourcePath) + QStringLiteral(": interrumpida, conserva su nombre");
        return step;
    }
    UndoStep step = plannedStep(header, entry);
    if (step.action != UndoAction::LeaveAlone)
        step.description += QStringLiteral(" (interrumpida)");
    return step;
}

// A step that would touch a file only if it lies in the batch's own folder.
UndoStep planStep(const JournalHeader &header, const JournalEntry &entry, const QString &root)
{
    const UndoStep step =
        interrupted(entry) ? plannedInterruptedStep(header, entry) : plannedStep(header, entry);
    if (step.action == UndoAction::Nothing || step.action == UndoAction::LeaveAlone)
        return step;
    if (root.isEmpty())
        return leaveAlone(step, QStringLiteral("el registro no está en la carpeta del proceso"));
    const bool inPlace = header.mode != journalmode::outputFolder;
    if (!below(root, entry.finalPath) ||
        (inPlace && (!below(root, entry.sourcePath) || !below(root, entry.backupPath))))
        return leaveAlone(step, QStringLiteral("fuera de la carpeta del proceso"));
    return step;
}

bool removeFile(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove())
        return true;
    *error = file.errorString();
    return false;
}

// Runs one step; sets status and message of record.
void runStep(const UndoStep &step, JournalEntry &record)
{
    const JournalEntry &entry = step.entry;
    const QString current = currentPathOf(entry);
    if (step.action == UndoAction::Nothing) {
        record.status = journalstatus::nothingToUndo;
        return;
    }
    if (step.action == UndoAction::LeaveAlone) {
        record.status = journalstatus::leftAlone;
        record.message = step.reason;
        return;
    }
    const QString reason = obstacle(step);
    if (!reason.isEmpty()) {
        record.status = journalstatus::leftAlone;
        record.message = reason;
        return;
    }

    QString error;
    switch (step.action) {
    case UndoAction::RestoreFromBackup:
        if (current == entry.sourcePath) {
            // The stamped file holds the original name: the backup takes its
            // place in one rename.
            if (std::rename(QFile::encodeName(entry.backupPath).constData(),
                            QFile::encodeName(entry.sourcePath).constData()) != 0) {
                record.status = journalstatus::failed;
                record.message = QStringLiteral("no se pudo restaurar desde la copia de seguridad");
                return;
            }
        } else {
            if (moveToUnusedName(entry.backupPath, entry.sourcePath, &error) != ClaimResult::Claimed) {
                record.status = journalstatus::leftAlone;
                record.message = error;
                return;
            }
            if (exists(current) && !removeFile(current, &error)) {
                record.status = journalstatus::failed;
                record.message = QStringLiteral("restaurada, pero no se pudo eliminar ") + nameOf(current) +
                                 QStringLiteral(": ") + error;
                return;
            }
        }
        record.status = journalstatus::restored;
        return;
    case UndoAction::RenameBack:
        if (moveToUnusedName(current, entry.sourcePath, &error) != ClaimResult::Claimed) {
            record.status = journalstatus::leftAlone;
            record.message = error;
            return;
        }
        record.status = journalstatus::renamedBack;
        return;
    case UndoAction::RemoveWritten:
        if (!removeFile(entry.finalPath, &error)) {
            record.status = journalstatus::failed;
            record.message = error;
            return;
        }
        record.status = journalstatus::removed;
        return;
    case UndoAction::Nothing:
    case UndoAction::LeaveAlone:
        return;
    }
}

QString plainResultLine(const UndoStep &step, const JournalEntry &record)
{
    const QString name = nameOf(step.entry.sourcePath);
    if (record.status == journalstatus::restored)
        return QStringLiteral("Restaurada: ") + name;
    if (record.status == journalstatus::renamedBack)
        return QStringLiteral("Nombre original devuelto: ") + nameOf(currentPathOf(step.entry)) +
               QStringLiteral(" a ") + name;
    if (record.status == journalstatus::removed)
        return QStringLiteral("Eliminado: ") + step.entry.finalPath;
    if (record.status == journalstatus::leftAlone)
        return QStringLiteral("No se toca ") + name + QStringLiteral(": ") + record.message;
    if (record.status == journalstatus::failed)
        return QStringLiteral("Error deshaciendo ") + name + QStringLiteral(": ") + record.message;
    return {};
}

// A photo the batch was renaming when it was killed says so.
QString resultLine(const UndoStep &step, const JournalEntry &record)
{
    QString line = plainResultLine(step, record);
    if (!line.isEmpty() && interrupted(step.entry) &&
        (record.status == journalstatus::restored || record.status == journalstatus::renamedBack))
        line += QStringLiteral(" (interrumpida)");
    return line;
}

} // namespace

UndoPlan planUndo(const QString &journalPath, const BatchJournal &journal)
{
    UndoPlan plan;
    plan.journalPath = journalPath;
    plan.journal = journal;
    const JournalHeader &header = journal.header;
    plan.canRestoreContent = header.mode == journalmode::outputFolder || header.backups;

    const QString root = undoRoot(journalPath, header);
    // Names the photos that ended hold: never taken for an interrupted one.
    QSet<QString> claimed;
    for (const JournalEntry &entry : journal.entries)
        if (!interrupted(entry) && !entry.finalPath.isEmpty())
            claimed.insert(entry.finalPath);
    QSet<QString> folders;
    for (const JournalEntry &entry : journal.entries) {
        plan.steps.append(
            planStep(header, interrupted(entry) ? settleInterrupted(entry, claimed) : entry, root));
        for (const QString &folder : entry.createdFolders)
            if (!root.isEmpty() && !folder.isEmpty() && below(root, folder))
                folders.insert(QDir::cleanPath(folder));
    }
    plan.folders = QStringList(folders.cbegin(), folders.cend());
    // Innermost first, so that a parent is empty once its children are gone.
    std::sort(plan.folders.begin(), plan.folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')) ||
               (a.count(QLatin1Char('/')) == b.count(QLatin1Char('/')) && a < b);
    });

    int blocked = 0;
    for (const UndoStep &step : std::as_const(plan.steps))
        blocked += step.action == UndoAction::LeaveAlone;
    if (header.mode == journalmode::outputFolder)
        plan.summary = QStringLiteral("Se eliminarán los archivos que el proceso escribió en ") +
                       header.outputDir + QStringLiteral(". Las fotos originales no se tocan.");
    else if (header.backups)
        plan.summary =
            QStringLiteral("Cada foto se restaurará desde su copia de seguridad con su nombre original.");
    else
        plan.summary =
            QStringLiteral("El proceso no hizo copias de seguridad: las fotos no pueden restaurarse. "
                           "Solo se les puede devolver su nombre original.");
    if (blocked > 0)
        plan.summary += QStringLiteral(" %1 foto(s) no se tocarán; se indica el motivo.").arg(blocked);
    if (journal.unreadLines > 0)
        plan.summary +=
            QStringLiteral(" El registro está incompleto (el proceso se interrumpió): solo se deshace lo "
                           "registrado.");
    return plan;
}

UndoResult runUndo(const UndoPlan &plan)
{
    UndoResult result;
    JournalHeader header;
    header.appVersion = cartofolioVersion();
    header.startTime = QDateTime::currentDateTime();
    header.mode = journalmode::undo;
    header.folder = plan.journal.header.folder;
    header.outputDir = plan.journal.header.outputDir;
    header.backups = plan.journal.header.backups;
    header.options = plan.journal.header.options;
    header.undoes = QFileInfo(plan.journalPath).fileName();

    JournalWriter journal;
    QString error;
    if (journal.create(QFileInfo(plan.journalPath).absolutePath(), QStringLiteral("deshacer"), header,
                       &error))
        result.undoJournalPath = journal.path();
    else
        result.lines << QStringLiteral("Error: no se pudo escribir el registro de la operación: ") + error;

    for (const UndoStep &step : plan.steps) {
        JournalEntry record;
        record.sourcePath = step.entry.sourcePath;
        record.backupPath = step.entry.backupPath;
        record.finalPath = step.entry.finalPath;
        record.sha256Before = step.entry.sha256After;
        runStep(step, record);
        if (interrupted(step.entry)) {
            result.interrupted +=
                record.status == journalstatus::restored || record.status == journalstatus::renamedBack;
            if (record.message.isEmpty())
                record.message = QStringLiteral("interrumpida");
        }
        const QString kept =
            record.status == journalstatus::restored || record.status == journalstatus::renamedBack
                ? record.sourcePath
                : (record.status == journalstatus::removed ? QString() : currentPathOf(step.entry));
        record.sha256After = kept.isEmpty() ? QByteArray() : fileSha256(kept);
        journal.append(record);

        result.restored += record.status == journalstatus::restored;
        result.renamedBack += record.status == journalstatus::renamedBack;
        result.removed += record.status == journalstatus::removed;
        result.leftAlone += record.status == journalstatus::leftAlone;
        result.failed += record.status == journalstatus::failed;
        const QString line = resultLine(step, record);
        if (!line.isEmpty())
            result.lines << line;
    }

    for (const QString &folder : plan.folders)
        if (QDir().rmdir(folder))
            result.lines << QStringLiteral("Carpeta eliminada: ") + folder;

    result.lines << QStringLiteral(
                        "Deshacer finalizado: %1 restauradas, %2 con su nombre original, %3 archivos "
                        "eliminados, %4 sin tocar, %5 errores.")
                        .arg(result.restored)
                        .arg(result.renamedBack)
                        .arg(result.removed)
                        .arg(result.leftAlone)
                        .arg(result.failed);
    if (result.interrupted > 0)
        result.lines << QStringLiteral("%1 foto(s) interrumpida(s) al renombrarse: recuperaron su nombre "
                                       "original.")
                            .arg(result.interrupted);
    if (!result.undoJournalPath.isEmpty())
        result.lines << QStringLiteral("Registro de la operación: ") + result.undoJournalPath;
    return result;
}
