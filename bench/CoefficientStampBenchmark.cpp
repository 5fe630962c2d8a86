// Times stamping JPEG files without recompressing them, splicing their coded
// data and coding every block anew, against the codec's floor (decoding and
// re-encoding the photo with libjpeg-turbo at quality 90), on this thread.
// The stamps cover what a batch's text blocks, logo and compass rose cover.
//
//   bench_coefficient_stamp [--rounds 9] [--only floor|splice|recode] photo.jpg...
//
// --only times one side alone, for a profiler.
#include "photo/jpeg/JpegCoefficientStamping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Reads each photo into memory once, takes the image size from its block grid, and lets batchBoxes
// turn that size into the rectangles to stamp. medianMs then runs each side over the same bytes:
// floorPass decodes and re-encodes them, while the other two sides call stampJpegCoefficients with
// the same boxes and painter and differ in the writing mode alone. A row prints the medians next
// to their ratios to the floor. medianMs needs at least one round, which main ensures by raising
// --rounds to 1.
double medianMs(int rounds, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 9 rounds this is index 4, the fifth smallest time, so one slow round does not move the
    // result. An even count takes the upper of the two middle times.
    return times[times.size() / 2];
}

// Where a batch's elements land on a photo of size, as fractions of it.
QList<QRect> batchBoxes(QSize size)
{
    // Casting to int rounds down, which keeps a box that ends at fraction 1 inside the photo. On
    // 4032 x 3024 the second box below starts at 2435, 2225 and measures 1596 x 798, so it ends at
    // 4031 and 3023.
    const auto box = [&](double x, double y, double w, double h) {
        return QRect(int(x * size.width()), int(y * size.height()), int(w * size.width()),
                     int(h * size.height()));
    };
    return {box(0, 0, 0.204, 0.139), box(0.604, 0.736, 0.396, 0.264), box(0, 0.816, 0.14, 0.181)};
}

// Decodes the JPEG to full pixels and codes them again with 4:2:0 chroma, whatever sampling the
// source used. Each step runs only if the ones before it succeeded, and a failure still passes
// through the cleanup at the end.
bool floorPass(const QByteArray &jpeg)
{
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    int width = 0;
    int height = 0;
    int sampling = 0;
    int space = 0;
    bool ok = decoder && encoder &&
              tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                  (unsigned long)jpeg.size(), &width, &height, &sampling, &space) == 0;
    // BGRX takes four bytes a pixel, so 4032 x 3024 needs 48,771,072 bytes. The casts come before
    // the multiplication so that it is not done in int.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    ok = ok && tjDecompress2(decoder, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                             (unsigned long)jpeg.size(), pixels.data(), width, 0, height, TJPF_BGRX, 0) == 0;
    // Starting from a null buffer makes tjCompress2 allocate the output itself, which is why it
    // has to be released with tjFree.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    ok = ok && tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_BGRX, &out, &outSize, TJSAMP_420,
                           90, 0) == 0;
    tjFree(out);
    tjDestroy(decoder);
    tjDestroy(encoder);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Painting needs fonts and raster images only, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this line, since the constructor is what loads
    // the platform plugin.
    QGuiApplication app(argc, argv);
    int rounds = 9;
    QString only;
    QStringList paths;
    const QStringList arguments = app.arguments().mid(1);
    // An option that comes last, without a value, falls through and is taken as a photo path. A
    // --rounds value that is not a number reads as 0 and is raised to 1.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = std::max(1, arguments.at(++i).toInt());
        else if (arguments.at(i) == QLatin1String("--only") && i + 1 < arguments.size())
            only = arguments.at(++i);
        else
            paths << arguments.at(i);
    }
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: bench_coefficient_stamp [--rounds 9] [--only floor|splice|recode] photo.jpg...\n");
        return 2;
    }
    std::printf("%-28s %9s %9s %9s %12s %12s\n", "photo", "floor ms", "splice ms", "recode ms",
                "splice/floor", "recode/floor");
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray jpeg = file.readAll();
        JpegBlockGrid grid;
        QString reason;
        // Stamped is also the status of a grid that was read successfully. Any other status ends
        // the whole run, so the photos after this one are not measured.
        if (readJpegBlockGrid(jpeg, &grid, &reason) != CoefficientStampStatus::Stamped) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
            return 1;
        }
        const QList<QRect> boxes = batchBoxes(grid.imageSize);
        const StampPainter paint = [&](QImage &pixels, const QPoint &origin) {
            QPainter painter(&pixels);
            // The boxes are in photo coordinates while the image passed in starts at origin. With
            // origin at 2432, 2224, the photo point 2435, 2225 lands on pixel 3, 1.
            painter.translate(-origin);
            for (const QRect &box : boxes) {
                painter.fillRect(box.adjusted(8, 8, -8, -8), QColor(20, 20, 20, 150));
                painter.setPen(QPen(Qt::white, 6));
                painter.drawLine(box.topLeft(), box.bottomRight());
            }
        };
        bool spliced = false;
        const auto stamp = [&](CoefficientWriting writing) {
            const CoefficientStamp result = stampJpegCoefficients(jpeg, boxes, paint, writing);
            spliced = result.spliced;
            if (result.status != CoefficientStampStatus::Stamped)
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(result.reason));
        };
        const auto side = [&](const char *name, const std::function<void()> &run) {
            // A side left out by --only is not run at all and counts as 0.0 ms.
            return only.isEmpty() || only == QLatin1String(name) ? medianMs(rounds, run) : 0.0;
        };
        const double floorMs = side("floor", [&] { floorPass(jpeg); });
        const double spliceMs = side("splice", [&] { stamp(CoefficientWriting::Splice); });
        // Copied before the recode side runs, because each call of stamp overwrites spliced.
        const bool wasSpliced = spliced;
        const double recodeMs = side("recode", [&] { stamp(CoefficientWriting::Recode); });
        std::printf("%-28s %9.1f %9.1f %9.1f %12.3f %12.3f%s\n", qPrintable(QFileInfo(path).fileName()),
                    floorMs, spliceMs, recodeMs, spliceMs / floorMs, recodeMs / floorMs,
                    wasSpliced ? "" : "  (not spliced)");
    }
    return 0;
}
