/*
 * Turns a path into absolute UTF-8 bytes, resolving a relative one against the current directory.
 */
#include "photo/NativePath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

std::string qPathToNativeStdString(const QString &path)
{
    // Empty input stays empty and ends in the warning below.
    const QString abs = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (abs.isEmpty()) {
        qWarning() << "qPathToNativeStdString: No se pudo obtener la ruta absoluta para:" << path;
        return {};
    }
    return QDir::toNativeSeparators(abs).toUtf8().toStdString();
}
