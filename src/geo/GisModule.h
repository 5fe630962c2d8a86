#pragma once

#include <QString>
#include <QStringList>

class GisLibrary;

// The GIS module's file, "cartofolio-gdal.so".
QString gisModuleFileName();

// Where the module is looked for: programModuleDirectories().
QStringList gisModuleDirectories();

// The library of the module in the first of directories that holds one;
// null with error set (in Spanish) when none holds a module this program
// can use. A module stays loaded once it is.
GisLibrary *loadGisLibrary(const QStringList &directories, QString *error);

// The module from gisModuleDirectories(), loaded on the first call from any
// thread; later calls return the same library.
GisLibrary *gisLibrary(QString *error);
