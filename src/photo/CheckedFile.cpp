/*
 * Writes files straight through POSIX descriptors and turns failures into a Spanish message that
 * names the file. A CheckedFile is opened (open, openTemporary or adopt), written, synced and
 * closed, and a nameless temporary gets its name after the sync. Its byte counters tie the steps
 * together: write advances them, sync compares the file's size with them and dropPartialWrite cuts
 * the file back to them. replaceFileAtomically runs that whole sequence on a temporary, renames it
 * over the target and syncs the folder.
 */
#include "photo/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// An empty dir stands for the current folder, since open() refuses an empty path. The caller
// closes the descriptor.
int openFolder(const QString &dir)
{
    return ::open(nativePath(dir.isEmpty() ? QStringLiteral(".") : dir).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Folders on some file systems cannot be synced (EINVAL); the rename is as
// durable there as the system makes it.
int syncFolder(const QString &dir)
{
    // The result is an errno value, 0 for success, so that the caller can word the failure for the
    // file it was writing.
    const int fd = openFolder(dir);
    if (fd < 0)
        return errno;
    int code = 0;
    if (::fsync(fd) != 0 && errno != EINVAL)
        code = errno;
    ::close(fd);
    return code;
}

QString randomTemporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = checkedTemporaryPrefix();
    // sizeof counts the closing NUL, so bounded(62) picks an index from 0 to 61 and the NUL is
    // never drawn.
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name + checkedTemporarySuffix();
}

// A symbolic link is written through, as an editor saving a linked file does:
// the link stays and its target gets the new content.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // canonicalFilePath follows a chain of links to its end but is empty when the link dangles;
    // the link's own target is then used, so that the file is created where the link points.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? info.symLinkTarget() : target;
}

} // namespace

QString systemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("no queda espacio en el disco");
    case EDQUOT:
        return QStringLiteral("se ha superado la cuota de disco");
    case EFBIG:
        return QStringLiteral("el archivo es demasiado grande para el sistema de archivos");
    case EIO:
        return QStringLiteral("error de entrada/salida del disco");
    case EROFS:
        return QStringLiteral("el sistema de archivos es de solo lectura");
    case EACCES:
    case EPERM:
        return QStringLiteral("permiso denegado");
    case ENOENT:
        return QStringLiteral("la carpeta no existe");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR:
        return QStringLiteral("es una carpeta");
    case ENAMETOOLONG:
        return QStringLiteral("el nombre es demasiado largo");
    case EEXIST:
        return QStringLiteral("el archivo ya existe");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("hay demasiados archivos abiertos");
    case 0:
        return QStringLiteral("error desconocido");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

QString writeFailureText(const QString &path, int code)
{
    return QStringLiteral("No se pudo escribir %1: %2").arg(path, systemErrorText(code));
}

// Closes without looking at the result, so a caller who needs to know calls close() first, which
// leaves fd at -1. An adopted descriptor stays open for its owner.
CheckedFile::~CheckedFile()
{
    if (fd >= 0 && owned)
        ::close(fd);
}

bool CheckedFile::open(const QString &path, Mode mode, unsigned permissions)
{
    filePath = path;
    shownPath.clear();
    namelessDir.clear();
    written = 0;
    wholeWritten = 0;
    startSize = 0;
    lastError = 0;
    error.clear();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == Mode::Create)
        flags |= O_EXCL;
    else if (mode == Mode::Truncate)
        flags |= O_TRUNC;
    else
        flags |= O_APPEND;
    fd = ::open(nativePath(path).constData(), flags, mode_t(permissions));
    owned = true;
    if (fd < 0)
        return fail(errno);
    // Appending starts from the size the file already has: with 100 bytes held and 20 added, sync
    // expects 120.
    if (mode == Mode::Append) {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return fail(errno);
        startSize = info.st_size;
    }
    return true;
}

