/*
 * Gives a file a name that nothing else holds, either by moving an existing file or by writing a
 * new one. A move tries renameat2, then a hard link, then an exclusively created placeholder,
 * going on only when the step before is not supported. New content goes into a nameless file that
 * is linked into the folder once complete; where that is impossible it is written again under a
 * temporary name and moved. Both routes walk the name sequence from 0, pass over taken names and
 * stop at any other error.
 */
#include "photo/NameClaim.h"

#include "photo/CheckedFile.h"
#include "photo/StageTimes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any real folder; only stops an endless search on a file system
// that refuses every new name while claiming it exists.
constexpr int maxNameAttempts = 100000;

// Takes the code as an argument because errno may change while the message is being built; callers
// save it right after the failed call.
void setError(QString *error, const QString &what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + systemErrorText(code);
}

// The file system has neither renameat2 flags nor hard links (some network
// and FUSE file systems): an exclusively created placeholder is the only
// claim left there.
ClaimResult claimThroughPlaceholder(const QByteArray &from, const QByteArray &to, QString *error)
{
    // O_EXCL makes this fail with EEXIST when the name exists, so only one of several competing
    // writers gets past it.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        setError(error, QStringLiteral("No se pudo reservar el nombre"), code);
        return code == EEXIST ? ClaimResult::Taken : ClaimResult::Failed;
    }
    ::close(fd);
    // The rename replaces the empty placeholder; if it fails, the placeholder is removed so that
    // the name is free again.
    if (std::rename(from.constData(), to.constData()) != 0) {
        const int code = errno;
        ::unlink(to.constData());
        setError(error, QStringLiteral("No se pudo renombrar"), code);
        return ClaimResult::Failed;
    }
    return ClaimResult::Claimed;
}

// renameat2 answers EINVAL for a flag the file system lacks and ENOSYS on a kernel without the
// call, so these codes lead to a fallback.
bool isUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

// Owner and User flags both give the owner bits, since the user running this owns the copy.
// ReadOwner, WriteOwner and ReadGroup, for example, give 0400 + 0200 + 0040 = 0640.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const struct
    {
        QFileDevice::Permission permission;
        mode_t bit;
    } bits[] = {{QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
                {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadUser, S_IRUSR},
                {QFileDevice::WriteUser, S_IWUSR},  {QFileDevice::ExeUser, S_IXUSR},
                {QFileDevice::ReadGroup, S_IRGRP},  {QFileDevice::WriteGroup, S_IWGRP},
                {QFileDevice::ExeGroup, S_IXGRP},   {QFileDevice::ReadOther, S_IROTH},
                {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto &entry : bits)
        if (permissions.testFlag(entry.permission))
            mode |= entry.bit;
    return mode;
}

using ContentWriter = std::function<bool(CheckedFile &file)>;

// Synced and its size checked before it gets its name, so that a crash or a
// full disk leaves either no file or the whole one under that name.
bool writeContent(CheckedFile &file, const ContentWriter &write, mode_t mode, QString *error)
{
    // Some file systems (FAT) have no modes to set; the content is what counts.
    bool written = false;
    {
        const StageTimer timer(Stage::Write);
        // The comma discards fchmod's result, so only the writer decides whether the content
        // counts as written.
        written = write(file) && (::fchmod(file.handle(), mode), true);
    }
    if (written) {
        const StageTimer timer(Stage::Sync);
        written = file.sync();
    }
    // With no error recorded on the target, the writer itself gave up, as the copy does when its
    // source cannot be read.
    if (!written && error)
        *error = file.errorString().isEmpty()
                     ? QStringLiteral("No se pudo leer el contenido para ") + file.path()
                     : file.errorString();
    return written;
}

// Gives the nameless file behind fd the first free name. Taken names are
// skipped; any other refusal ends the search.
QString linkNameless(int fd, const QString &dir, const NameSequence &names, const NameAttempt &beforeAttempt,
                     int *failure)
{
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    for (int n = 0; n < maxNameAttempts; ++n) {
        const QString path = QDir(dir).filePath(names(n));
        // ECANCELED marks a stop asked for by the callback, which writeNameless reports
        // differently from a system error.
        if (beforeAttempt && !beforeAttempt(path)) {
            *failure = ECANCELED;
            return {};
        }
        // The /proc entry is a symbolic link to the open file, so AT_SYMLINK_FOLLOW is needed to
        // link the file itself. linkat never replaces a name: with names 0 and 1 taken, it fails
        // twice with EEXIST and name 2 is claimed.
        if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                     AT_SYMLINK_FOLLOW) == 0)
            return path;
        if (errno != EEXIST) {
            *failure = errno;
            return {};
        }
    }
    *failure = EEXIST;
    return {};
}

