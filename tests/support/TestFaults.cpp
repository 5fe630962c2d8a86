/*
 * Makes writes fail on purpose, either through a size limit on the files of the whole process or
 * through a tiny tmpfs that can be filled up. Constructors set the fault up and destructors undo
 * it, so a test keeps the object alive for as long as the fault should last.
 */
#include "TestFaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testfaults {

FileSizeLimit::FileSizeLimit(qint64 limit)
{
    getrlimit(RLIMIT_FSIZE, &previous);
    // Without this the kernel ends the process at the first write past it.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; with the hard one untouched, the destructor may raise it
    // again without privileges.
    struct rlimit lowered = previous;
    lowered.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}

SmallFileSystem::SmallFileSystem(qint64 size)
{
    if (!dir.isValid()) {
        why = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        why = QStringLiteral("cannot mount a tmpfs (%1): needs root and the right to mount")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    isMounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Runs before the member dir removes its folder. MNT_DETACH lets the unmount succeed even
    // while files are still open.
    if (isMounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

qint64 SmallFileSystem::freeBytes() const
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(dir.path()).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SmallFileSystem::fillLeaving(qint64 bytes)
{
    const qint64 free = freeBytes();
    // Also catches the -1 of a failed freeBytes.
    if (free < bytes)
        return false;
    const int fd = ::open(QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("relleno"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    qint64 toTake = free - bytes;
    bool ok = true;
    while (toTake > 0 && ok) {
        // The last write is shorter: 10000 bytes go as 4096, 4096 and 1808.
        const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qint64>(toTake, block.size())));
        ok = n > 0;
        toTake -= n;
    }
    ::close(fd);
    return ok;
}

} // namespace testfaults
