/*
 * Locates the GIS module's shared library, resolves its entry function and keeps the one library
 * it returns for the whole process, under a mutex.
 */
#include "geo/GisModule.h"

#include "geo/GisLibrary.h"
#include "photo/ProgramModule.h"

#include <mutex>

QString gisModuleFileName()
{
    return QStringLiteral("cartofolio-gdal.so");
}

QStringList gisModuleDirectories()
{
    return programModuleDirectories();
}

GisLibrary *loadGisLibrary(const QStringList &directories, QString *error)
{
    const auto entry = reinterpret_cast<GisLibraryEntry>(loadModuleEntry(
        gisModuleFileName(), CARTOFOLIO_GIS_ENTRY, directories, QStringLiteral("GIS"), error));
    if (!entry)
        return nullptr;
    GisLibrary *library = entry(gisLibraryRevision);
    // The entry function was found but gave no library for this revision.
    if (!library && error)
        *error = QStringLiteral("el módulo GIS es de otra versión de Cartofolio");
    return library;
}

GisLibrary *gisLibrary(QString *error)
{
    static std::mutex mutex;
    static GisLibrary *loaded = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    // Only a successful load is remembered; after a failure the next call tries again.
    if (!loaded)
        loaded = loadGisLibrary(gisModuleDirectories(), error);
    return loaded;
}
