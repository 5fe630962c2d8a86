/*
 * Reads journals back from disk, whole or just the header. readJournal drops an unfinished tail,
 * demands a header on the first line, then adds the entries one by one, counting lines it cannot
 * use instead of failing.
 */
#include "journal/JournalReader.h"

#include "journal/JournalJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool objectOf(const QByteArray &line, QJsonObject &object)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A photo's line takes the place of the intents written for it before: only
// its latest intent stands while it has not ended.
void appendEntry(QList<JournalEntry> &entries, const JournalEntry &entry)
{
    // Only intents are removed: renaming, renaming, done for one photo leaves just done, while an
    // earlier finished line stays.
    entries.removeIf([&entry](const JournalEntry &earlier) {
        return isJournalIntent(earlier) && earlier.sourcePath == entry.sourcePath;
    });
    entries.append(entry);
}

} // namespace

bool readJournal(const QString &path, BatchJournal &journal, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("No se pudo leer el registro ") + path + QStringLiteral(": ") +
                            file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Whatever follows the last newline is a line its writer never finished.
    const qsizetype end = bytes.lastIndexOf('\n') + 1;
    // For "H\nE1\nE2" end is 5: the lines are "H", "E1" and an empty one, skipped below, and the
    // tail "E2" adds one to unreadLines. Without any newline end is 0 and the header check fails.
    const QList<QByteArray> lines = bytes.left(end).split('\n');

    journal = BatchJournal();
    QJsonObject object;
    if (lines.isEmpty() || !objectOf(lines.first(), object) || !headerFromJson(object, journal.header)) {
        setError(error, QStringLiteral("El archivo no es un registro de proceso: ") + path);
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // Made anew for each line, because entryFromJson appends to createdFolders.
        JournalEntry entry;
        if (objectOf(lines[i], object) && entryFromJson(object, entry))
            appendEntry(journal.entries, entry);
        else
            ++journal.unreadLines;
    }
    if (end < bytes.size())
        ++journal.unreadLines;
    return true;
}

bool readJournalHeader(const QString &path, JournalHeader &header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readLine();
    QJsonObject object;
    // A header line without its newline was cut short and is refused.
    return line.endsWith('\n') && objectOf(line, object) && headerFromJson(object, header);
}
