#include "photo/ProgramModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// The running program's folder, from the kernel rather than argv[0]; also
// right before (or without) a QCoreApplication.
QString programDirectory()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QStringList programModuleDirectories()
{
    const QDir program(programDirectory());
    return {program.path(), QDir::cleanPath(program.filePath(QStringLiteral(CARTOFOLIO_MODULES_FROM_BIN)))};
}

QFunctionPointer loadModuleEntry(const QString &fileName, const char *entry, const QStringList &directories,
                                 const QString &what, QString *error)
{
    for (const QString &directory : directories) {
        const QString path = QDir(directory).absoluteFilePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: the libraries behind keep threads and state of
        // their own.
        QLibrary module(path);
        if (const QFunctionPointer function = module.resolve(entry))
            return function;
        if (error)
            *error = QStringLiteral("no se puede cargar el módulo %1 %2: %3")
                         .arg(what, path, module.errorString());
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("no se encuentra el módulo %1 de Cartofolio (%2) en %3")
                     .arg(what, fileName, directories.join(QStringLiteral(", ")));
    return nullptr;
}
