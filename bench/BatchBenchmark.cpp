// Times the batch against the codec's floor on the same photos: the floor
// decodes and re-encodes each photo with libjpeg-turbo at the batch's quality
// on as many threads, and writes it out. Each side runs as a child process,
// alternately, so that its peak memory is its own and the machine's load
// falls on both alike. The batch runs recompressing (--calidad) and, with
// --sin-recomprimir, also stamping without recompressing (its default).
// With --journal-floor a fourth side runs the floor plus what the batch's
// journal and durability add to any codec: the SHA-256 of each source and
// result, and one data sync per result. With --pillow a side runs the same
// stamping done with Pillow (pillow_batch.py beside this program, on
// /usr/bin/python3 with python3-pil), as a field team's script would. With
// --jpegtran a side copies each photo losslessly with `jpegtran -copy all`
// (libjpeg-turbo-progs), as many at once as there are threads: what a
// lossless full re-code of the same data costs. --fotos DIR times the
// photos of DIR (its *.jpg, copied first; a GPS position is added to a copy
// that has none) instead of made ones. At the end, the time each batch side
// spent per stage (summed over its threads, per round) is printed. --memoria
// MB is handed to the batch sides, whose peak must then stay within it.
//
//   bench_batch [--megapixels 12] [--photos 120] [--rounds 3] [--threads N]
//               [--quality 90] [--content camera|phone] [--sin-recomprimir]
//               [--journal-floor] [--pillow] [--jpegtran] [--fotos DIR] [--memoria MB]
//               [--batch PATH] [--work DIR] [--keep]
#include "photo/Exiv2Compat.h"
#include "photo/FileDigest.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The environment handed to the processes started below, so a variable set with qputenv just
// before a start reaches that child.
extern char **environ;

namespace {

// What the command line chose. The photo-making child fills one of its own with just the three
// fields that makePhotos reads.
struct Settings
{
    double megapixels = 12;
    int photos = 120;
    int rounds = 3;
    // Zero or less stands for the cores this process may use; main replaces it once the arguments
    // are read.
    int threads = 0;
    int quality = 90;
    QString batchPath;
    QString workDir;
    bool keep = false;
    // phone: smoother content with little grain, closer to a phone's photo
    // (under 1.5 bits a pixel) than the camera-like default.
    bool phoneContent = false;
    bool lossless = false;
    bool journalFloor = false;
    bool pillow = false;
    bool jpegtran = false;
    // When empty, the photos are made; otherwise the folder whose photos are copied, and then
    // megapixels and content have no effect and the photo count is taken from the copies.
    QString realPhotos;
    // Zero leaves --memoria out of the batch's command altogether.
    int memoryMb = 0;
};

// Counts the processors in this process's affinity mask and not those of the machine, so a run
// confined to 2 of 16 cores starts 2 threads. The number of the machine is used only if the mask
// can't be read.
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// Sky, ground, a few shapes and fine grain: close enough to a photo for the
// encoder to spend on it what it spends on a real one (about 2-3 bits a pixel).
QImage photoContent(int width, int height, quint32 seed, bool phone)
{
    // Seeding by photo makes the picture independent of which thread draws it and when.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height * 0.55);
    sky.setColorAt(0, QColor::fromHsv(200 + random.bounded(20), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(205, 40, 250));
    painter.fillRect(0, 0, width, int(height * 0.55), sky);
    QLinearGradient ground(0, height * 0.55, 0, height);
    ground.setColorAt(0, QColor::fromHsv(80 + random.bounded(40), 140, 140));
    ground.setColorAt(1, QColor::fromHsv(30, 160, 80));
    // The rectangle is as tall as the whole image and so runs past its bottom edge; the painter
    // clips it, and no row is left unpainted by rounding.
    painter.fillRect(0, int(height * 0.55), width, height, ground);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        // The alpha lies between 120 and 239, so the ellipses mix with what is under them and with
        // one another instead of hiding it.
        painter.setBrush(QColor::fromHsv(random.bounded(360), 60 + random.bounded(160),
                                         60 + random.bounded(180), 120 + random.bounded(120)));
        // For a width of 4000 this gives 100 to 765 pixels. The argument of bounded must be above
        // zero, which holds even for the tiny 116 × 87 picture made when only the logo is wanted.
        const int w = width / 40 + random.bounded(width / 6);
        const int h = height / 40 + random.bounded(height / 6);
        painter.drawEllipse(random.bounded(width), int(height * 0.4) + random.bounded(int(height * 0.6)), w,
                            h);
    }
    // The painter has to let go of the image before its pixels are written directly through
    // scanLine.
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Each row starts a small linear congruential generator of its own, whose state wraps at
        // 32 bits. It costs one multiplication and one addition a pixel, which matters over
        // millions of pixels.
        quint32 state = seed * 2654435761u + quint32(y) * 40503u;
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The high bits are used because the low ones of such a generator repeat after a short
            // cycle. A shift by 30 leaves 0 to 3, so the phone's grain is -2 to 1; a shift by 27
            // leaves 0 to 31, so the camera's is -16 to 15.
            const int grain = phone ? int(state >> 30) - 2 : int(state >> 27) - 16;
            const QRgb p = line[x];
            // qRgb keeps only the low 8 bits of each channel: without the clamp a sky value of 250
            // with grain 15 would become 265 and wrap to 9, a dark speck.
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    return image;
}

// Builds an EXIF value of as many fractions as given: three for degrees, minutes and seconds, one
// for an altitude or a direction.
Exiv2::URationalValue rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values)
{
    Exiv2::URationalValue value;
    for (const auto &v : values)
        value.value_.push_back(v);
    return value;
}