bool CheckedFile::openTemporary(const QString &dir, const QString &shown, unsigned permissions)
{
    // O_TMPFILE makes a file with no folder entry, which the system frees when its descriptor
    // closes. O_EXCL is left out because it would forbid the later linkat in nameTemporary.
    fd = ::open(nativePath(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(permissions));
    if (fd >= 0) {
        owned = true;
        filePath = shown;
        shownPath = shown;
        // A non-empty namelessDir marks the file as still nameless for hasName and nameTemporary,
        // and says where its name will go.
        namelessDir = dir;
        written = 0;
        wholeWritten = 0;
        startSize = 0;
        lastError = 0;
        error.clear();
        return true;
    }
    // Reached after any O_TMPFILE failure, not just a lack of support; a missing folder, say,
    // fails again in open, which gives the cause. Only a name already taken is tried again, with
    // new letters, for at most 102 attempts.
    for (int attempt = 0;; ++attempt) {
        if (open(QDir(dir).filePath(randomTemporaryName()), Mode::Create, permissions)) {
            shownPath = shown;
            return true;
        }
        // open worded its error with the random name, so the text is made again with the file the
        // user knows.
        if (lastError != EEXIST || attempt > 100) {
            error = writeFailureText(shown, lastError);
            return false;
        }
    }
}

bool CheckedFile::nameTemporary()
{
    if (namelessDir.isEmpty())
        return true;
    // Following the /proc link with AT_SYMLINK_FOLLOW links the open file itself and needs no
    // special privilege, unlike AT_EMPTY_PATH. linkat does not replace an existing name, so EEXIST
    // only calls for another candidate.
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QDir(namelessDir).filePath(randomTemporaryName());
        if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, nativePath(candidate).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            filePath = candidate;
            namelessDir.clear();
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool CheckedFile::adopt(int handle, const QString &path)
{
    filePath = path;
    shownPath.clear();
    namelessDir.clear();
    written = 0;
    wholeWritten = 0;
    error.clear();
    fd = handle;
    // Neither close() nor the destructor will close this handle; it remains the caller's. What the
    // file already holds becomes startSize below, so that sync counts only what is added here.
    owned = false;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    startSize = info.st_size;
    return true;
}

// Returns false so that callers can end with "return fail(errno)". The message prefers shownPath,
// so a temporary's random name does not reach the user.
bool CheckedFile::fail(int code)
{
    lastError = code;
    error = writeFailureText(shownPath.isEmpty() ? filePath : shownPath, code);
    return false;
}

bool CheckedFile::write(const char *data, qint64 size)
{
    if (fd < 0)
        return fail(EBADF);
    // done counts within this call, written over all calls, and wholeWritten moves only when a
    // call completes. If 4096 of 10000 bytes go through before ENOSPC, written grows by 4096 and
    // wholeWritten stays, which marks where dropPartialWrite cuts.
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            // A signal that arrived before any byte was taken is no failure; the same range is
            // asked for again.
            if (errno == EINTR)
                continue;
            written += done;
            return fail(errno);
        }
        // A write that takes nothing without an error (a full disk on some
        // systems) is asked once more so that it names its cause.
        if (n == 0) {
            const ssize_t again = ::write(fd, data + done, size_t(size - done));
            written += done;
            return fail(again < 0 ? errno : ENOSPC);
        }
        done += n;
    }
    written += done;
    wholeWritten = written;
    return true;
}

bool CheckedFile::dropPartialWrite()
{
    // With 100 bytes at open, a complete write of 50 and 20 bytes of a failed one, the file goes
    // from 170 back to 150.
    if (fd < 0 || ::ftruncate(fd, startSize + wholeWritten) != 0)
        return false;
    // written must follow the cut, or the next sync would find the file shorter than expected.
    written = wholeWritten;
    return true;
}

