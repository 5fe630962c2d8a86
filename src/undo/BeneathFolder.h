#pragma once

#include "photo/FileDigest.h"

#include <QByteArray>
#include <QString>

// File operations confined to one folder: every path is resolved beneath it
// without following a symbolic link anywhere on the way (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or a walk with O_NOFOLLOW where the
// kernel lacks it), so that a journal or a folder swapped for a link can
// never make an undo touch a file outside. A link on the way, or as the file
// itself, is refused. The folder itself is the one the user chose, reached
// however its path leads.
class BeneathFolder
{
public:
    // digest: the one the journal's hashes are in.
    BeneathFolder(const QString &root, DigestAlgorithm digest);
    ~BeneathFolder();
    BeneathFolder(const BeneathFolder &) = delete;
    BeneathFolder &operator=(const BeneathFolder &) = delete;

    bool isOpen() const { return rootFd >= 0; }
    QString root() const { return rootPath; }

    enum class Kind
    {
        Missing,     // nothing under that name
        File,        // a regular file
        Link,        // a symbolic link (never followed)
        Other,       // a folder, a device ...
        Unreachable, // outside the folder, or a link on the way
    };
    Kind kindOf(const QString &path) const;
    // Something, even a link, holds the name, or the name cannot be reached.
    bool occupied(const QString &path) const { return kindOf(path) != Kind::Missing; }
    // A regular file's digest (lowercase hex) and size; empty when it is
    // not one or cannot be read, or the digest is Unknown.
    QByteArray digestOf(const QString &path, qint64 *size = nullptr) const;
    // The digest of no bytes at all.
    QByteArray emptyDigest() const { return emptyFileDigest; }

    // from to to; replace: an existing to is replaced (a regular file only),
    // else refused. error says why, in Spanish.
    bool rename(const QString &from, const QString &to, bool replace, QString *error) const;
    // Removes a regular file (never a link or what it points to).
    bool removeFile(const QString &path, QString *error) const;
    bool removeEmptyFolder(const QString &path) const;

private:
    // The folder holding path opened without following links, and path's
    // last name; -1 with errno set when it cannot be reached.
    int openParent(const QString &path, QByteArray *name) const;

    QString rootPath;
    int rootFd = -1;
    DigestAlgorithm digest;
    QByteArray emptyFileDigest;
};

// Why path cannot be reached beneath the folder, in Spanish, from errno.
QString unreachableText(int code);