// EXIF with a GPS block and a direction, a thumbnail, IPTC keywords (one key
// repeated) and XMP: what a camera and a cataloguing tool leave in a photo.
bool addMetadata(const QString &path, int index, const QByteArray &thumbnail)
{
    // Exiv2 reports a failed open, read or write by throwing; the handler turns that into false,
    // so that no exception leaves the worker thread that makes the photo.
    try {
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        exif["Exif.Image.Make"] = "Cartofolio";
        exif["Exif.Image.Model"] = "Banco de pruebas";
        exif["Exif.Image.Orientation"] = uint16_t(1);
        // Each field stays valid for any index: photo 125 gets day 1 + 125 % 28 = 14, minute 2 and
        // second 5, that is 2024:05:14 10:02:05.
        const QString date = QStringLiteral("2024:05:%1 10:%2:%3")
                                 .arg(1 + index % 28, 2, 10, QLatin1Char('0'))
                                 .arg(index / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(index % 60, 2, 10, QLatin1Char('0'));
        exif["Exif.Photo.DateTimeOriginal"] = date.toStdString();
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        // Seconds are kept in hundredths and the remainder by 6000 holds them under 60. Photo 125
        // lies at 40° 5' 46.25" N, as 125 × 37 = 4625, and at 3° 2' 6.25" W, as 125 × 53 = 6625
        // leaves 625.
        auto lat = rationals({{40, 1}, {uint32_t(index % 60), 1}, {uint32_t(index * 37 % 6000), 100}});
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&lat);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        auto lon = rationals({{3, 1}, {uint32_t(index / 60 % 60), 1}, {uint32_t(index * 53 % 6000), 100}});
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&lon);
        exif["Exif.GPSInfo.GPSAltitudeRef"] = "0";
        // Tenths of a metre: photo 125 is at 6875 / 10 = 687.5 m.
        auto alt = rationals({{uint32_t(6000 + index * 7), 10}});
        exif["Exif.GPSInfo.GPSAltitude"].setValue(&alt);
        exif["Exif.GPSInfo.GPSImgDirectionRef"] = "T";
        auto direction = rationals({{uint32_t(index * 29 % 360), 1}});
        exif["Exif.GPSInfo.GPSImgDirection"].setValue(&direction);
        // The thumbnail object works on the exif data it is given, so the picture becomes part of
        // it and is written with the rest below.
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                               thumbnail.size());

        Exiv2::IptcData &iptc = image->iptcData();
        for (const char *keyword : {"campo", "muestreo", "parcela", "campo"}) {
            Exiv2::StringValue value(keyword);
            // add appends a further entry for the same key, where assigning through iptc[...] as
            // for the city would replace the keyword before it.
            iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
        }
        iptc["Iptc.Application2.City"] = "Madrid";

        Exiv2::XmpData &xmp = image->xmpData();
        xmp["Xmp.dc.subject"] = "campo";
        xmp["Xmp.xmp.Rating"] = "3";
        xmp["Xmp.dc.creator"] = "Equipo de campo";
        // Up to here only the data in memory has changed; this one call puts EXIF, IPTC and XMP
        // into the file.
        image->writeMetadata();
        return true;
    } catch (const exivcompat::Error &e) {
        std::fprintf(stderr, "metadata: %s\n", e.what());
        return false;
    }
}

