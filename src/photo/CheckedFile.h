#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The one way the programs write a file. Every write() goes straight to the
// system (nothing is buffered where an error could be lost: Qt's buffered
// devices have dropped a full disk's ENOSPC on small files), every result is
// checked, the final sync too, and the size on disk is compared with the
// size meant. A failure names the file and its cause, in Spanish.

// The cause of a system error, as a user reads it ("no queda espacio en el
// disco").
QString systemErrorText(int code);

// "No se pudo escribir <path>: <cause>".
QString writeFailureText(const QString &path, int code);

class CheckedFile
{
public:
    CheckedFile() = default;
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;
    ~CheckedFile();

    enum class Mode
    {
        Create,   // a new file; an existing one is an error
        Truncate, // created or emptied
        Append,   // created or added to
    };

    bool open(const QString &path, Mode mode, unsigned permissions = 0644);
    // A new file in dir without a name (O_TMPFILE), or where the file system
    // cannot hold one, under a hidden temporary name (checkedTemporaryPrefix,
    // six random characters, checkedTemporarySuffix). Errors name shownPath,
    // the file the content is meant for.
    bool openTemporary(const QString &dir, const QString &shownPath, unsigned permissions = 0600);
    // Gives a nameless temporary its hidden temporary name (path() then has
    // it), so that it can be renamed; a named file is left as it is. A kill
    // before this leaves nothing at all.
    bool nameTemporary();
    bool hasName() const { return namelessDir.isEmpty(); }
    // Takes over a descriptor already open for writing (a nameless file);
    // path is the name errors give it.
    bool adopt(int fd, const QString &path);

    bool isOpen() const { return fd >= 0; }
    int handle() const { return fd; }
    QString path() const { return filePath; }

    // All of size bytes, or false with the cause; a short write goes on
    // until the system says why it cannot.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Cuts off what a failed write left of its data, so that a file of
    // records (the journal) holds none half-written; true when it is gone.
    bool dropPartialWrite();

    // The data on the disk (fdatasync) and the file as long as what was
    // written since open (plus what it held, when appending).
    bool sync();
    // Closes; a close that reports an error (NFS reports write errors there)
    // fails too. Without sync, nothing is known to be on the disk.
    bool close();

    qint64 bytesWritten() const { return written; }
    QString errorString() const { return error; }
    int errorCode() const { return lastError; }

private:
    bool fail(int code);

    int fd = -1;
    bool owned = true;
    QString filePath;
    QString shownPath;
    QString namelessDir;
    qint64 startSize = 0;
    qint64 written = 0;
    qint64 wholeWritten = 0;
    int lastError = 0;
    QString error;
};

// Writes the content into path in one step: the bytes go to a hidden
// temporary name beside it (".cartofolio-XXXXXX.tmp", the name undo and
// reruns know to remove), are synced, checked for size, renamed over path and
// the folder synced. path is then wholly old or wholly new; on failure
// nothing is left behind and error names path and the cause.
bool replaceFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                           unsigned permissions = 0644);

// The same with the content produced by write, which writes through the file
// given (for copies too large to hold in memory). An existing file's
// permissions are kept, or replaced by permissions (without the umask).
enum class ExistingMode
{
    Keep,
    Replace,
};
using CheckedContent = std::function<bool(CheckedFile &file)>;
bool replaceFileAtomically(const QString &path, const CheckedContent &write, QString *error = nullptr,
                           unsigned permissions = 0644, ExistingMode existingMode = ExistingMode::Keep);

// Writes bytes into a new or emptied path and syncs it, checked like the rest
// (for files that are built in a private place and moved afterwards).
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// fsync of a file or folder already written by others (a library); error
// names it and the cause.
bool syncPath(const QString &path, QString *error = nullptr);

// The prefix and suffix of the temporary names above.
QString checkedTemporaryPrefix();
QString checkedTemporarySuffix();
