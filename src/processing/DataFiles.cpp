#include "processing/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// CARTOFOLIO_DATA_FROM_BIN: the data folder relative to the installed
// executables, from the build's install layout.

QString findDataFileFrom(const QString &executableDir, const QString &name)
{
    const QDir exeDir(executableDir);
    const QString beside = exeDir.filePath(name);
    if (QFileInfo(beside).isFile())
        return beside;
    const QString installed =
        QDir::cleanPath(exeDir.filePath(QStringLiteral(CARTOFOLIO_DATA_FROM_BIN "/") + name));
    if (QFileInfo(installed).isFile())
        return installed;
    return beside;
}

QString findDataFile(const QString &name)
{
    return findDataFileFrom(QCoreApplication::applicationDirPath(), name);
}
