#include "photo/FolderCreation.h"

#include <QDir>
#include <QFileInfo>

bool makeFolderPath(const QString &path, QStringList *created)
{
    QStringList missing;
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(folder).exists()) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &dir : std::as_const(missing)) {
        // mkdir refuses an existing folder: only the writer that made it
        // records it, unless another made it in between.
        if (QDir().mkdir(dir)) {
            if (created)
                created->append(dir);
        } else if (!QFileInfo(dir).isDir()) {
            return false;
        }
    }
    return QFileInfo(path).isDir();
}
