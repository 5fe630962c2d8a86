#include "undo/BatchUndo.h"

#include "journal/JournalLocation.h"
#include "journal/JournalWriter.h"
#include "photo/CheckedFile.h"
#include "photo/CountWords.h"
#include "photo/FileDigest.h"
#include "processing/AppVersion.h"
#include "undo/BeneathFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Every file is reached through the batch's folder, never through a link.
using Folder = BeneathFolder;

bool exists(const Folder &folder, const QString &path)
{
    return !path.isEmpty() && folder.occupied(path);
}

// The file is there and holds exactly the bytes the journal recorded.
bool holds(const Folder &folder, const QString &path, const QByteArray &digest)
{
    return !digest.isEmpty() && !path.isEmpty() && folder.digestOf(path) == digest;
}

// A link as one of the step's files, or on the way to one: the step is left
// alone whatever else holds.
QString linkIn(const Folder &folder, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const Folder::Kind kind = folder.kindOf(path);
        if (kind == Folder::Kind::Link)
            return QStringLiteral("es un enlace simbólico: ") + nameOf(path);
        if (kind == Folder::Kind::Unreachable)
            return QStringLiteral("hay un enlace simbólico en la ruta de ") + nameOf(path);
    }
    return {};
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
QString obstacle(const Folder &folder, const UndoStep &step)
{
    const JournalEntry &entry = step.entry;
    const QString current = currentPathOf(entry);
    if (step.action != UndoAction::Nothing && step.action != UndoAction::LeaveAlone) {
        const QString link = linkIn(folder, step.action == UndoAction::RemoveWritten
                                                ? QStringList{entry.finalPath}
                                                : QStringList{current, entry.sourcePath, entry.backupPath});
        if (!link.isEmpty())
            return link;
    }
    switch (step.action) {
    case UndoAction::RestoreFromBackup:
        if (!holds(folder, entry.backupPath, entry.sha256Before))
            return QStringLiteral("la copia de seguridad falta o ha cambiado");
        // A stamped file that is gone may be replaced by the original; one
        // that has changed is someone's later work.
        if (exists(folder, current) && !holds(folder, current, entry.sha256After))
            return QStringLiteral("ha cambiado después del proceso");
        if (current != entry.sourcePath && exists(folder, entry.sourcePath))
            return QStringLiteral("el nombre original ") + nameOf(entry.sourcePath) +
                   QStringLiteral(" está ocupado");
        return {};
    case UndoAction::RenameBack:
        if (!holds(folder, current, entry.sha256After))
            return exists(folder, current) ? QStringLiteral("ha cambiado después del proceso")
                                           : QStringLiteral("ya no está en ") + nameOf(current);
        if (exists(folder, entry.sourcePath))
            return QStringLiteral("el nombre original ") + nameOf(entry.sourcePath) +
                   QStringLiteral(" está ocupado");
        return {};
    case UndoAction::RemoveWritten:
        if (!holds(folder, entry.finalPath, entry.sha256After))
            return exists(folder, entry.finalPath) ? QStringLiteral("ha cambiado después del proceso")
                                                   : QStringLiteral("ya no está");
        return {};
    case UndoAction::Nothing:
    case UndoAction::LeaveAlone:
        return {};
    }
    return {};
}

