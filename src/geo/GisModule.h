#pragma once

#include <QString>
#include <QStringList>

class GisLibrary;

// The GIS module's file, "cartofolio-gdal.so".
QString gisModuleFileName();

// Where the module is looked for: the running program's own folder (the
// build tree puts it beside the programs) and its installed folder,
// relative to the program's. Never the current folder or a path from the
// environment: whatever sits there would run inside the program.
QStringList gisModuleDirectories();

// The library of the module in the first of directories that holds one;
// null with error set (in Spanish) when none holds a module this program
// can use. A module stays loaded once it is.
GisLibrary *loadGisLibrary(const QStringList &directories, QString *error);

// The module from gisModuleDirectories(), loaded on the first call from any
// thread; later calls return the same library.
GisLibrary *gisLibrary(QString *error);
