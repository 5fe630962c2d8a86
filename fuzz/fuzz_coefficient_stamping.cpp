// Stamping a JPEG without recompressing it, on any file: it stamps, declines
// or fails, never crashes; and where it splices the file's own coded data,
// the result decodes exactly as coding every block anew decodes.
#include "FuzzSupport.h"

#include "photo/jpeg/JpegCoefficientStamping.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray jpeg(reinterpret_cast<const char *>(data), qsizetype(size));
    // One area at the first MCU, one further on that may meet the edges.
    const QList<QRect> boxes{QRect(0, 0, 9, 9), QRect(20, 12, 40, 10)};
    const StampPainter paint = [](QImage &pixels, const QPoint &origin) {
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = (origin.x() + y) % 3; x < pixels.width(); x += 3)
                pixels.setPixel(x, y, qRgb(250, 40, 40));
    };
    // The batch's memory budget refuses a frame this large before it is
    // stamped; libjpeg would take its full size to read every block.
    JpegBlockGrid grid;
    QString reason;
    if (readJpegBlockGrid(jpeg, &grid, &reason) == CoefficientStampStatus::Stamped &&
        qint64(grid.imageSize.width()) * grid.imageSize.height() > 4096 * 4096)
        return 0;
    const CoefficientStamp spliced = stampJpegCoefficients(jpeg, boxes, paint, CoefficientWriting::Splice);
    if (!spliced.spliced)
        return 0;
    const CoefficientStamp recoded = stampJpegCoefficients(jpeg, boxes, paint, CoefficientWriting::Recode);
    fuzzCheck(recoded.status == CoefficientStampStatus::Stamped,
              "a file spliced is one libjpeg reads cleanly");
    QImage fast;
    QImage full;
    fuzzCheck(fast.loadFromData(spliced.bytes, "JPEG"), "a spliced result decodes");
    fuzzCheck(full.loadFromData(recoded.bytes, "JPEG") && fast == full,
              "a spliced result decodes as the recoded one");
    return 0;
}
