/*
 * Confines hashing, renaming and deleting to one root folder by working from directory descriptors
 * instead of full paths. The constructor opens the root, openParent turns a path into a descriptor
 * for its folder plus a last name, and the operations act on that name through the *at calls. A
 * folder swapped for a link after openParent has returned therefore cannot redirect the call that
 * follows. Failures travel through errno, which has to be read or saved before the next close.
 */
#include "undo/BeneathFolder.h"

#include "photo/FileDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Returns a descriptor, or -1 with errno set. openat2 resolves the whole path in one call; ENOSYS
// (an older kernel) and EPERM (as a sandbox filter answers) lead to the walk below, while another
// error is a verdict on the path and is returned as it is.
int openBeneath(int rootFd, const QByteArray &relative, int flags)
{
#ifdef SYS_openat2
    open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = quint64(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long resolved = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
    if (resolved >= 0 || (errno != ENOSYS && errno != EPERM))
        return int(resolved);
#endif
    // One name at a time, none of them a link, none of them "..".
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    const QList<QByteArray> names = relative.split('/');
    for (qsizetype i = 0; fd >= 0 && i < names.size(); ++i) {
        const QByteArray &name = names[i];
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            ::close(fd);
            errno = EXDEV;
            return -1;
        }
        // For "a/b/c", a and b are opened as plain folder handles and only c gets the caller's
        // flags.
        const bool last = i == names.size() - 1;
        const int next =
            ::openat(fd, name.constData(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, and the caller needs the reason openat gave.
        const int code = errno;
        ::close(fd);
        fd = next;
        errno = code;
    }
    return fd;
}

} // namespace

// ENOTDIR is grouped with ELOOP because opening a link with O_DIRECTORY and O_NOFOLLOW reports
// ENOTDIR.
QString unreachableText(int code)
{
    if (code == ELOOP || code == ENOTDIR)
        return QStringLiteral("hay un enlace simbólico en la ruta");
    if (code == EXDEV)
        return QStringLiteral("fuera de la carpeta del proceso");
    return QString::fromLocal8Bit(std::strerror(code));
}

// root has to be absolute: it is only cleaned here, while openParent compares it with absolute
// paths. If the open fails, rootFd stays -1 and openParent refuses each path with EXDEV.
BeneathFolder::BeneathFolder(const QString &root, DigestAlgorithm digest)
    : rootPath(QDir::cleanPath(root)), digest(digest), emptyFileDigest(digestHex(digest, QByteArray()))
{
    rootFd = ::open(QFile::encodeName(rootPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

BeneathFolder::~BeneathFolder()
{
    if (rootFd >= 0)
        ::close(rootFd);
}

// The caller closes the returned descriptor. With root "/r", "/r/a/b.jpg" gives folder a and name
// "b.jpg". Cleaning folds ".." before the check, so "/r/a/../../x" becomes "/x" and fails with
// EXDEV.
int BeneathFolder::openParent(const QString &path, QByteArray *name) const
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling such as "/fotos2" from passing as something inside "/fotos".
    if (rootFd < 0 || !clean.startsWith(rootPath + QLatin1Char('/'))) {
        errno = EXDEV;
        return -1;
    }
    const QString relative = clean.mid(rootPath.size() + 1);
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    *name = QFile::encodeName(relative.mid(slash + 1));
    // A file directly in the root gets a duplicate, so that the caller's close does not close
    // rootFd.
    if (slash < 0)
        return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    return openBeneath(rootFd, QFile::encodeName(relative.left(slash)), O_PATH | O_DIRECTORY);
}

BeneathFolder::Kind BeneathFolder::kindOf(const QString &path) const
{
    QByteArray name;
    const int dir = openParent(path, &name);
    // A folder missing on the way means the file is missing too, not unreachable.
    if (dir < 0)
        return errno == ENOENT ? Kind::Missing : Kind::Unreachable;
    struct stat info;
    const int result = ::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW);
    const int code = errno;
    ::close(dir);
    if (result != 0)
        return code == ENOENT ? Kind::Missing : Kind::Unreachable;
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
}

QByteArray BeneathFolder::digestOf(const QString &path, qint64 *size) const
{
    QByteArray name;
    const int dir = openParent(path, &name);
    if (dir < 0)
        return {};
    // O_NONBLOCK keeps the open from hanging on a FIFO. The type is then checked on the open
    // descriptor, so the check and the digest concern the same file even if the name changes
    // hands.
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0)
        return {};
    struct stat info;
    QByteArray content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            content = deviceDigest(digest, file);
            // A read that fails partway must not pass off the digest of a part as the file's; size
            // is then left untouched.
            if (file.error() != QFileDevice::NoError)
                content.clear();
            if (!content.isEmpty() && size)
                *size = info.st_size;
        }
    }
    ::close(fd);
    return content;
}

