#include "geo/GisModule.h"

#include "geo/GisLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace {

// The running program's folder, from the kernel rather than argv[0]; also
// right before (or without) a QCoreApplication.
QString programDirectory()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString gisModuleFileName()
{
    return QStringLiteral("cartofolio-gdal.so");
}

QStringList gisModuleDirectories()
{
    const QDir program(programDirectory());
    return {program.path(),
            QDir::cleanPath(program.filePath(QStringLiteral(CARTOFOLIO_GIS_MODULE_FROM_BIN)))};
}

GisLibrary *loadGisLibrary(const QStringList &directories, QString *error)
{
    const auto fail = [error](const QString &text) -> GisLibrary * {
        if (error)
            *error = text;
        return nullptr;
    };
    for (const QString &directory : directories) {
        const QString path = QDir(directory).absoluteFilePath(gisModuleFileName());
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary module(path);
        const auto entry = reinterpret_cast<GisLibraryEntry>(module.resolve(CARTOFOLIO_GIS_ENTRY));
        if (!entry)
            return fail(
                QStringLiteral("no se puede cargar el módulo GIS %1: %2").arg(path, module.errorString()));
        GisLibrary *library = entry(gisLibraryRevision);
        if (!library)
            return fail(QStringLiteral("el módulo GIS %1 es de otra versión de Cartofolio").arg(path));
        // Never unloaded: GDAL keeps drivers and threads of its own.
        return library;
    }
    return fail(QStringLiteral("no se encuentra el módulo GIS de Cartofolio (%1, con GDAL) en %2")
                    .arg(gisModuleFileName(), directories.join(QStringLiteral(", "))));
}

GisLibrary *gisLibrary(QString *error)
{
    static std::mutex mutex;
    static GisLibrary *loaded = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded)
        loaded = loadGisLibrary(gisModuleDirectories(), error);
    return loaded;
}