// A real photo keeps its metadata; one without a position gets one, so
// that the batch stamps it.
bool addPositionIfMissing(const QString &path, int index)
{
    try {
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        // The latitude alone decides. A photo that has it returns before any write, so its copy
        // keeps the bytes of the source.
        if (exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != exif.end())
            return true;
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        // The same spread of points as in addMetadata, so photos of both kinds are stamped with
        // similar coordinates. Altitude and direction are not added.
        auto lat = rationals({{40, 1}, {uint32_t(index % 60), 1}, {uint32_t(index * 37 % 6000), 100}});
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&lat);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        auto lon = rationals({{3, 1}, {uint32_t(index / 60 % 60), 1}, {uint32_t(index * 53 % 6000), 100}});
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&lon);
        image->writeMetadata();
        return true;
    } catch (const exivcompat::Error &e) {
        std::fprintf(stderr, "metadata: %s\n", e.what());
        return false;
    }
}

// The JPEGs of from copied into folder as foto_NNNN.jpg; their count.
int copyRealPhotos(const QString &from, const QString &folder)
{
    // Sorted by name, so the same folder gives the same numbering each time. The copies all end in
    // .jpg whatever the source's ending, and the children that list *.jpg find them all.
    const QStringList names = QDir(from).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                    QStringLiteral("*.JPG"), QStringLiteral("*.JPEG")},
                                                   QDir::Files, QDir::Name);
    // Done once before the first photo is opened, as Exiv2 asks for its XMP toolkit to be set up
    // ahead of use.
    Exiv2::XmpParser::initialize();
    int count = 0;
    for (const QString &name : names) {
        const QString target =
            QDir(folder).filePath(QStringLiteral("foto_%1.jpg").arg(count, 4, 10, QLatin1Char('0')));
        // The first failure ends the copying with -1. An empty folder gives 0, and the caller
        // takes both as a failure, since there would be nothing to time.
        if (!QFile::copy(QDir(from).filePath(name), target) || !addPositionIfMissing(target, count))
            return -1;
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        ++count;
    }
    return count;
}

// Makes the photos on the threads of the global pool, each numbered from 0, and tells whether all
// of them were written with their metadata.
bool makePhotos(const QString &folder, const Settings &settings)
{
    // Solves width × height for a 4:3 picture: height is the square root of three quarters of the
    // pixels. 12 megapixels give √9,000,000 = 3000 and a width of 4000.
    const int height = int(std::lround(std::sqrt(settings.megapixels * 1e6 * 3 / 4)));
    const int width = height * 4 / 3;
    QList<int> indexes;
    for (int i = 0; i < settings.photos; ++i)
        indexes << i;
    // Written by several threads at once, hence atomic. A failure is noted and the other photos
    // are still made.
    std::atomic<bool> ok{true};
    // Called here, before the threads start, because setting up the XMP toolkit is not meant to
    // happen from several threads at once.
    Exiv2::XmpParser::initialize();
    // Returns only when the last photo is done, which is what lets the function use the local
    // variables by reference.
    QtConcurrent::blockingMap(indexes, [&](int i) {
        const QImage image = photoContent(width, height, quint32(1000 + i), settings.phoneContent);
        const QString path =
            QDir(folder).filePath(QStringLiteral("foto_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        QByteArray thumbnail;
        {
            QBuffer buffer(&thumbnail);
            buffer.open(QIODevice::WriteOnly);
            image.scaled(160, 120).save(&buffer, "JPEG", 80);
        }
        // The pixels go first: saving replaces the whole file and would drop metadata added
        // before. The || also keeps addMetadata from opening a file that could not be saved.
        if (!image.save(path, "JPEG", 92) || !addMetadata(path, i, thumbnail))
            ok = false;
    });
    return ok;
}

// A rounded plate, partly see-through on a transparent ground, so that stamping it takes real
// alpha blending. Drawing its text needs fonts, and so a QGuiApplication.
QImage makeLogo()
{
    QImage logo(400, 200, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 90, 160, 220));
    painter.drawRoundedRect(10, 10, 380, 180, 30, 30);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 60, QFont::Bold));
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("CF"));
    return logo;
}