// Nothing is visible in dir until the content is complete; a kill before the
// link leaves no trace at all. Empty with *unsupported set when the file
// system cannot hold nameless files (or /proc is missing).
QString writeNameless(const QString &dir, const NameSequence &names, const ContentWriter &write, mode_t mode,
                      const NameAttempt &beforeAttempt, bool *unsupported, QString *error)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Besides the usual codes, EISDIR is what a kernel that does not know O_TMPFILE answers
        // when a directory is opened for writing.
        const int code = errno;
        *unsupported = isUnsupported(code) || code == EISDIR;
        setError(error, QStringLiteral("No se pudo crear el archivo en ") + dir, code);
        return {};
    }
    CheckedFile file;
    QString path;
    // The first name only gives the file a path to report in messages; linkNameless picks the real
    // one. When the content cannot be written, unsupported stays false, so no second attempt
    // follows.
    if (file.adopt(fd, QDir(dir).filePath(names(0))) && writeContent(file, write, mode, error)) {
        int failure = 0;
        path = linkNameless(fd, dir, names, beforeAttempt, &failure);
        if (path.isEmpty()) {
            // ENOENT here means /proc is not there to reach the file by.
            *unsupported = failure == ENOENT || isUnsupported(failure) || failure == EPERM;
            if (failure == ECANCELED && error)
                *error = QStringLiteral("no se pudo escribir el registro del proceso");
            else
                setError(error, QStringLiteral("No se pudo dar nombre al archivo en ") + dir, failure);
        }
    }
    file.close();
    ::close(fd);
    return path;
}

// A hidden temporary name the photo listing never shows, renamed once the
// content is complete.
QString writeThroughTemporary(const QString &dir, const NameSequence &names, const ContentWriter &write,
                              mode_t mode, const NameAttempt &beforeAttempt, QString *error)
{
    CheckedFile temporary;
    if (!temporary.openTemporary(dir, QDir(dir).filePath(names(0)))) {
        if (error)
            *error = temporary.errorString();
        return {};
    }
    const QString temporaryPath = temporary.path();
    bool written = writeContent(temporary, write, mode, error);
    // close comes first in the condition so that it also runs after a failed write. Its own
    // failure counts as a failed write, and an earlier error message is kept.
    if (!temporary.close() && written) {
        written = false;
        if (error)
            *error = temporary.errorString();
    }
    QString path;
    if (written)
        path = moveToFirstUnusedName(temporaryPath, dir, names, error, beforeAttempt);
    if (path.isEmpty())
        QFile::remove(temporaryPath);
    return path;
}

QString writeToFirstUnused(const QString &dir, const NameSequence &names, const ContentWriter &write,
                           mode_t mode, const NameAttempt &beforeAttempt, QString *error)
{
    bool unsupported = false;
    const QString path = writeNameless(dir, names, write, mode, beforeAttempt, &unsupported, error);
    // Only an unsupported operation leads to the second route; a full disk or a refusing callback
    // ends here. The second route calls the same writer again, so a writer must be able to start
    // over.
    if (!path.isEmpty() || !unsupported)
        return path;
    return writeThroughTemporary(dir, names, write, mode, beforeAttempt, error);
}

} // namespace

