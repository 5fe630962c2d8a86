#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Where journals live and what they are called. A batch keeps its journal in
// the hidden folder ".cartofolio" of the folder it writes into (the photo
// folder in place, the output folder otherwise), one file per batch named
// after its local start time, so that names sort by time:
// "lote-2026-12-18T12-30-05.jsonl", with "_2", "_3" ... for batches started
// in the same second; its report has the same name with ".csv". An undo's
// journal is "deshacer-<time>.jsonl" next to it.

// "<base>/.cartofolio".
QString journalFolder(const QString &baseFolder);

// The names a journal started at startTime tries, first to last; prefix is
// "lote" or "deshacer".
std::function<QString(int)> journalNames(const QString &prefix, const QDateTime &startTime);

// The report next to a journal: the same path with ".csv".
QString reportPathFor(const QString &journalPath);

// The batch journals ("lote-*.jsonl") of baseFolder, oldest first.
QStringList batchJournals(const QString &baseFolder);

// The newest batch journal of baseFolder that no undo journal there has
// undone yet and that accept (when given) takes; empty when there is none.
QString latestUndoableJournal(const QString &baseFolder,
                              const std::function<bool(const QString &)> &accept = {});
