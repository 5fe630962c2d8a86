#include "app/LaunchFolder.h"

#include <QDir>
#include <QFileInfo>

QString photoFolderFromArguments(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            return QDir::cleanPath(info.absoluteFilePath());
        if (info.exists())
            return info.absolutePath();
    }
    return {};
}
