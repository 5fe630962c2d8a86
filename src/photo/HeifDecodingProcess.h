#pragma once

#include <QByteArray>
#include <QString>

// libheif runs on outside files, where one crafted file can abort or hang
// it: each HEIF request is therefore answered by the helper program
// cartofolio-heif-decode, a child with a memory and a time limit, whose
// crash, abort or hang fails only that request, with the reason.

struct HeifChildLimits
{
    qint64 memoryBytes = qint64(4) << 30; // address space, codec threads included
    int timeoutMs = 60000;
};

// The helper's file name, "cartofolio-heif-decode".
QString heifHelperFileName();

// The helper, found where the program's modules are (its own folder, the
// installed modules' folder); never from the current folder or the
// environment. Empty with error set when it is not there.
QString heifHelperPath(QString *error);

// Runs helper with mode ("imagen", "metadatos", "tamano") on bytes within
// limits; its answer in reply. False with error set (in Spanish) when it
// could not be started, crashed, was killed or ran out of time.
bool runHeifHelper(const QString &helper, const QString &mode, const QByteArray &bytes,
                   const HeifChildLimits &limits, QByteArray *reply, QString *error);
