#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>

namespace testfaults {

// Writes past limit bytes of any file fail with EFBIG for as long as it
// lives (root too is held to it), as a full disk fails them.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit previous;
    void (*previousHandler)(int);
};

// A real file system of size bytes (tmpfs) mounted on a temporary folder and
// unmounted when it goes. Mounting needs root; mounted() is false, with
// reason() saying why, where it cannot be done.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return isMounted; }
    QString reason() const { return why; }
    QString path() const { return dir.path(); }

    qint64 freeBytes() const;
    // Takes space with a filler file (outside the photos' folder) until about
    // bytes are left; false when that cannot be reached.
    bool fillLeaving(qint64 bytes);

private:
    QTemporaryDir dir;
    bool isMounted = false;
    QString why;
};

} // namespace testfaults
