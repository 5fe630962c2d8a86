// Times one preview refresh of a 12-megapixel photo against decoding that
// photo once at full size, and against the way the preview used to refresh
// (a copy of the photo through a whole one-photo batch, read back).
//
//   bench_preview_refresh [rounds]
//
// Prints the median of each, in milliseconds.

#include "photo/ImageLoading.h"
#include "preview/PreviewOptions.h"
#include "preview/PreviewRender.h"
#include "processing/DefaultOptions.h"
#include "processing/PhotoProcessor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A photo-like 4000 x 3000 image: smooth shading with grain, so that the
// JPEG is about the size a camera writes.
bool writeTwelveMegapixelPhoto(const QString &path)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(24));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain) % 256, ((x + y) / 28 + grain) % 256);
        }
    }
    return image.save(path, "JPEG", 90);
}

double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    allowLargePhotos();

    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    const QString table = dir.filePath(QStringLiteral("tabla.csv"));
    if (!dir.isValid() || !writeTwelveMegapixelPhoto(photo))
        return 1;
    {
        QFile file(table);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("IMG_0001.jpg;19;H;344846.72;6297700.16;127.5;2024-05-01 10:30:00;812.5\n");
    }

    // What a run with the window's defaults would stamp, positions from the table.
    ProcessingOptions options = defaultProcessingOptions();
    options.useExif = false;
    options.txtPath = table;
    options = previewOptions(options);

    PreviewRequest request;
    request.photoPath = photo;
    request.options = options;
    // The preview label of a 1280 x 800 window is about 860 x 690.
    request.shownSize = QSize(860, 690);

    const double decodeFull = medianMs(rounds, [&] { QImageReader(photo).read(); });
    const double decodeScaled = medianMs(rounds, [&] {
        QImageReader reader(photo);
        reader.setScaledSize(QSize(1000, 750));
        reader.read();
    });
    const double refresh = medianMs(rounds, [&] { renderPreview(request); });
    PreviewRequest fullRequest = request;
    fullRequest.shownSize = QSize();
    const double refreshFullSize = medianMs(rounds, [&] { renderPreview(fullRequest); });
    const double oldRefresh = medianMs(rounds, [&] {
        QTemporaryDir work;
        const QString copy = work.filePath(QStringLiteral("IMG_0001.jpg"));
        QFile::copy(photo, copy);
        QFile::copy(table, work.filePath(QStringLiteral("tabla.csv")));
        ProcessingOptions old = options;
        old.txtPath = work.filePath(QStringLiteral("tabla.csv"));
        PhotoProcessor processor(old);
        processor.renamePhotosWithUTM(
            work.path(), [](const QString &) {}, [](int, int) {});
        const QImage shown =
            QImage(copy).scaled(request.shownSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Q_UNUSED(shown);
    });

    const PreviewFrame frame = renderPreview(request);
    QTextStream out(stdout);
    out << "12 MP photo " << QFileInfo(photo).size() / 1024 << " KiB, " << rounds << " rounds, median ms\n";
    out << "full-size decode once:            " << QString::number(decodeFull, 'f', 1) << "\n";
    out << "decode at a quarter only:         " << QString::number(decodeScaled, 'f', 1) << "\n";
    out << "preview refresh (decoded " << frame.image.width() << "x" << frame.image.height()
        << "): " << QString::number(refresh, 'f', 1) << "\n";
    out << "preview render at full size:      " << QString::number(refreshFullSize, 'f', 1) << "\n";
    out << "old refresh (copy + batch + read): " << QString::number(oldRefresh, 'f', 1) << "\n";
    return frame.skipReason.isEmpty() && !frame.image.isNull() ? 0 : 2;
}
