// What decoding a HEIC in the helper process costs against decoding it in
// the program: the three requests a batch makes per photo (metadata, size,
// pixels), for N photos of a given size, each way.
//
//   bench_heif_decoding [COUNT] [WIDTH] [HEIGHT]
#include "photo/HeifDecoding.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Makes one HEIC and keeps its bytes in memory, then times the same three requests on them, first
// in this process and then through the helper, and prints the mean per photo of each way. makeHeic
// saves a generated image as a JPEG and has the external heif-enc tool convert it, returning an
// empty array when that fails, which ends the program. main loads the module before any run, and
// the first run's time is thrown away.
QByteArray makeHeic(int width, int height)
{
    QTemporaryDir dir;
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run. The noise of 0 to 63 in the blue channel
    // keeps the image from being a plain gradient that compresses to almost nothing.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, int(random.bounded(64))));
    const QString jpeg = dir.filePath(QStringLiteral("a.jpg"));
    const QString heic = dir.filePath(QStringLiteral("a.heic"));
    image.save(jpeg, "JPEG", 90);
    // QProcess::execute returns a negative value when the tool cannot be started or crashes, so
    // this test covers a missing heif-enc as well as one that reports an error.
    if (QProcess::execute(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("80"), jpeg,
                                                       QStringLiteral("-o"), heic}) != 0)
        return {};
    // The bytes have to be read here, because the temporary folder and its files are deleted when
    // dir goes out of scope.
    QFile file(heic);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int width = argc > 2 ? QByteArray(argv[2]).toInt() : 4032;
    const int height = argc > 3 ? QByteArray(argv[3]).toInt() : 3024;
    const QByteArray heic = makeHeic(width, height);
    if (heic.isEmpty()) {
        std::fprintf(stderr, "heif-enc (libheif-examples) is needed to make the photo\n");
        return 1;
    }
    QString error;
    if (!loadHeifModule(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Returns the mean time per photo: 20 photos in 3 seconds give 150 ms. A failed decode is
    // reported on stderr but does not stop the loop, so its time still counts in the mean.
    const auto run = [&](bool inHelper) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            HeifMetadataBlocks blocks;
            QString problem;
            if (inHelper) {
                readHeifMetadata(heic, blocks, &problem);
                heifImageSize(heic);
                if (decodeHeifImage(heic, &problem).isNull())
                    std::fprintf(stderr, "%s\n", qPrintable(problem));
            } else {
                readHeifMetadataInProcess(heic, blocks, &problem);
                heifImageSizeInProcess(heic);
                if (decodeHeifImageInProcess(heic, &problem).isNull())
                    std::fprintf(stderr, "%s\n", qPrintable(problem));
            }
        }
        return double(timer.nsecsElapsed()) / 1e6 / count;
    };
    run(false); // warm the caches and the module
    const double here = run(false);
    const double helper = run(true);
    // The extra cost is relative to the time in the program: 200 ms here and 230 ms in the helper
    // print as +30.0 ms and +15%.
    std::printf("%d HEIC %dx%d (%lld bytes): in the program %.1f ms/photo, in the helper %.1f ms/photo "
                "(+%.1f ms, +%.0f%%)\n",
                count, width, height, qlonglong(heic.size()), here, helper, helper - here,
                100.0 * (helper - here) / here);
    return 0;
}
