// Times the photo annex of a 200-photo batch and gives its size, for each
// layout at 150 dpi and for two a page at 300 dpi, on the cores it is given
// (--cores N, 2 by default: a small machine).
//
//     bench_annex [--cores N] [--photos N] [--keep DIR]
//
// The photos are 4000 × 3000 JPEGs at quality 90 with the grain of a real
// camera's (4 to 6 MB each, as a field photo), written once into a
// temporary folder; eight distinct pictures, each copied 25 times.

#include "annex/AnnexPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sched.h>

#include <cmath>
#include <cstdio>

namespace {

// Smooth shapes of a landscape under a camera's grain.
QImage fieldPicture(int seed, QSize size)
{
    // The generator is seeded from the picture's number alone, so picture 3 gets the same grain in
    // each run and the timings of two runs compare the same data.
    QRandomGenerator random(quint32(seed) * 7919u + 17u);
    QImage image(size, QImage::Format_RGB32);
    // The frequencies grow with the seed, which makes the eight pictures differ in their shapes
    // too: fx goes from 0.002 for seed 0 to 0.009 for seed 7.
    const double fx = 0.002 + 0.001 * seed, fy = 0.003 + 0.0007 * seed;
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double shape =
                std::sin(x * fx + std::sin(y * fy) * 3.0) + std::cos(y * fy * 1.7 + x * 0.0011);
            const double detail = std::sin(x * 0.05 + y * 0.031) * std::sin(y * 0.043 - x * 0.02);
            // bounded(33) gives 0 to 32, so the grain runs from -16 to 16. One value serves the
            // three channels, which varies the brightness and leaves the hue nearly alone.
            const int grain = int(random.bounded(33)) - 16;
            // The sums can leave the range of a byte: with shape at -2, detail at -1 and grain at
            // -16, red would be 90 - 90 - 25 - 16 = -41 and is held at 0.
            const auto clamp = [](double v) { return qBound(0, int(v), 255); };
            line[x] = qRgb(clamp(90 + 45 * shape + 25 * detail + grain),
                           clamp(110 + 35 * shape - 20 * detail + grain), clamp(70 + 30 * shape + grain));
        }
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QGuiApplication is built, which picks its platform plugin then; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int cores = 2;
    int photos = 200;
    QString keep;
    const QStringList args = app.arguments();
    // Arguments are read in pairs of name and value. A last name without a value is left out, and
    // a pair with an unknown name is passed over without a message.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--cores"))
            cores = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--photos"))
            photos = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    // Zero, a negative number or a word that is not a number (toInt gives 0) leaves both the
    // processor mask and the thread pool as they are.
    if (cores > 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < cores; ++c)
            CPU_SET(c, &set);
        // Restricts this thread to processors 0 to cores - 1. Threads started later inherit the
        // mask, so this has to come before any work that fills the pool.
        sched_setaffinity(0, sizeof(set), &set);
        QThreadPool::globalInstance()->setMaxThreadCount(cores);
    }

    // The temporary folder is deleted when main returns, so dir must live as long as the photos
    // are used. A folder given with --keep is outside it and stays.
    QTemporaryDir dir;
    const QString folder = keep.isEmpty() ? dir.path() : keep;
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    QStringList distinct;
    for (int i = 0; i < 8; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("base_%1.jpg").arg(i));
        // An existing picture is not drawn again, so a second run with the same --keep folder goes
        // nearly straight to the timings.
        if (!QFile::exists(path) && !fieldPicture(i, QSize(4000, 3000)).save(path, "JPEG", 90)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        distinct << path;
    }
    AnnexContents contents;
    for (int i = 0; i < photos; ++i) {
        const QString path =
            QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0')));
        if (!QFile::exists(path))
            QFile::copy(distinct[i % distinct.size()], path);
        AnnexEntry entry;
        entry.path = path;
        entry.fileName = QFileInfo(path).fileName();
        entry.originalName = entry.fileName;
        // Captures are 97 seconds apart: the last of 200 photos falls 199 × 97 = 19303 s after
        // 08:00, at 13:21:43 of the same day.
        entry.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(i * 97);
        entry.hasPosition = true;
        JournalPosition &p = entry.position;
        p.zone = 19;
        p.band = QLatin1Char('H');
        // The points form a grid filled 20 to a column. Photo i = 25 is at row 5 of column 1:
        // latitude -33.448, longitude -70.6695, easting 344046, northing 6297220. The steps in
        // degrees and in metres are about the same distance here, so both kinds of coordinates
        // tell the same story.
        p.latitude = -33.45 + 0.0004 * (i % 20);
        p.longitude = -70.67 + 0.0005 * (i / 20);
        p.easting = 344000 + 46.0 * (i / 20);
        p.northing = 6297000 + 44.0 * (i % 20);
        p.hasAltitude = true;
        p.altitude = 500 + i % 37;
        p.hasDirection = true;
        p.direction = (i * 37) % 360;
        entry.note = QStringLiteral("Punto de muestreo %1, vista general del sector").arg(i + 1);
        contents.photos << entry;
    }
    // Only the distinct pictures are added up, and the sum is divided by their number below; the
    // copies would not change the average as long as each is used equally often.
    qint64 photoBytes = 0;
    for (const QString &path : distinct)
        photoBytes += QFileInfo(path).size();
    std::printf("%d photos of 4000x3000 (%.1f MB each on average), made in %.1f s; %d cores\n", photos,
                photoBytes / double(distinct.size()) / 1e6, timer.elapsed() / 1000.0, cores);
    std::printf("%-22s %10s %10s %8s\n", "layout", "seconds", "MB", "pages");

    struct Case
    {
        int perPage;
        int dpi;
        bool landscape;
    };
    for (const Case c : {Case{1, 150, false}, Case{2, 150, false}, Case{4, 150, false}, Case{6, 150, false},
                         Case{2, 150, true}, Case{2, 300, false}, Case{1, 300, false}}) {
        AnnexOptions options;
        options.photosPerPage = c.perPage;
        options.dpi = c.dpi;
        options.landscape = c.landscape;
        // Each case writes to this same name, so the size of the PDF is read before the next case
        // starts. With --keep the file left behind is that of the last case.
        const QString pdf = QDir(folder).filePath(QStringLiteral("anexo.pdf"));
        // Restarted here so that the seconds cover writeAnnexPdf and nothing of the preparation or
        // of the row printed before.
        timer.restart();
        const AnnexWriteResult result = writeAnnexPdf(contents, options, pdf);
        const double seconds = timer.elapsed() / 1000.0;
        if (!result.written) {
            std::fprintf(stderr, "not written: %s\n", qPrintable(result.error));
            return 1;
        }
        const QString label = QStringLiteral("%1 a page, %2 dpi%3")
                                  .arg(c.perPage)
                                  .arg(c.dpi)
                                  .arg(c.landscape ? QStringLiteral(", apaisado") : QString());
        std::printf("%-22s %10.2f %10.1f %8d\n", qPrintable(label), seconds, QFileInfo(pdf).size() / 1e6,
                    result.pages);
        std::fflush(stdout);
    }
    return 0;
}
