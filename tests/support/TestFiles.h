#pragma once

#include <QByteArray>
#include <QString>

namespace testfiles {

// The whole file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

// Writes bytes as the whole file; false when any of it was not written.
bool writeBytes(const QString &path, const QByteArray &bytes);

} // namespace testfiles
