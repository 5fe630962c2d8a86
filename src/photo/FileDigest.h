#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 of the file's bytes as lowercase hex; empty when it cannot be
// read to the end.
QByteArray fileSha256(const QString &path);

// The same for bytes already in memory.
QByteArray sha256Hex(const QByteArray &bytes);