// What one run of a child cost. ok starts as false, so the early returns of runChild report a
// failure without further ado.
struct RunResult
{
    bool ok = false;
    double seconds = 0;
    // User and system time of the child and what it waited for: on a shared
    // machine far steadier than the time it took.
    double cpuSeconds = 0;
    // Kilobytes, as Linux gives them. For a child with children of its own it is the largest
    // single process among them and not their sum, which matters when reading the jpegtran side.
    long peakKb = 0;
};

// Runs arguments with standard output dropped and standard error into logPath.
RunResult runChild(const QStringList &arguments, const QString &logPath)
{
    // Owns the text that argv points into and must outlive the start of the child. The pointers
    // are taken in a second loop because a growing vector moves its strings, and short ones hold
    // their text inside themselves.
    std::vector<std::string> strings;
    for (const QString &a : arguments)
        strings.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = logPath.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Appending keeps the messages of earlier rounds, as each side writes to the same log in every
    // round.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    RunResult result;
    QElapsedTimer timer;
    // Started before the spawn, so the time includes the start and the end of the process, for
    // each side alike.
    timer.start();
    pid_t pid = 0;
    // The first argument is used as a path as it stands; PATH is not searched, which is why the
    // commands built in main begin with a path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would mix together all those that
    // have ended so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.peakKb = usage.ru_maxrss;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Only a normal end with code 0 counts. A child killed by a signal has no exit code and is
    // shown as -1.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok)
        std::fprintf(stderr, "%s ended with status %d\n", argv[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return result;
}

// The child side of the floor: every photo of in decoded and re-encoded into
// out; with journal, each source and result digested and each result synced.
int runFloor(const QString &in, const QString &out, int threads, int quality, bool journal)
{
    // Constant, so the workers can read names from it together without the list being detached
    // under them.
    const QStringList names = QDir(in).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // The next photo to take, shared by the workers: each fetch_add hands out an index once, so a
    // slow photo holds up only its own thread. With 3 photos and 2 threads the values 3 and 4 are
    // drawn as well and end the two loops.
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // Each thread has its own handles, since a TurboJPEG handle must not be used by two
            // threads at once. They and the pixel buffer are kept from photo to photo, so the
            // floor pays for them once.
            tjhandle decoder = tjInitDecompress();
            tjhandle encoder = tjInitCompress();
            std::vector<unsigned char> pixels;
            for (int i; (i = next.fetch_add(1)) < names.size();) {
                QFile source(QDir(in).filePath(names[i]));
                if (!source.open(QIODevice::ReadOnly)) {
                    ok = false;
                    continue;
                }
                const QByteArray bytes = source.readAll();
                // The digest itself is dropped; what counts is the time it takes. An empty one is
                // taken as a failure.
                if (journal && sha256Hex(bytes).isEmpty())
                    ok = false;
                int width = 0, height = 0, subsampling = 0, colourspace = 0;
                const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
                // The header is read first because the pixel buffer has to be sized before
                // decoding.
                if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling,
                                        &colourspace) != 0) {
                    ok = false;
                    continue;
                }
                // Three bytes a pixel, 36,000,000 for 4000 × 3000. The cast makes the product a
                // size_t from the first factor on, so that a very large photo does not overflow an
                // int.
                pixels.resize(size_t(width) * height * 3);
                // Starting from null and with no flags, tjCompress2 allocates the buffer itself,
                // so each way out from here has to release it with tjFree, which accepts null when
                // decoding failed.
                unsigned char *jpeg = nullptr;
                unsigned long jpegSize = 0;
                if (tjDecompress2(decoder, data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGB,
                                  0) != 0 ||
                    tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegSize,
                                TJSAMP_420, quality, 0) != 0) {
                    ok = false;
                    tjFree(jpeg);
                    continue;
                }
                QFile target(QDir(out).filePath(names[i]));
                if (!target.open(QIODevice::WriteOnly) ||
                    target.write(reinterpret_cast<const char *>(jpeg), qint64(jpegSize)) != qint64(jpegSize))
                    ok = false;
                // The result is digested where it lies, without a copy, so jpeg must not be freed
                // until this is over. flush comes before fdatasync because the bytes may still be
                // in QFile's own buffer, where the system can't sync them.
                if (journal) {
                    if (sha256Hex(QByteArray::fromRawData(reinterpret_cast<const char *>(jpeg),
                                                          qsizetype(jpegSize)))
                            .isEmpty() ||
                        !target.flush() || fdatasync(target.handle()) != 0)
                        ok = false;
                }
                tjFree(jpeg);
            }
            tjDestroy(decoder);
            tjDestroy(encoder);
        });
    }
    // The workers use locals of this function by reference, and ok is final only when all have
    // ended, so the join comes before the return.
    for (std::thread &w : workers)
        w.join();
    return ok ? 0 : 1;
}

