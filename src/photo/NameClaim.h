#pragma once

#include <QFileDevice>
#include <QString>

#include <functional>

// Claiming a file name so that no two writers (threads of one batch or
// several programs on one folder) are ever handed the same name, and a kill
// at any moment leaves either the old state or the finished file: never an
// empty or half-written file under a name someone may take for a photo.

enum class ClaimResult
{
    Claimed, // the file now has the new name
    Taken,   // something already holds the name; nothing was changed
    Failed,  // any other error; nothing was changed
};

// Moves from to to unless to exists, in one atomic step (renameat2 with
// RENAME_NOREPLACE, or linkAndUnlink where the file system lacks it).
ClaimResult moveToUnusedName(const QString &from, const QString &to, QString *error = nullptr);

// The fallback of moveToUnusedName: a hard link refuses an existing name just
// as atomically; the old name is removed once the new one holds the file.
ClaimResult linkAndUnlink(const QString &from, const QString &to, QString *error = nullptr);

// The names a search tries, nameFor(0), nameFor(1) ... in dir.
using NameSequence = std::function<QString(int)>;

// Told each name right before a claim of it is tried; false stops the search
// before that claim.
using NameAttempt = std::function<bool(const QString &candidatePath)>;

// Moves from to the first name of names that nothing in dir holds. Returns
// the claimed path; empty when no name could be claimed (error set).
// beforeAttempt, when set, hears of each name before the move to it.
QString moveToFirstUnusedName(const QString &from, const QString &dir, const NameSequence &names,
                              QString *error = nullptr, const NameAttempt &beforeAttempt = {});

// Copies source's bytes and permissions (plus extraPermissions) into a file
// without a name, or a hidden temporary one where the file system cannot
// hold a nameless file, and only then gives it the first free name of names
// in dir. Returns the claimed path; empty on failure (error set), leaving
// nothing behind. beforeAttempt as for moveToFirstUnusedName.
QString copyToFirstUnusedName(const QString &source, const QString &dir, const NameSequence &names,
                              QFileDevice::Permissions extraPermissions = {}, QString *error = nullptr,
                              const NameAttempt &beforeAttempt = {});

// The same for bytes given in memory.
QString writeToFirstUnusedName(const QByteArray &bytes, const QString &dir, const NameSequence &names,
                               QString *error = nullptr, const NameAttempt &beforeAttempt = {});
