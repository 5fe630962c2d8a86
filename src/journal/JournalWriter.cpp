#include "journal/JournalWriter.h"

#include "journal/JournalJson.h"
#include "journal/JournalLocation.h"
#include "photo/CheckedFile.h"
#include "photo/FolderCreation.h"
#include "photo/NameClaim.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// A batch killed while it claimed its journal on a file system without
// nameless files leaves the hidden temporary of that claim, and no journal
// names it. A claim takes milliseconds, so one a minute old is nobody's.
void removeStaleClaims(const QString &folder)
{
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QFileInfoList found =
        QDir(folder).entryInfoList({checkedTemporaryPrefix() + QLatin1Char('*') + checkedTemporarySuffix()},
                                   QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &info : found)
        if (info.lastModified().toUTC() < stale)
            QFile::remove(info.absoluteFilePath());
}

} // namespace

bool JournalWriter::create(const QString &folder, const QString &prefix, const JournalHeader &header,
                           QString *error)
{
    QMutexLocker locker(&mutex);
    if (!makeFolderPath(folder, nullptr)) {
        if (error)
            *error = QStringLiteral("No se pudo crear la carpeta ") + folder;
        return false;
    }
    removeStaleClaims(folder);
    // Claimed like a photo name, so that batches started in the same second
    // (several parts of one folder at once) each get their own journal.
    const QString path = writeToFirstUnusedName(journalLine(headerToJson(header)), folder,
                                                journalNames(prefix, header.startTime), error);
    if (path.isEmpty())
        return false;
    // Every write goes straight to the system, where a killed process cannot
    // lose it.
    if (!file.open(path, CheckedFile::Mode::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool JournalWriter::isOpen() const
{
    QMutexLocker locker(&mutex);
    return file.isOpen();
}

QString JournalWriter::path() const
{
    QMutexLocker locker(&mutex);
    return file.path();
}

bool JournalWriter::append(const JournalEntry &entry)
{
    const QByteArray line = journalLine(entryToJson(entry));
    QMutexLocker locker(&mutex);
    if (!file.isOpen())
        return false;
    if (file.write(line))
        return true;
    if (lineError.isEmpty())
        lineError = file.errorString();
    // The next line then starts a line of its own.
    file.dropPartialWrite();
    return false;
}

QString JournalWriter::firstLineError() const
{
    QMutexLocker locker(&mutex);
    return lineError;
}

QString JournalWriter::errorString() const
{
    QMutexLocker locker(&mutex);
    return file.errorString();
}
