// Reads a GPS log of 100,000 fixes split over two GPX files, merges them and
// places 5,000 photos on it; prints the time of each step.
#include "geo/CameraClock.h"
#include "geo/GpxReader.h"
#include "geo/TrackMatching.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Fixes lie one second apart, so the log spans 100,000 s, about 27 h 46 min. The range the photos
// are drawn from is derived from this too.
constexpr int kFixes = 100000;
constexpr int kPhotos = 5000;

// Every other fix into each file, so that the merge has real work to do.
bool writeTrack(const QString &path, int parity, qint64 startMs)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><trkseg>\n";
    // Parity 0 writes fixes 0, 2, 4 and so on, parity 1 writes 1, 3, 5: 50,000 points a file, with
    // interleaved times.
    for (int i = parity; i < kFixes; i += 2) {
        out << "<trkpt lat=\"" << QString::number(40.0 + i * 1e-5, 'f', 7) << "\" lon=\""
            << QString::number(-3.0 + i * 2e-5, 'f', 7) << "\"><ele>" << 600 + i % 100 << "</ele><time>"
            << QDateTime::fromMSecsSinceEpoch(startMs + qint64(i) * 1000, Qt::UTC).toString(Qt::ISODate)
            << "</time></trkpt>\n";
    }
    out << "</trkseg></trk>\n</gpx>\n";
    return out.status() == QTextStream::Ok;
}

double millis(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const qint64 startMs = QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    const QStringList paths{dir.filePath(QStringLiteral("a.gpx")), dir.filePath(QStringLiteral("b.gpx"))};
    if (!writeTrack(paths[0], 0, startMs) || !writeTrack(paths[1], 1, startMs)) {
        std::fprintf(stderr, "cannot write the track\n");
        return 1;
    }

    QElapsedTimer timer;
    // Started after both files are written, so that making the test data does not count as reading
    // time.
    timer.start();
    QList<TrackPoint> points;
    QString error;
    if (!readGpxFiles(paths, points, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double readMs = millis(timer);

    timer.restart();
    const GpsTrack track = makeGpsTrack(points);
    const double sortMs = millis(timer);

    // Camera set to UTC-4, 37 s slow; photos spread over the log and a little beyond.
    QList<ExifCaptureTime> photos;
    // The fixed seed gives the same photos on every run, which keeps timings comparable.
    QRandomGenerator random(13);
    for (int i = 0; i < kPhotos; ++i) {
        ExifCaptureTime photo;
        // The true moment is the start plus -600 to 100,599 s, so about 1.2 % of the photos fall
        // outside the log's time. The camera's error is then applied: a photo taken at 06:00:00
        // UTC gets the wall clock 01:59:23, four hours and 37 s less.
        photo.wallClock = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC)
                              .addSecs(-4 * 3600 - 37 + random.bounded(-600, kFixes + 600))
                              .toUTC();
        photos.append(photo);
    }
    // Undoes the shift above: 01:59:23 plus 37 s is 02:00:00 at UTC-4, which is 06:00:00 UTC.
    const CameraClock clock{QTimeZone(-4 * 3600), 37};

    timer.restart();
    int found = 0;
    for (const ExifCaptureTime &photo : photos)
        found += matchGpsTrack(track, captureTimeUtcMs(photo, clock)).found ? 1 : 0;
    const double matchMs = millis(timer);

    std::printf("fixes %lld in 2 files, photos %d (%d on the track)\n", static_cast<long long>(points.size()),
                kPhotos, found);
    std::printf("read GPX   %9.2f ms\n", readMs);
    std::printf("merge/sort %9.2f ms\n", sortMs);
    // Milliseconds times 1000 over the photo count gives microseconds each: 10 ms in all is 2 us a
    // photo.
    std::printf("match      %9.2f ms (%.2f us a photo)\n", matchMs, matchMs * 1000.0 / kPhotos);
    return 0;
}