QString describe(const Folder &folder, const UndoStep &step, const QString &resultFolder)
{
    const JournalEntry &entry = step.entry;
    const QString current = currentPathOf(entry);
    switch (step.action) {
    case UndoAction::RestoreFromBackup:
        if (current == entry.sourcePath || !exists(folder, current))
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

UndoStep plannedStep(const Folder &folder, const JournalHeader &header, const JournalEntry &entry)
{
    UndoStep step;
    step.entry = entry;
    if (header.mode == journalmode::outputFolder || entry.keptSource) {
        // Only the written file goes; a kept source is never touched.
        const bool written = !entry.finalPath.isEmpty() && entry.finalPath != entry.sourcePath;
        step.action = written ? UndoAction::RemoveWritten : UndoAction::Nothing;
        if (step.action == UndoAction::RemoveWritten && !exists(folder, entry.finalPath))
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
    const QString reason = obstacle(folder, step);
    if (!reason.isEmpty())
        return leaveAlone(step, reason);
    step.description =
        describe(folder, step, header.mode == journalmode::outputFolder ? header.outputDir : header.folder);
    return step;
}

bool interrupted(const JournalEntry &entry)
{
    return isJournalIntent(entry);
}

// A new file the batch was creating when it was killed: removed when it
// holds what the batch meant to write there, or nothing (a placeholder).
bool isLeftByBatch(const Folder &folder, const JournalEntry &intent, const QString &path)
{
    const QByteArray digest = folder.digestOf(path);
    return !digest.isEmpty() && (digest == folder.emptyDigest() || digest == intent.sha256After);
}

// A photo the batch was renaming when it was killed, recorded as it is now:
// under its original name it was never renamed (and never written: the
// rename comes first); otherwise it is under the name it was claiming, its
// content the original or already stamped. A backup that is not the original
// any more cannot restore it: its name is given back instead. Empty
// finalPath when it is in neither place.
JournalEntry settleInterrupted(const Folder &folder, JournalEntry entry,
                               const QSet<QString> &claimedElsewhere)
{
    // A new file being created is no place the photo itself can be.
    // Its sha256After stays the new file's, what tells it from another's.
    if (entry.status == journalstatus::creating) {
        entry.finalPath = exists(folder, entry.sourcePath) ? entry.sourcePath : QString();
        return entry;
    }
    if (exists(folder, entry.sourcePath)) {
        entry.finalPath = entry.sourcePath;
        entry.sha256After = folder.digestOf(entry.sourcePath);
        return entry;
    }
    if (entry.candidatePath.isEmpty() || folder.kindOf(entry.candidatePath) != Folder::Kind::File ||
        claimedElsewhere.contains(entry.candidatePath))
        return entry;
    entry.finalPath = entry.candidatePath;
    entry.sha256After = folder.digestOf(entry.candidatePath);
    if (!entry.backupPath.isEmpty() && !holds(folder, entry.backupPath, entry.sha256Before))
        entry.backupPath.clear();
    return entry;
}

UndoStep plannedInterruptedStep(const Folder &folder, const JournalHeader &header, const JournalEntry &entry)
{
    // The source of a batch that writes new files is never changed: only
    // what it was creating may need to go (see leftoverSteps).
    if (header.mode != journalmode::inPlace || entry.status == journalstatus::creating) {
        UndoStep step;
        step.entry = entry;
        step.description = nameOf(entry.sourcePath) + QStringLiteral(": interrumpida, sin cambios");
        return step;
    }
    if (entry.finalPath.isEmpty()) {
        UndoStep step;
        step.entry = entry;
        return leaveAlone(step, QStringLiteral("interrumpida; no está ni en ") + nameOf(entry.sourcePath) +
                                    QStringLiteral(" ni en ") + nameOf(entry.candidatePath));
    }
    // Under its own name and with its own content: nothing to give back
    // (its backup, if any, goes: see leftoverStep).
    if (entry.finalPath == entry.sourcePath &&
        (entry.sha256After == entry.sha256Before || entry.backupPath.isEmpty())) {
        UndoStep step;
        step.entry = entry;
        step.description = nameOf(entry.sourcePath) + QStringLiteral(": interrumpida, conserva su nombre");
        return step;
    }
    UndoStep step = plannedStep(folder, header, entry);
    if (step.action != UndoAction::LeaveAlone)
        step.description += QStringLiteral(" (interrumpida)");
    return step;
}

// A step that would touch a file only if it lies in the batch's own folder.
UndoStep confined(const JournalHeader &header, const UndoStep &step, const QString &root)
{
    const JournalEntry &entry = step.entry;
    if (step.action == UndoAction::Nothing || step.action == UndoAction::LeaveAlone)
        return step;
    if (root.isEmpty())
        return leaveAlone(step, QStringLiteral("el registro no está en la carpeta del proceso"));
    // A journal of a later version, hashed in a way this one cannot repeat:
    // no file could be checked.
    if (header.digest == DigestAlgorithm::Unknown)
        return leaveAlone(step, QStringLiteral("el registro usa un resumen que esta versión no conoce"));
    const bool inPlace = header.mode != journalmode::outputFolder;
    if (!below(root, entry.finalPath) ||
        (inPlace && (!below(root, entry.sourcePath) || !below(root, entry.backupPath))))
        return leaveAlone(step, QStringLiteral("fuera de la carpeta del proceso"));
    return step;
}

UndoStep planStep(const Folder &folder, const JournalHeader &header, const JournalEntry &entry,
                  const QString &root)
{
    return confined(header,
                    interrupted(entry) ? plannedInterruptedStep(folder, header, entry)
                                       : plannedStep(folder, header, entry),
                    root);
}

// What a killed batch left besides the photo: the new file it was creating
// (whole, or a placeholder of the name), the placeholder a rename left, or
// the backup of a photo that kept its content. Nothing when there is none.
QList<UndoStep> leftoverSteps(const Folder &folder, const JournalHeader &header, const JournalEntry &settled,
                              const QString &root)
{
    QStringList paths;
    if (settled.status == journalstatus::creating) {
        if (isLeftByBatch(folder, settled, settled.candidatePath))
            paths << settled.candidatePath;
    } else {
        if (settled.finalPath != settled.candidatePath && !settled.candidatePath.isEmpty() &&
            folder.digestOf(settled.candidatePath) == folder.emptyDigest())
            paths << settled.candidatePath;
        if (header.mode == journalmode::inPlace && settled.finalPath == settled.sourcePath &&
            settled.sha256After == settled.sha256Before &&
            holds(folder, settled.backupPath, settled.sha256Before))
            paths << settled.backupPath;
    }
    QList<UndoStep> steps;
    const QString base = header.mode == journalmode::outputFolder ? header.outputDir : header.folder;
    for (const QString &path : std::as_const(paths)) {
        UndoStep step;
        step.action = UndoAction::RemoveWritten;
        step.entry = settled;
        step.entry.finalPath = path;
        step.entry.sha256After = folder.digestOf(path);
        step.entry.replacedOlderFile = false;
        step.description = describe(folder, step, base) + QStringLiteral(" (interrumpida)");
        steps << confined(header, step, root);
    }
    return steps;
}

// The hidden temporaries a killed batch leaves where nameless files cannot be
// made (FAT, exFAT): the checked writer's, and those of older versions
// ("<photo>.jpg.XXXXXX"), in the folders its journal names.
QStringList temporariesIn(const Folder &folder, const QSet<QString> &dirs)
{
    const QRegularExpression older(QStringLiteral("^.+\\.(jpe?g|png|tiff?)\\.[A-Za-z0-9]{6}$"),
                                   QRegularExpression::CaseInsensitiveOption);
    const QString prefix = checkedTemporaryPrefix();
    const QString suffix = checkedTemporarySuffix();
    QStringList found;
    for (const QString &dir : dirs) {
        const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const bool checked = name.startsWith(prefix) && name.endsWith(suffix);
            const QString path = QDir(dir).filePath(name);
            if ((checked || older.match(name).hasMatch()) && folder.kindOf(path) == Folder::Kind::File)
                found << path;
        }
    }
    found.sort();
    return found;
}

// Runs one step; sets status and message of record.
void runStep(const Folder &folder, const UndoStep &step, JournalEntry &record)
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
    const QString reason = obstacle(folder, step);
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
            if (!folder.rename(entry.backupPath, entry.sourcePath, true, &error)) {
                record.status = journalstatus::failed;
                record.message = QStringLiteral("no se pudo restaurar desde la copia de seguridad: ") + error;
                return;
            }
        } else {
            if (!folder.rename(entry.backupPath, entry.sourcePath, false, &error)) {
                record.status = journalstatus::leftAlone;
                record.message = error;
                return;
            }
            if (exists(folder, current) && !folder.removeFile(current, &error)) {
                record.status = journalstatus::failed;
                record.message = QStringLiteral("restaurada, pero no se pudo eliminar ") + nameOf(current) +
                                 QStringLiteral(": ") + error;
                return;
            }
        }
        record.status = journalstatus::restored;
        return;
    case UndoAction::RenameBack:
        if (!folder.rename(current, entry.sourcePath, false, &error)) {
            record.status = journalstatus::leftAlone;
            record.message = error;
            return;
        }
        record.status = journalstatus::renamedBack;
        return;
    case UndoAction::RemoveWritten:
        if (!folder.removeFile(entry.finalPath, &error)) {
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
    const Folder folder(root, header.digest);
    // Names the photos that ended hold: never taken for an interrupted one.
    QSet<QString> claimed;
    for (const JournalEntry &entry : journal.entries)
        if (!interrupted(entry) && !entry.finalPath.isEmpty())
            claimed.insert(entry.finalPath);
    QSet<QString> folders;
    QSet<QString> touched;
    bool killed = false;
    for (const JournalEntry &entry : journal.entries) {
        if (interrupted(entry)) {
            killed = true;
            const JournalEntry settled = settleInterrupted(folder, entry, claimed);
            plan.steps.append(planStep(folder, header, settled, root));
            plan.steps.append(leftoverSteps(folder, header, settled, root));
        } else {
            plan.steps.append(planStep(folder, header, entry, root));
        }
        for (const QString &created : entry.createdFolders)
            if (!root.isEmpty() && !created.isEmpty() && below(root, created))
                folders.insert(QDir::cleanPath(created));
        for (const QString &path : {entry.sourcePath, entry.finalPath, entry.backupPath, entry.candidatePath})
            if (!root.isEmpty() && !path.isEmpty() && below(root, path))
                touched.insert(QFileInfo(path).absolutePath());
    }
    // Only a batch that was killed leaves temporaries (one that ended wrote
    // its report); a running one's are not ours to take. A photo killed while
    // its copy was being written has no line yet: its folder's mirror in
    // Backup is looked in too.
    killed = killed || !QFileInfo::exists(reportPathFor(journalPath));
    if (killed && !root.isEmpty()) {
        touched.insert(root);
        if (header.mode == journalmode::inPlace && header.backups) {
            const QString backups = QDir(root).filePath(QStringLiteral("Backup"));
            const QSet<QString> photoFolders = touched;
            for (const QString &dir : photoFolders)
                if (!below(backups, dir) && dir != backups)
                    touched.insert(QDir::cleanPath(QDir(backups).filePath(QDir(root).relativeFilePath(dir))));
        }
        plan.temporaries = temporariesIn(folder, touched);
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
        plan.summary += QLatin1Char(' ') + leftAloneSentence(blocked);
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
    header.digest = plan.journal.header.digest;

    const Folder folder(undoRoot(plan.journalPath, plan.journal.header), header.digest);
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
        runStep(folder, step, record);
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
        record.sha256After = kept.isEmpty() ? QByteArray() : folder.digestOf(kept);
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

    for (const QString &temporary : plan.temporaries) {
        QString why;
        if (folder.removeFile(temporary, &why))
            result.lines << QStringLiteral("Temporal eliminado: ") + temporary;
    }
    for (const QString &created : plan.folders)
        if (folder.removeEmptyFolder(created))
            result.lines << QStringLiteral("Carpeta eliminada: ") + created;

    result.lines << undoTallyLine(result);
    if (result.interrupted > 0)
        result.lines << interruptedSentence(result.interrupted);
    if (!result.undoJournalPath.isEmpty())
        result.lines << QStringLiteral("Registro de la operación: ") + result.undoJournalPath;
    return result;
}

QString leftAloneSentence(int photos)
{
    return countOf(photos, QStringLiteral("foto no se tocará"), QStringLiteral("fotos no se tocarán")) +
           QStringLiteral("; se indica el motivo.");
}

QString undoTallyLine(const UndoResult &result)
{
    return QStringLiteral("Deshacer finalizado: %1, %2 con su nombre original, %3, %4 sin tocar, %5.")
        .arg(countOf(result.restored, QStringLiteral("restaurada"), QStringLiteral("restauradas")),
             QString::number(result.renamedBack),
             countOf(result.removed, QStringLiteral("archivo eliminado"),
                     QStringLiteral("archivos eliminados")),
             QString::number(result.leftAlone),
             countOf(result.failed, QStringLiteral("error"), QStringLiteral("errores")));
}

QString interruptedSentence(int photos)
{
    return photos == 1
               ? QStringLiteral("1 foto interrumpida al renombrarse: recuperó su nombre original.")
               : QStringLiteral("%1 fotos interrumpidas al renombrarse: recuperaron su nombre original.")
                     .arg(photos);
}
