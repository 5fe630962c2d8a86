#include "processing/LosslessStamp.h"

#include "annotation/AnnotationBoxes.h"
#include "annotation/AnnotationOptions.h"
#include "annotation/PhotoFacts.h"
#include "photo/PhotoFile.h"
#include "photo/StageTimes.h"
#include "photo/jpeg/JpegCoefficientStamping.h"
#include "processing/LogoCache.h"
#include "processing/ProcessingOptions.h"

#include <QFileInfo>

bool wantsLosslessStamp(const ProcessingOptions &options, const PhotoFile &source)
{
    if (!options.keepJpegQuality || options.jpegQualityChosen || !source.supported || source.heif)
        return false;
    if (!source.bytes.startsWith("\xff\xd8\xff"))
        return false;
    const QString suffix = QFileInfo(source.path).suffix().toLower();
    return options.renamePhotos || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

QByteArray stampWithoutRecompressing(const QByteArray &source, int orientation, AnnotationOptions options,
                                     LogoCache *logos, const PhotoFacts &facts, QStringList &logLines,
                                     QString *reason, StampCoding *coding, bool *nothingToStamp,
                                     QList<QRect> *storedBoxes, QSize *frameSize)
{
    *nothingToStamp = false;
    JpegBlockGrid grid;
    if (readJpegBlockGrid(source, &grid, reason) != CoefficientStampStatus::Stamped)
        return {};
    if (logos)
        options.scaledLogo = logos->scaledFor(uprightSizeOf(grid.imageSize, orientation));
    const QList<QRect> boxes = storedAnnotationBoxes(grid.imageSize, orientation, options, facts);
    // A photo of a few pixels holds no stamp: its blocks are written back as
    // they were, with its metadata.
    if (!boxes.isEmpty() && mcuAreasFor(boxes, grid).isEmpty()) {
        *nothingToStamp = true;
        *coding = StampCoding::Spliced;
        return source;
    }
    const CoefficientStamp stamp =
        stampJpegCoefficients(source, boxes, [&](QImage &pixels, const QPoint &origin) {
            const StageTimer timer(Stage::Paint);
            const QStringList lines =
                paintAnnotationsInStoredFrame(pixels, origin, grid.imageSize, orientation, options, facts);
            // An element lies in one area only: each line comes once.
            logLines << lines;
        });
    if (stamp.status != CoefficientStampStatus::Stamped) {
        *reason = stamp.reason;
        return {};
    }
    *coding = stamp.spliced ? StampCoding::Spliced : StampCoding::Recoded;
    if (storedBoxes)
        *storedBoxes = boxes;
    if (frameSize)
        *frameSize = grid.imageSize;
    return stamp.bytes;
}

QString losslessStampLine(bool recoded)
{
    if (recoded)
        return QStringLiteral("Estampado sin recomprimir (recodificado con tablas propias): fuera de los "
                              "sellos la foto queda como estaba");
    return QStringLiteral("Estampado sin recomprimir: fuera de los sellos la foto queda como estaba");
}

bool isGreyJpeg(const QByteArray &bytes)
{
    JpegBlockGrid grid;
    QString reason;
    return bytes.startsWith("\xff\xd8") &&
           readJpegBlockGrid(bytes, &grid, &reason) == CoefficientStampStatus::Stamped &&
           grid.components == 1;
}

QString greyStampLine()
{
    return QStringLiteral("Foto en escala de grises: los sellos se estampan en grises");
}

QString nothingToStampLine()
{
    return QStringLiteral(
        "Nada que estampar: la foto es demasiado pequeña para los sellos y queda como estaba");
}

QString losslessFallbackLine(const QString &reason)
{
    return QStringLiteral("No se puede estampar sin recomprimir (%1): se recomprime la foto entera")
        .arg(reason);
}
