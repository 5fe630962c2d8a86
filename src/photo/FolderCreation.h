#pragma once

#include <QString>
#include <QStringList>

// Creates path and any missing parents, and appends to created (outermost
// first) the folders that did not exist before, so that an undo can remove
// exactly those once they are empty. Of two writers creating one folder at
// the same moment, only the one whose mkdir succeeded records it.
bool makeFolderPath(const QString &path, QStringList *created);
