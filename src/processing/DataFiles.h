#pragma once

#include <QString>

// Where a file shipped with the program (the default font...) sits: next to
// the executable in a build tree, or in the shared data folder of an
// installed tree (share/cartofolio beside bin). The build tree wins when both
// hold it. When neither does, the path next to the executable comes back, so
// that a failure names a place the file was looked for.
QString findDataFileFrom(const QString &executableDir, const QString &name);

// The same, from the running program's own folder.
QString findDataFile(const QString &name);