// The child side of jpegtran: every photo of in copied losslessly into out
// by `jpegtran -copy all`, threads of them at once.
int runJpegtran(const QString &in, const QString &out, int threads)
{
    const QStringList names = QDir(in).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < names.size();) {
                // argv takes pointers to writable characters, so each argument is a string of its
                // own that lives until the process has been waited for.
                std::string output = QDir(out).filePath(names[i]).toStdString();
                std::string input = QDir(in).filePath(names[i]).toStdString();
                std::string program = "/usr/bin/jpegtran";
                std::string copy = "-copy";
                std::string all = "all";
                std::string outfile = "-outfile";
                char *argv[] = {program.data(), copy.data(),  all.data(), outfile.data(),
                                output.data(),  input.data(), nullptr};
                pid_t pid = 0;
                int status = 0;
                // Each worker waits for its jpegtran before starting another, which limits them to
                // one per thread. Having been waited for, their CPU time also counts in what
                // runChild reads for this child.
                if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
                    waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    ok = false;
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    return ok ? 0 : 1;
}

// Takes a copy, as it has to sort. An even count gives the mean of the two middle values: 1, 2, 3,
// 4 gives 2.5. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Also makes a folder that isn't there yet, as in the first round, since removeRecursively
// succeeds on a missing one.
bool emptyFolder(const QString &path)
{
    QDir dir(path);
    return dir.removeRecursively() && QDir().mkpath(path);
}

} // namespace

