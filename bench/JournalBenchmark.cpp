// What the batch journal costs: runs one batch in place with backups and
// renaming over 12 photos of 12 megapixels, then hashes the same files as the
// journal does (the source before, the result after) and prints both times.
#include "journal/JournaledBatch.h"
#include "photo/FileDigest.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Fills a temporary folder with generated photos and a table of their coordinates, runs one
// journaled batch over it, and then times the digests of the files found there afterwards. One
// timer serves both phases and is restarted between them. The share printed at the end compares
// hashing with a batch time that already includes the journal's work.
constexpr int kPhotos = 12;

// Paints 400 rectangles of random place and colour, clipped where they cross the right or bottom
// edge. The seed decides the whole picture, so each photo differs from the others but is the same
// on every run.
bool writePhoto(const QString &path, int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    for (int i = 0; i < 400; ++i)
        painter.fillRect(int(random.bounded(4000)), int(random.bounded(3000)), 300, 200,
                         QColor::fromRgb(random.generate()));
    // The painter has to let go of the image before it is saved.
    painter.end();
    return image.save(path, "JPEG", 92);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList rows;
    for (int i = 0; i < kPhotos; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        if (!writePhoto(dir.filePath(name), i))
            return 1;
        // For i = 3 the row is p3.jpg;19;H;340030;6300000: name, zone, letter, easting and
        // northing. Each photo stands 10 m east of the one before.
        rows << QStringLiteral("%1;19;H;%2;6300000").arg(name).arg(340000 + i * 10);
    }
    QFile table(dir.filePath(QStringLiteral("tabla.csv")));
    if (!table.open(QIODevice::WriteOnly) || table.write(rows.join('\n').toUtf8() + '\n') < 0)
        return 1;
    // Closing writes out the buffered rows, so the batch finds the complete table on disk.
    table.close();

    ProcessingOptions options;
    options.txtPath = table.fileName();
    options.makeBackup = true;
    options.renamePhotos = true;
    options.drawData = true;
    options.fontColor = Qt::white;
    options.compassArrowColor = Qt::red;
    QElapsedTimer timer;
    timer.start();
    PhotoProcessor processor(options);
    const JournaledRun run = runJournaledBatch(processor, dir.path(), nullptr, [](const QString &) {}, {});
    const double batchMs = timer.nsecsElapsed() / 1e6;

    // Listed only now because the batch renames the photos. The listing does not enter subfolders,
    // so the backups need one of their own.
    const QStringList photos = QDir(dir.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    const QStringList backups =
        QDir(dir.filePath(QStringLiteral("Backup"))).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    timer.restart();
    qint64 bytes = 0;
    for (const QString &name : photos) {
        // The digest itself is dropped, since only the time it takes matters here.
        fileSha256(dir.filePath(name));
        bytes += QFileInfo(dir.filePath(name)).size();
    }
    for (const QString &name : backups) {
        fileSha256(dir.filePath(QStringLiteral("Backup/") + name));
        bytes += QFileInfo(dir.filePath(QStringLiteral("Backup/") + name)).size();
    }
    const double hashMs = timer.nsecsElapsed() / 1e6;
    std::printf("batch of %d photos (journal included): %.0f ms\n", int(photos.size()), batchMs);
    std::printf("hashing what the journal hashes (%.1f MB): %.0f ms (%.1f%% of the batch)\n", bytes / 1e6,
                hashMs, 100.0 * hashMs / batchMs);
    std::printf("report: %s\n", qPrintable(run.reportPath));
    // An empty report path is treated as a failed run and gives exit code 1.
    return run.reportPath.isEmpty() ? 1 : 0;
}