ClaimResult moveToUnusedName(const QString &from, const QString &to, QString *error)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, nativeFrom.constData(), AT_FDCWD, nativeTo.constData(), RENAME_NOREPLACE) == 0)
        return ClaimResult::Claimed;
    const int code = errno;
    if (code == EEXIST) {
        setError(error, QStringLiteral("El nombre ya existe: ") + to, code);
        return ClaimResult::Taken;
    }
    if (isUnsupported(code))
        return linkAndUnlink(from, to, error);
    setError(error, QStringLiteral("No se pudo renombrar ") + from, code);
    return ClaimResult::Failed;
}

ClaimResult linkAndUnlink(const QString &from, const QString &to, QString *error)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    const QByteArray nativeTo = QFile::encodeName(to);
    if (::link(nativeFrom.constData(), nativeTo.constData()) != 0) {
        const int code = errno;
        if (code == EEXIST) {
            setError(error, QStringLiteral("El nombre ya existe: ") + to, code);
            return ClaimResult::Taken;
        }
        // link answers EPERM on file systems without hard links, so here it means trying the
        // placeholder rather than failing.
        if (code == EPERM || isUnsupported(code))
            return claimThroughPlaceholder(nativeFrom, nativeTo, error);
        setError(error, QStringLiteral("No se pudo renombrar ") + from, code);
        return ClaimResult::Failed;
    }
    // For a moment both names hold the whole file. If the old one cannot be removed, the new one
    // is taken back, so that the file does not stay under two names.
    if (::unlink(nativeFrom.constData()) != 0) {
        const int code = errno;
        ::unlink(nativeTo.constData());
        setError(error, QStringLiteral("No se pudo renombrar ") + from, code);
        return ClaimResult::Failed;
    }
    return ClaimResult::Claimed;
}

QString moveToFirstUnusedName(const QString &from, const QString &dir, const NameSequence &names,
                              QString *error, const NameAttempt &beforeAttempt)
{
    for (int n = 0; n < maxNameAttempts; ++n) {
        const QString path = QDir(dir).filePath(names(n));
        if (beforeAttempt && !beforeAttempt(path)) {
            if (error)
                *error = QStringLiteral("no se pudo escribir el registro del proceso");
            return {};
        }
        // A taken name leaves its message in error even when a later name is claimed, so success
        // is judged by the returned path. After the last attempt, that message explains the empty
        // result.
        switch (moveToUnusedName(from, path, error)) {
        case ClaimResult::Claimed:
            return path;
        case ClaimResult::Taken:
            continue;
        case ClaimResult::Failed:
            return {};
        }
    }
    return {};
}

QString copyToFirstUnusedName(const QString &source, const QString &dir, const NameSequence &names,
                              QFileDevice::Permissions extraPermissions, QString *error,
                              const NameAttempt &beforeAttempt)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        if (error)
            *error = input.errorString();
        return {};
    }
    const mode_t mode = modeOf(input.permissions() | extraPermissions);
    // Rewinds first because writeToFirstUnused may run it a second time for the temporary file,
    // when the source has already been read to its end.
    const auto copy = [&input](CheckedFile &target) {
        if (!input.seek(0))
            return false;
        QByteArray chunk;
        // Reads 1 MiB at a time to keep memory use bounded. An empty chunk means either the end or
        // a read error, hence the check of error() after the loop.
        while (!(chunk = input.read(1 << 20)).isEmpty())
            if (!target.write(chunk))
                return false;
        return input.error() == QFileDevice::NoError;
    };
    return writeToFirstUnused(dir, names, copy, mode, beforeAttempt, error);
}

QString writeToFirstUnusedName(const QByteArray &bytes, const QString &dir, const NameSequence &names,
                               QString *error, const NameAttempt &beforeAttempt)
{
    const auto write = [&bytes](CheckedFile &target) { return target.write(bytes); };
    // There is no source file to take permissions from, so the mode is a fixed 0644, set through
    // fchmod and thus unaffected by the umask.
    return writeToFirstUnused(dir, names, write, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, beforeAttempt, error);
}