// Both folders are opened before anything moves. Without replace, renameat2 refuses a taken name
// atomically; where it is not supported, link plus unlink does the same, and a plain check
// followed by a rename comes last.
bool BeneathFolder::rename(const QString &from, const QString &to, bool replace, QString *error) const
{
    QByteArray fromName;
    QByteArray toName;
    const int fromDir = openParent(from, &fromName);
    if (fromDir < 0) {
        *error = unreachableText(errno);
        return false;
    }
    const int toDir = openParent(to, &toName);
    if (toDir < 0) {
        *error = unreachableText(errno);
        ::close(fromDir);
        return false;
    }
    struct stat info;
    bool ok = false;
    if (::fstatat(fromDir, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("no es un archivo común: ") + from;
    } else if (replace) {
        // An absent target is fine; an existing one has to be a regular file, or the rename could
        // replace a link.
        const bool target = ::fstatat(toDir, toName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (target && !S_ISREG(info.st_mode))
            *error = QStringLiteral("no es un archivo común: ") + to;
        else if (::renameat(fromDir, fromName.constData(), toDir, toName.constData()) == 0)
            ok = true;
        else
            *error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::renameat2(fromDir, fromName.constData(), toDir, toName.constData(), RENAME_NOREPLACE) == 0) {
        ok = true;
    } else if (errno == EEXIST) {
        *error = QStringLiteral("el nombre ya existe: ") + to;
    } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::linkat(fromDir, fromName.constData(), toDir, toName.constData(), 0) == 0) {
        // Where renameat2 is missing a link refuses a taken name as well.
        ok = ::unlinkat(fromDir, fromName.constData(), 0) == 0;
        // The old name could not be removed, so the new link is taken back and the file is left
        // with one name.
        if (!ok) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::unlinkat(toDir, toName.constData(), 0);
        }
    } else if (errno == EEXIST) {
        *error = QStringLiteral("el nombre ya existe: ") + to;
    } else if (::fstatat(toDir, toName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        *error = QStringLiteral("el nombre ya existe: ") + to;
    } else {
        // No links either (FAT): checked just before, as well as it can be.
        ok = ::renameat(fromDir, fromName.constData(), toDir, toName.constData()) == 0;
        if (!ok)
            *error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fromDir);
    ::close(toDir);
    return ok;
}

bool BeneathFolder::removeFile(const QString &path, QString *error) const
{
    QByteArray name;
    const int dir = openParent(path, &name);
    if (dir < 0) {
        *error = unreachableText(errno);
        return false;
    }
    struct stat info;
    bool ok = false;
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        *error = S_ISLNK(info.st_mode) ? QStringLiteral("es un enlace simbólico")
                                       : QStringLiteral("no es un archivo común");
    else if (::unlinkat(dir, name.constData(), 0) == 0)
        ok = true;
    else
        *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(dir);
    return ok;
}

// The emptiness check is the kernel's: AT_REMOVEDIR fails on a folder that still holds something,
// so no separate listing can go stale.
bool BeneathFolder::removeEmptyFolder(const QString &path) const
{
    QByteArray name;
    const int dir = openParent(path, &name);
    if (dir < 0)
        return false;
    const bool ok = ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0;
    ::close(dir);
    return ok;
}