// The same program plays the parent and its children. The first argument picks the role; the
// parent then gets or makes the photos, builds one command per side, runs them all in each round
// and prints ratios, stages and peaks.
int main(int argc, char **argv)
{
    // The children: photos made, and the floor run, each in a process of its
    // own, so that this one stays small and the peak a child reports is its own.
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--floor-child") {
        // The order of the arguments is that of the floor command built below: photos, output,
        // threads, quality and, as a seventh word, journal.
        QCoreApplication core(argc, argv);
        const QStringList a = core.arguments();
        return runFloor(a[2], a[3], a[4].toInt(), a[5].toInt(),
                        argc == 7 && a[6] == QLatin1String("journal"));
    }
    if (argc == 5 && std::string(argv[1]) == "--jpegtran-child") {
        QCoreApplication core(argc, argv);
        const QStringList a = core.arguments();
        return runJpegtran(a[2], a[3], a[4].toInt());
    }
    if (argc == 4 && std::string(argv[1]) == "--copy-photos-child") {
        QCoreApplication core(argc, argv);
        const QStringList a = core.arguments();
        const int count = copyRealPhotos(a[2], a[3]);
        if (count <= 0)
            return 1;
        // The parent starts this child with its output dropped and counts the copies itself; the
        // number shows only when the child is run by hand.
        std::printf("%d\n", count);
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "--make-photos-child") {
        // A platform already chosen in the environment is respected; otherwise drawing works
        // without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication gui(argc, argv);
        const QStringList a = gui.arguments();
        Settings made;
        made.megapixels = a[3].toDouble();
        made.photos = a[4].toInt();
        made.phoneContent = a[5] == QLatin1String("phone");
        // The logo goes one level above the photo folder, where the parent expects it and where it
        // isn't listed as one of the photos.
        return makePhotos(a[2], made) && makeLogo().save(QDir(a[2]).filePath(QStringLiteral("../logo.png")))
                   ? 0
                   : 1;
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();

    Settings settings;
    settings.batchPath = QDir(app.applicationDirPath()).filePath(QStringLiteral("cartofolio-batch"));
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Empty after the last argument. A number then reads as 0, so a trailing --rounds ends at
        // the check below with code 2.
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        // Each option with a value steps i past it in the same statement. --content is accepted
        // only with camera or phone; with anything else it falls through to the unknown argument.
        if (a == QLatin1String("--megapixels"))
            settings.megapixels = value.toDouble(), ++i;
        else if (a == QLatin1String("--photos"))
            settings.photos = value.toInt(), ++i;
        else if (a == QLatin1String("--rounds"))
            settings.rounds = value.toInt(), ++i;
        else if (a == QLatin1String("--threads"))
            settings.threads = value.toInt(), ++i;
        else if (a == QLatin1String("--quality"))
            settings.quality = value.toInt(), ++i;
        else if (a == QLatin1String("--batch"))
            settings.batchPath = value, ++i;
        else if (a == QLatin1String("--work"))
            settings.workDir = value, ++i;
        else if (a == QLatin1String("--keep"))
            settings.keep = true;
        else if (a == QLatin1String("--content") && (value == "camera" || value == "phone"))
            settings.phoneContent = value == QLatin1String("phone"), ++i;
        else if (a == QLatin1String("--sin-recomprimir"))
            settings.lossless = true;
        else if (a == QLatin1String("--journal-floor"))
            settings.journalFloor = true;
        else if (a == QLatin1String("--pillow"))
            settings.pillow = true;
        else if (a == QLatin1String("--jpegtran"))
            settings.jpegtran = true;
        else if (a == QLatin1String("--fotos"))
            settings.realPhotos = value, ++i;
        else if (a == QLatin1String("--memoria"))
            settings.memoryMb = value.toInt(), ++i;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (settings.threads <= 0)
        settings.threads = availableCores();
    // Checked before the temporary folder is made, so a wrong number leaves nothing behind.
    if (settings.photos <= 0 || settings.rounds <= 0 || settings.megapixels <= 0)
        return 2;

    QTemporaryDir temporary(settings.workDir.isEmpty()
                                ? QDir::tempPath() + QStringLiteral("/bench_batch-XXXXXX")
                                : settings.workDir + QStringLiteral("/bench_batch-XXXXXX"));
    // With --keep the photos, the last side's results and the logs stay in the folder printed at
    // the start.
    temporary.setAutoRemove(!settings.keep);
    const QString photos = temporary.filePath(QStringLiteral("fotos"));
    // Only a name so far: emptyFolder creates it before each run.
    const QString output = temporary.filePath(QStringLiteral("salida"));
    QDir().mkpath(photos);
    const QString logo = temporary.filePath(QStringLiteral("logo.png"));
    if (!settings.realPhotos.isEmpty()) {
        // The copies are made here, so that the folder given is never changed.
        const QString log = temporary.filePath(QStringLiteral("fotos.log"));
        if (!runChild({app.applicationFilePath(), QStringLiteral("--copy-photos-child"), settings.realPhotos,
                       photos},
                      log)
                 .ok) {
            std::fprintf(stderr, "could not copy the photos of %s\n", qPrintable(settings.realPhotos));
            return 1;
        }
        // The rates per second are worked out from this count, so it must be that of the copies
        // and not the default of --photos.
        settings.photos = int(QDir(photos).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
        qint64 bytes = 0;
        for (const QFileInfo &info : QDir(photos).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
            bytes += info.size();
        std::printf("%d photos of %s (%.1f MB), %d threads, quality %d, %d rounds, in %s\n", settings.photos,
                    qPrintable(settings.realPhotos), bytes / 1e6, settings.threads, settings.quality,
                    settings.rounds, qPrintable(temporary.path()));
        std::fflush(stdout);
        // A made photo's child also draws the logo, beside its folder.
        QDir().mkpath(temporary.filePath(QStringLiteral("logo-only")));
        // Only the logo is wanted here: one photo of 0.01 megapixels is the least work this child
        // can be given, and its own folder keeps it away from the copies that are timed.
        if (!runChild({app.applicationFilePath(), QStringLiteral("--make-photos-child"),
                       temporary.filePath(QStringLiteral("logo-only")), QStringLiteral("0.01"),
                       QStringLiteral("1"), QStringLiteral("camera")},
                      log)
                 .ok)
            return 1;
    } else {
        std::printf("%d %s photos of %.0f MP, %d threads, quality %d, %d rounds, in %s\n", settings.photos,
                    settings.phoneContent ? "phone-like" : "camera-like", settings.megapixels,
                    settings.threads, settings.quality, settings.rounds, qPrintable(temporary.path()));
        std::fflush(stdout);
        if (!runChild({app.applicationFilePath(), QStringLiteral("--make-photos-child"), photos,
                       QString::number(settings.megapixels), QString::number(settings.photos),
                       settings.phoneContent ? QStringLiteral("phone") : QStringLiteral("camera")},
                      temporary.filePath(QStringLiteral("fotos.log")))
                 .ok) {
            std::fprintf(stderr, "could not make the photos\n");
            return 1;
        }
    }

    // Photos, output folder, quality and threads are the same as in the floor's command, so that
    // the two sides do comparable work.
    QStringList batch{settings.batchPath,
                      QStringLiteral("--carpeta"),
                      photos,
                      QStringLiteral("--exif"),
                      QStringLiteral("--salida"),
                      output,
                      QStringLiteral("--logo"),
                      logo,
                      QStringLiteral("--calidad"),
                      QString::number(settings.quality),
                      QStringLiteral("--hilos"),
                      QString::number(settings.threads),
                      QStringLiteral("--silencioso")};
    if (settings.memoryMb > 0)
        batch << QStringLiteral("--memoria") << QString::number(settings.memoryMb);
    const QStringList floor{
        app.applicationFilePath(),         QStringLiteral("--floor-child"),  photos, output,
        QString::number(settings.threads), QString::number(settings.quality)};

    // Without --calidad the batch keeps each JPEG's blocks outside the stamps.
    QStringList lossless = batch;
    const int qualityAt = int(lossless.indexOf(QStringLiteral("--calidad")));
    // Removes two items, the option and the number after it.
    lossless.remove(qualityAt, 2);

    // The sides of a round, in the order of the first; later rounds rotate it
    // so that none always meets a warm cache.
    struct Side
    {
        const char *name;
        QStringList command;
        QString log;
        long peakKb = 0;
    };
    // The order matters: batch must be at 0 and floor at 1, and lossless, if asked for, must be
    // the next one added and so at 2. The pairs below use 0 and 2 as fixed indexes.
    std::vector<Side> sides{{"batch", batch, temporary.filePath(QStringLiteral("lote.log")), 0},
                            {"floor", floor, temporary.filePath(QStringLiteral("suelo.log")), 0}};
    if (settings.lossless)
        sides.push_back({"lossless", lossless, temporary.filePath(QStringLiteral("sin.log")), 0});
    // The added word makes seven arguments, which is how the child knows to digest and sync.
    if (settings.journalFloor)
        sides.push_back({"floor+j", floor + QStringList{QStringLiteral("journal")},
                         temporary.filePath(QStringLiteral("suelo-registro.log")), 0});
    if (settings.jpegtran)
        sides.push_back({"jpegtran",
                         {app.applicationFilePath(), QStringLiteral("--jpegtran-child"), photos, output,
                          QString::number(settings.threads)},
                         temporary.filePath(QStringLiteral("jpegtran.log")),
                         0});
    if (settings.pillow) {
        const QString bin = app.applicationDirPath();
        sides.push_back(
            {"pillow",
             {QStringLiteral("/usr/bin/python3"), QDir(bin).filePath(QStringLiteral("pillow_batch.py")),
              photos, output, QString::number(settings.threads), QString::number(settings.quality), logo,
              QDir(bin).filePath(QStringLiteral("notosans.ttf"))},
             temporary.filePath(QStringLiteral("pillow.log")),
             0});
    }
    // Every batch side (batch, lossless) over every reference side (floor,
    // floor+j, pillow), each time against the same round's.
    struct Pair
    {
        // Positions in sides, which also index the results of a round.
        size_t side;
        size_t reference;
        std::vector<double> ratios;
        std::vector<double> cpuRatios;
    };
    std::vector<Pair> pairs;
    // With --sin-recomprimir and --pillow the sides are batch, floor, lossless, pillow, and the
    // pairs batch/floor, lossless/floor, batch/pillow and lossless/pillow. jpegtran, when present,
    // is a reference as well.
    for (size_t reference = 1; reference < sides.size(); ++reference) {
        const std::string name = sides[reference].name;
        if (name == "lossless")
            continue;
        pairs.push_back({0, reference, {}, {}});
        if (settings.lossless)
            pairs.push_back({2, reference, {}, {}});
    }
    std::printf("%-6s", "round");
    for (const Side &side : sides)
        std::printf(" %10s foto/s %8s MB", side.name, "peak");
    for (const Pair &pair : pairs)
        std::printf(" %s/%s", sides[pair.side].name, sides[pair.reference].name);
    std::printf("\n");
    for (int round = 0; round < settings.rounds; ++round) {
        // Kept by side and not by order of running, so the columns stay put while the order
        // rotates.
        std::vector<RunResult> results(sides.size());
        for (size_t k = 0; k < sides.size(); ++k) {
            // With three sides the first round runs 0, 1, 2, the second 1, 2, 0 and the third 2,
            // 0, 1.
            const size_t s = (k + size_t(round)) % sides.size();
            // Done before the child starts, so that the deleting isn't timed and no side finds the
            // results of another.
            emptyFolder(output);
            // The batch sides say where their time went.
            const bool batchSide = s == 0 || std::string(sides[s].name) == "lossless";
            const QString stages = temporary.filePath(QStringLiteral("etapas-%1.txt").arg(sides[s].name));
            if (batchSide)
                qputenv("CARTOFOLIO_STAGE_TIMES", stages.toLocal8Bit());
            RunResult r = runChild(sides[s].command, sides[s].log);
            // Unset at once, so the sides that follow don't inherit it.
            qunsetenv("CARTOFOLIO_STAGE_TIMES");
            if (!r.ok) {
                std::fprintf(stderr, "%s failed, see %s\n", sides[s].name, qPrintable(sides[s].log));
                // The message points to a log inside the temporary folder, which would otherwise
                // be deleted on return.
                temporary.setAutoRemove(false);
                return 1;
            }
            results[s] = r;
        }
        std::printf("%-6d", round + 1);
        for (size_t s = 0; s < sides.size(); ++s) {
            sides[s].peakKb = std::max(sides[s].peakKb, results[s].peakKb);
            // 120 photos in 8 s show as 15.00 a second; the peak is turned from kilobytes into
            // megabytes.
            std::printf(" %17.2f %11.0f", settings.photos / results[s].seconds, results[s].peakKb / 1024.0);
        }
        for (Pair &pair : pairs) {
            // Below 1 the batch side was the faster: 8 s against 10 s gives 0.800. Comparing
            // within a round keeps a slow spell of the machine from weighing on one side only.
            pair.ratios.push_back(results[pair.side].seconds / results[pair.reference].seconds);
            pair.cpuRatios.push_back(results[pair.side].cpuSeconds / results[pair.reference].cpuSeconds);
            // The width is that of the heading, the two names and the slash between them: 5 + 5 +
            // 1 = 11 for batch/floor.
            std::printf(" %*.3f",
                        int(std::strlen(sides[pair.side].name) + std::strlen(sides[pair.reference].name) + 1),
                        pair.ratios.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (const Pair &pair : pairs)
        std::printf("median ratio (%s time / %s time): %.3f, of CPU time %.3f\n", sides[pair.side].name,
                    sides[pair.reference].name, median(pair.ratios), median(pair.cpuRatios));
    // Per round, summed over threads: thread-seconds.
    for (const Side &side : sides) {
        QFile file(temporary.filePath(QStringLiteral("etapas-%1.txt").arg(side.name)));
        // A side that wrote no stage file is passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> names;
        std::vector<double> sums;
        int lines = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // A line is read as names and numbers in turn: "a 0.5 b 1.2" adds 0.5 to the first sum
            // and 1.2 to the second.
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 2)
                continue;
            ++lines;
            for (int w = 0; w + 1 < words.size(); w += 2) {
                // The first usable line fixes the names and their order. Later lines are added by
                // position, so they must list the same stages in the same order.
                if (lines == 1) {
                    names << words[w];
                    sums.push_back(0);
                }
                // Drops pairs beyond those of the first line, for which there is no sum.
                if (size_t(w / 2) < sums.size())
                    sums[size_t(w / 2)] += words[w + 1].toDouble();
            }
        }
        // Without a usable line there is nothing to show, and the averages below would divide by
        // zero.
        if (lines == 0)
            continue;
        std::printf("stages of %s, thread-seconds a round:", side.name);
        for (size_t n = 0; n < sums.size(); ++n)
            std::printf(" %s %.3f", names[int(n)].constData(), sums[n] / lines);
        std::printf("\n");
    }
    // The highest peak of each side over all rounds, as a single high round is what a memory limit
    // would have to allow for.
    std::printf("peak memory:");
    for (const Side &side : sides)
        std::printf(" %s %.0f MB", side.name, side.peakKb / 1024.0);
    std::printf("\n");
    return 0;
}
