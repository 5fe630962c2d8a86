/*
 * Builds the names of journals and reports, and finds the journals of a folder again. No index is
 * kept: the order of batches is read from their file names, and whether one was undone from the
 * headers of the undo journals beside it.
 */
#include "journal/JournalLocation.h"

#include "journal/JournalReader.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

QString journalFolder(const QString &baseFolder)
{
    return QDir(baseFolder).filePath(QStringLiteral(".cartofolio"));
}

std::function<QString(int)> journalNames(const QString &prefix, const QDateTime &startTime)
{
    // Hyphens stand in the time because Windows allows no colon in a file name.
    const QString stem =
        prefix + QLatin1Char('-') + startTime.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    // The stem is captured by copy, as the function outlives this call. n counts from 0: 0 gives
    // the plain name, 1 gives "_2".
    return [stem](int n) {
        return n == 0 ? stem + QStringLiteral(".jsonl") : QStringLiteral("%1_%2.jsonl").arg(stem).arg(n + 1);
    };
}

QString reportPathFor(const QString &journalPath)
{
    const QFileInfo info(journalPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

QStringList batchJournals(const QString &baseFolder)
{
    const QDir dir(journalFolder(baseFolder));
    QStringList names = dir.entryList({QStringLiteral("lote-*.jsonl")}, QDir::Files | QDir::Hidden);
    // The time first, then the number of batches started in that second, so
    // that "_10" comes after "_9".
    const auto key = [](const QString &name) {
        // "…05_10.jsonl" gives ("…05", 10) and "…05.jsonl" gives ("…05", 1). The padded times sort
        // correctly as text.
        const QString stem = name.chopped(int(qstrlen(".jsonl")));
        const int mark = int(stem.lastIndexOf(QLatin1Char('_')));
        bool numbered = false;
        const int n = mark < 0 ? 1 : stem.mid(mark + 1).toInt(&numbered);
        return numbered ? std::make_pair(stem.left(mark), n) : std::make_pair(stem, 1);
    };
    std::sort(names.begin(), names.end(),
              [&key](const QString &a, const QString &b) { return key(a) < key(b); });
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(dir.filePath(name));
    return paths;
}

QString latestUndoableJournal(const QString &baseFolder, const std::function<bool(const QString &)> &accept)
{
    const QDir dir(journalFolder(baseFolder));
    // Holds bare file names, as header.undoes does, so the search below compares fileName() and
    // not the path.
    QSet<QString> undone;
    for (const QString &name :
         dir.entryList({QStringLiteral("deshacer-*.jsonl")}, QDir::Files | QDir::Hidden)) {
        JournalHeader header;
        if (readJournalHeader(dir.filePath(name), header))
            undone.insert(header.undoes);
    }
    const QStringList journals = batchJournals(baseFolder);
    // Walks from newest to oldest; accept is asked only about journals not yet undone.
    for (auto it = journals.crbegin(); it != journals.crend(); ++it)
        if (!undone.contains(QFileInfo(*it).fileName()) && (!accept || accept(*it)))
            return *it;
    return {};
}
