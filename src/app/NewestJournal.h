#pragma once

#include <QString>
#include <QStringList>

// The newest batch journal of the given folders (the photo folder and the
// output folder), by the start time its header records; empty when none.
QString newestBatchJournal(const QStringList &folders);
