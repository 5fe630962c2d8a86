#pragma once

#include <QString>
#include <QStringList>

// The program's modules: libraries that would cost every start of the
// program a large share of its time in symbol relocation if it linked them
// (GDAL, libheif with its codecs), loaded by the first photo or batch that
// needs one.

// Where modules are looked for: the running program's own folder (the build
// tree puts them beside the programs) and their installed folder, relative
// to the program's. Never the current folder or a path from the
// environment: whatever sits there would run inside the program.
QStringList programModuleDirectories();

// The exported function entry of the module file fileName in the first of
// directories that holds one; null with error set (in Spanish, naming the
// module as what) when none does or it cannot be loaded. A module stays
// loaded once it is.
QFunctionPointer loadModuleEntry(const QString &fileName, const char *entry, const QStringList &directories,
                                 const QString &what, QString *error);
