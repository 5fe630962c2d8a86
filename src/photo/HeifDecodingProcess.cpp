/*
 * Runs the HEIF helper as a child process and brings back its answer. runHeifHelper puts the
 * request in one memory file and spawns the helper with that as standard input and a second one as
 * standard output, then waits with a deadline and reads the second file. A timeout, a death by
 * signal and a nonzero exit code each become a Spanish error text. The order matters: the output
 * is read only after the child has exited with code 0.
 */
#include "photo/HeifDecodingProcess.h"

#include "photo/AddressSpaceLimit.h"
#include "photo/HeifDecodeReply.h"

#include "photo/ProgramModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A descriptor closed when it goes.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps one reused for
    // something else.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

bool readAll(int fd, QByteArray *bytes)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    bytes->resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (done < bytes->size()) {
        // Reads at explicit offsets, because the child wrote through a duplicate of this
        // descriptor and left the shared file position at the end; a plain read would find
        // nothing.
        const ssize_t n = ::pread(fd, bytes->data() + done, size_t(bytes->size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before the expected size also counts as failure.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Waits for pid for at most timeoutMs; false when it is still running then.
bool waitFor(pid_t pid, int timeoutMs, int *status)
{
    // A pidfd becomes readable when the process ends, so poll can wait for it with a timeout,
    // which waitpid does not offer.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd poller
        {
            pidfd, POLLIN, 0
        };
        int ready = 0;
        QElapsedTimer timer;
        timer.start();
        do {
            // After an interrupt only the time left is waited: of 60000 ms, interrupted at 15000,
            // the next poll gets 45000.
            ready = ::poll(&poller, 1, int(std::max<qint64>(0, timeoutMs - timer.elapsed())));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // The child is still running and not reaped; killing and reaping it is left to the caller.
        if (ready == 0)
            return false;
        return ::waitpid(pid, status, 0) == pid;
    }
    // Kernels before 5.3: a short sleep between looks.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // WNOHANG returns 0 while the child runs, and the loop then sleeps 2 ms.
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        ::usleep(2000);
    }
    return false;
}

// The texts are the ends of sentences that runHeifHelper starts with "el decodificador HEIF ".
QString signalText(int signal)
{
    switch (signal) {
    case SIGABRT:
        return QStringLiteral("abortó (SIGABRT)");
    case SIGSEGV:
        return QStringLiteral("falló al acceder a la memoria (SIGSEGV)");
    case SIGKILL:
        return QStringLiteral("fue detenido (SIGKILL)");
    case SIGBUS:
        return QStringLiteral("falló al acceder a la memoria (SIGBUS)");
    case SIGFPE:
        return QStringLiteral("falló en un cálculo (SIGFPE)");
    default:
        return QStringLiteral("terminó por la señal %1").arg(signal);
    }
}

} // namespace

QString heifHelperFileName()
{
    return QStringLiteral("cartofolio-heif-decode");
}

QString heifHelperPath(QString *error)
{
    const QStringList directories = programModuleDirectories();
    // The first directory holding an executable file of that name wins, so their order matters.
    for (const QString &directory : directories) {
        const QFileInfo helper(QDir(directory).filePath(heifHelperFileName()));
        if (helper.isFile() && helper.isExecutable())
            return helper.absoluteFilePath();
    }
    if (error)
        *error = QStringLiteral("no se encuentra el módulo HEIF de Cartofolio (%1) en %2")
                     .arg(heifHelperFileName(), directories.join(QStringLiteral(", ")));
    return {};
}

bool runHeifHelper(const QString &helper, const QString &mode, const QByteArray &bytes,
                   const HeifChildLimits &limits, QByteArray *reply, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The file and the answer in memory files: neither side waits on a
    // pipe's room, and the answer is read whole once the child has ended.
    const Descriptor input(::memfd_create("cartofolio-heif-entrada", MFD_CLOEXEC));
    // Close-on-exec keeps these descriptors out of the child, which gets only the duplicates made
    // below as its standard input and output.
    const Descriptor output(::memfd_create("cartofolio-heif-salida", MFD_CLOEXEC));
    // The rewind is needed because the child's duplicate shares this file position: without it the
    // helper would start at the end and read an empty file.
    if (input.fd < 0 || output.fd < 0 || !heifreply::writeWhole(input.fd, bytes) ||
        ::lseek(input.fd, 0, SEEK_SET) != 0)
        return fail(QStringLiteral("no se pudo preparar el decodificador HEIF: ") +
                    QString::fromLocal8Bit(std::strerror(errno)));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.fd, STDOUT_FILENO);
    // Whatever the helper or its libraries print to standard error is discarded; only the exit
    // status and the reply count.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // These arrays own the text that argv points to, so they must outlive the spawn call.
    const QByteArray program = QFile::encodeName(helper);
    QByteArray modeArgument = mode.toLatin1();
    // In decimal, as the helper parses it: the default is 4294967296. The helper sets the limit on
    // itself before it reads its input.
    QByteArray memoryArgument = QByteArray::number(limits.memoryBytes);
    char *argv[] = {const_cast<char *>(program.constData()), modeArgument.data(), memoryArgument.data(),
                    nullptr};
    // Few malloc arenas: each would take address space under the limit.
    char arenas[] = "MALLOC_ARENA_MAX=2";
    // The child's environment is built from nothing instead of inherited, so a variable it needs
    // must be added here.
    std::vector<char *> environment{arenas};
    // A sanitizer build hands its settings on, so that the helper reports as
    // the tests ask; the shipped program hands nothing else on.
    std::vector<QByteArray> sanitizerSettings;
    if (!addressSpaceCanBeLimited)
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                sanitizerSettings.push_back(QByteArray(name) + '=' + qgetenv(name));
    // Only pointers are stored, so sanitizerSettings must stay alive and unchanged until the
    // spawn.
    for (QByteArray &setting : sanitizerSettings)
        environment.push_back(setting.data());
    environment.push_back(nullptr);
    pid_t pid = 0;
    // Takes program as a path, without searching PATH, and returns the error number itself, hence
    // strerror(spawned) below.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return fail(QStringLiteral("no se pudo iniciar el decodificador HEIF %1: %2")
                        .arg(helper, QString::fromLocal8Bit(std::strerror(spawned))));

    int status = 0;
    // After the kill a blocking waitpid reaps the child, so that no zombie stays behind.
    if (!waitFor(pid, limits.timeoutMs, &status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return fail(QStringLiteral("el decodificador HEIF no terminó en %1 s y se detuvo")
                        .arg(limits.timeoutMs / 1000.0, 0, 'g', 3));
    }
    if (WIFSIGNALED(status))
        return fail(QStringLiteral("el decodificador HEIF ") + signalText(WTERMSIG(status)));
    // The helper exits with 1 when it cannot write its reply, 2 on wrong arguments and 3 when the
    // memory limit cannot be set. A file it cannot decode still exits with 0, with the failure
    // inside the reply.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(QStringLiteral("el decodificador HEIF falló (código %1)").arg(WEXITSTATUS(status)));
    if (!readAll(output.fd, reply))
        return fail(QStringLiteral("no se pudo leer la respuesta del decodificador HEIF"));
    // True means only that a reply came back; the caller still has to parse it for success or
    // failure.
    return true;
}
