/*
 * Reads and writes whole files for tests, reporting failure through an empty result or false
 * rather than an error text.
 */
#include "TestFiles.h"

#include <QFile>

namespace testfiles {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace testfiles
