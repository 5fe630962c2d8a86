/*
 * Collects the photos of an annex, either from a batch journal or by scanning a folder, and splits
 * them into those with a position and those without. Both sources produce the same AnnexContents,
 * which orderAnnex then sorts and fillAnnexNotes completes with a note per photo. Only the journal
 * route sets tablePath and leftOut. Notes are looked up by originalName, so that field has to keep
 * the name the photo had before the batch.
 */
#include "annex/AnnexEntries.h"

#include "annex/AnnexNotes.h"
#include "journal/BatchReport.h"
#include "photo/CaptureDate.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "photolog/PhotoLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// Leaves the position and note unset; callers that know a position add it afterwards.
AnnexEntry entryOf(const QString &path, const QString &originalName, const QDateTime &captured)
{
    AnnexEntry entry;
    entry.path = QFileInfo(path).absoluteFilePath();
    entry.fileName = QFileInfo(path).fileName();
    entry.originalName = originalName;
    entry.captureDateTime = captured;
    return entry;
}

// The folder's photos as a batch lists them, without its own folders.
QStringList folderPhotos(const QString &folder, bool includeSubdirs)
{
    QStringList photos;
    const QDir base(QFileInfo(folder).absoluteFilePath());
    QDirIterator it(base.path(), photoNamePatterns(), QDir::Files | QDir::NoSymLinks,
                    includeSubdirs ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        // The paths are relative to the scanned folder, so only its own top-level folders of these
        // names are skipped: "Backup/a.jpg" is left out, "trip/Backup/a.jpg" is kept.
        if (relative.startsWith(QLatin1String("Backup/")) ||
            relative.startsWith(QLatin1String(".cartofolio/")))
            continue;
        photos << relative;
    }
    return photos;
}

// Names that differ only in case, or are equal in different subfolders, fall back to the path, so
// the order doesn't depend on how the photos were found.
bool nameBefore(const AnnexEntry &a, const AnnexEntry &b)
{
    const int byName = a.fileName.compare(b.fileName, Qt::CaseInsensitive);
    if (byName != 0)
        return byName < 0;
    return a.path < b.path;
}

// Dated photos come before undated ones; equal dates, and two undated photos, are ordered by name.
bool dateBefore(const AnnexEntry &a, const AnnexEntry &b)
{
    const bool aDated = a.captureDateTime.isValid();
    const bool bDated = b.captureDateTime.isValid();
    if (aDated != bDated)
        return aDated;
    if (aDated && a.captureDateTime != b.captureDateTime)
        return a.captureDateTime < b.captureDateTime;
    return nameBefore(a, b);
}

} // namespace

AnnexContents annexFromJournal(const BatchJournal &journal)
{
    AnnexContents contents;
    const QString txtPath = journal.header.options.value(QLatin1String("txtPath")).toString();
    // The defaults matter for a journal without these options: a missing useExif counts as true,
    // so tablePath stays empty.
    const bool fromTable = !journal.header.options.value(QLatin1String("useExif")).toBool(true) &&
                           !journal.header.options.value(QLatin1String("useTrack")).toBool(false);
    if (fromTable)
        contents.tablePath = txtPath;
    for (const JournalEntry &e : journal.entries) {
        const QString original = QFileInfo(e.sourcePath).fileName();
        if (e.status == journalstatus::done) {
            // A done entry without a final path is taken to be still at its source path.
            const QString path = e.finalPath.isEmpty() ? e.sourcePath : e.finalPath;
            AnnexEntry entry = entryOf(path, original, e.captureDateTime);
            entry.hasPosition = e.hasPosition;
            entry.position = e.position;
            (entry.hasPosition ? contents.photos : contents.unplaced).append(entry);
        } else if (e.status == journalstatus::noPosition) {
            contents.unplaced.append(entryOf(e.sourcePath, original, e.captureDateTime));
        } else {
            contents.leftOut << QStringLiteral("%1 (%2)").arg(original, statusLabel(e.status));
        }
    }
    return contents;
}

AnnexContents annexFromFolder(const QString &folder, bool includeSubdirs)
{
    AnnexContents contents;
    const QDir base(QFileInfo(folder).absoluteFilePath());
    QSet<QString> placed;
    for (const PhotoLogRecord &record : photoLogFromPhotos(folder, includeSubdirs, LogCallback())) {
        AnnexEntry entry =
            entryOf(base.filePath(record.relativePath), record.fileName, record.captureDateTime);
        entry.hasPosition = true;
        entry.position = record.position;
        contents.photos.append(entry);
        placed.insert(record.relativePath);
    }
    for (const QString &relative : folderPhotos(folder, includeSubdirs)) {
        // Photos already listed from the log are matched by relative path, not by name, so two
        // files with the same name in different subfolders stay separate.
        if (placed.contains(relative))
            continue;
        const QString path = base.filePath(relative);
        QDateTime captured;
        PhotoMetadata metadata;
        QString error;
        // An unreadable file is still listed; its date stays invalid, which puts it after the
        // dated ones when sorting by date.
        if (metadata.readFrom(path, &error))
            readCaptureDateTime(metadata, captured);
        contents.unplaced.append(entryOf(path, QFileInfo(path).fileName(), captured));
    }
    return contents;
}

void orderAnnex(AnnexContents &contents, AnnexOrder order)
{
    const auto before = order == AnnexOrder::Name ? nameBefore : dateBefore;
    std::stable_sort(contents.photos.begin(), contents.photos.end(), before);
    std::stable_sort(contents.unplaced.begin(), contents.unplaced.end(), before);
}

void fillAnnexNotes(AnnexContents &contents, const QString &tablePath)
{
    const QHash<QString, QString> table =
        tablePath.isEmpty() ? QHash<QString, QString>() : tableDescriptions(tablePath);
    const auto fill = [&table](QList<AnnexEntry> &entries) {
        for (AnnexEntry &entry : entries) {
            // A photo missing from the table and one with a blank description both give an empty
            // note, and only then is the photo file opened for its own description. If that can't
            // be read either, the note stays empty.
            entry.note = table.value(entry.originalName).trimmed();
            if (!entry.note.isEmpty())
                continue;
            PhotoMetadata metadata;
            QString error;
            if (metadata.readFrom(entry.path, &error))
                entry.note = metadata.description();
        }
    };
    fill(contents.photos);
    fill(contents.unplaced);
}