bool CheckedFile::sync()
{
    if (fd < 0)
        return fail(EBADF);
    // fdatasync also stores the metadata needed to read the data back, such as a new size, but may
    // leave out the timestamps.
    if (::fdatasync(fd) != 0)
        return fail(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (info.st_size != startSize + written) {
        // No system call failed at this point, so there is no errno to pass on and EIO is set by
        // hand.
        lastError = EIO;
        error = QStringLiteral("No se pudo escribir %1: el archivo tiene %2 bytes en lugar de %3")
                    .arg(shownPath.isEmpty() ? filePath : shownPath)
                    .arg(qint64(info.st_size))
                    .arg(startSize + written);
        return false;
    }
    return true;
}

bool CheckedFile::close()
{
    if (fd < 0)
        return true;
    const int handle = fd;
    // Cleared before closing so that the destructor does not close again: Linux releases the
    // descriptor even when close reports an error, and its number may by then belong to another
    // file.
    fd = -1;
    if (owned && ::close(handle) != 0 && errno != EINTR)
        return fail(errno);
    return true;
}

QString checkedTemporaryPrefix()
{
    return QStringLiteral(".cartofolio-");
}

QString checkedTemporarySuffix()
{
    return QStringLiteral(".tmp");
}

bool replaceFileAtomically(const QString &path, const CheckedContent &write, QString *error,
                           unsigned permissions, ExistingMode existingMode)
{
    const QString target = resolvedTarget(path);
    const QFileInfo targetInfo(target);
    const QString dir = targetInfo.absolutePath();
    const auto failWith = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };

    // An existing file keeps its permissions.
    struct stat existing;
    const bool replacing = ::stat(nativePath(target).constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        return failWith(writeFailureText(path, EISDIR));

    // A new file gets permissions under the umask, as a plain open gives them.
    CheckedFile file;
    // The temporary lies in the target's own folder because rename works only within one file
    // system.
    if (!file.openTemporary(dir, path, permissions))
        return failWith(file.errorString());
    bool ok = write(file);
    // Some file systems (FAT) have no modes to set; the content is what counts.
    if (ok && (replacing || existingMode == ExistingMode::Replace))
        (void)::fchmod(file.handle(), existingMode == ExistingMode::Replace ? mode_t(permissions)
                                                                            : existing.st_mode & 07777);
    // The order matters: the data reaches the disk before the file gets a name, and it has a name
    // before it can be renamed.
    ok = ok && file.sync() && file.nameTemporary();
    // Empty after a failure when the callback gave up for a reason of its own, without an error
    // from file.
    QString failure = file.errorString();
    if (failure.isEmpty())
        failure = QStringLiteral("No se pudo escribir %1: no se pudo leer el contenido").arg(path);
    // Named only when complete: before, a failure or a kill leaves nothing.
    const QString temporary = file.hasName() ? file.path() : QString();
    // Closed before the rename, so that an error reported only at closing still leaves the old
    // file in place.
    const bool closed = file.close();
    if (ok && !closed) {
        ok = false;
        failure = file.errorString();
    }
    if (ok && std::rename(nativePath(temporary).constData(), nativePath(target).constData()) != 0) {
        ok = false;
        failure = writeFailureText(path, errno);
    }
    if (!ok) {
        // A temporary that never got a name needs no removal; it went away with its descriptor.
        if (!temporary.isEmpty())
            ::unlink(nativePath(temporary).constData());
        return failWith(failure);
    }
    // Without this a power cut could bring back the old folder entry. A failure here comes after
    // the rename: path already has the new content, and false says only that it may not last.
    if (const int code = syncFolder(dir))
        return failWith(writeFailureText(path, code));
    return true;
}

bool replaceFileAtomically(const QString &path, const QByteArray &bytes, QString *error, unsigned permissions)
{
    // Capturing bytes by reference is enough, since the callback runs before this call returns.
    return replaceFileAtomically(
        path, [&bytes](CheckedFile &file) { return file.write(bytes); }, error, permissions);
}

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    CheckedFile file;
    // The chain stops at the first failure, so errorString gives the first cause. The bytes go
    // directly into path, which a failure can leave incomplete.
    const bool ok =
        file.open(path, CheckedFile::Mode::Truncate) && file.write(bytes) && file.sync() && file.close();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

bool syncPath(const QString &path, QString *error)
{
    // A read-only descriptor is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    int code = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fsync(fd) != 0 && !(errno == EINVAL && QFileInfo(path).isDir()))
            code = errno;
        ::close(fd);
    }
    if (code && error)
        *error = writeFailureText(path, code);
    return code == 0;
}
