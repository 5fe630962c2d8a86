#include "preview/PreviewRender.h"

#include "annotation/Annotation.h"
#include "annotation/FontRegistry.h"
#include "geo/TerrainModel.h"
#include "geo/TxtData.h"
#include "photo/CaptureDate.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "processing/ConvertedSources.h"
#include "processing/PhotoContext.h"
#include "processing/PhotoPipeline.h"
#include "processing/PhotoPositioning.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLocale>

#include <algorithm>

namespace {

bool isTiffHeader(const QByteArray &head)
{
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

QImage decodeForPreview(const QString &path, QSize shownSize, QSize &stored)
{
    // libheif decodes only at full size, already upright.
    if (isHeifHeader(readPhotoHeader(path))) {
        const QImage image = loadUprightImage(path);
        stored = image.size();
        const QSize decode = image.isNull() ? stored : previewDecodeSize(stored, false, shownSize);
        return decode == stored ? image
                                : image.scaled(decode, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    stored = reader.size();
    if (stored.isValid()) {
        const bool transposed = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize decode = previewDecodeSize(stored, transposed, shownSize);
        if (decode != stored)
            reader.setScaledSize(decode);
    }
    return reader.read();
}

// The same position the batch takes, through the same function, in every
// mode (EXIF, table, track with its zone, offset and gap); false, with the
// reason, when the batch would leave the photo as it is.
bool positionLikeTheBatch(const ProcessingOptions &options, const PhotoMetadata &metadata,
                          PhotoContext &photo, QString &reason)
{
    TxtDataMap table;
    TrackPositioning track;
    if (options.useTrack) {
        QString error;
        if (!prepareTrackPositioning(options, track, error)) {
            reason = error;
            return false;
        }
    } else if (!options.useExif && !options.txtPath.isEmpty()) {
        table = loadTxtData(options.txtPath, LogCallback());
    }
    QStringList lines;
    if (!positionFromSource(options, table, track, metadata, photo, lines)) {
        if (options.useTrack)
            reason = lines.value(0).startsWith(QLatin1String("Foto fuera del track"))
                         ? QStringLiteral("Foto fuera del track: el proceso la dejará como está.")
                         : QStringLiteral("Sin fecha de captura en EXIF: el proceso no puede situarla en el "
                                          "track.");
        else if (options.useExif)
            reason = QStringLiteral("Sin datos GPS en EXIF: el proceso no tiene posición para esta foto.");
        else
            reason = QStringLiteral("Sin fila en la tabla para esta foto: el proceso la dejará como está.");
        return false;
    }
    // Opened for each render, on the render's own thread: no model is shared
    // between threads, and a render is rare next to a batch's photos. A model
    // that cannot be opened stops the batch, which says why; here the photo
    // simply shows no altitude it does not have.
    if (options.altitudeFromTerrainModel)
        if (const std::unique_ptr<TerrainModel> model = TerrainModel::open(options.terrainModelPath))
            altitudeFromTerrainModel(*model, photo, lines);
    photo.utmName = utmNameOf(photo.facts.position);
    return true;
}

} // namespace

QSize previewDecodeSize(QSize stored, bool transposed, QSize shown)
{
    if (stored.isEmpty() || shown.isEmpty())
        return stored;
    const QSize upright = transposed ? stored.transposed() : stored;
    const double fit =
        std::min(double(shown.width()) / upright.width(), double(shown.height()) / upright.height());
    for (int factor : {8, 4, 2}) {
        if (1.0 / factor >= fit)
            return QSize((stored.width() + factor - 1) / factor, (stored.height() + factor - 1) / factor);
    }
    return stored;
}

PreviewFrame renderPreview(const PreviewRequest &request)
{
    PreviewFrame frame;
    frame.serial = request.serial;
    frame.photoPath = request.photoPath;
    allowLargePhotos();

    QImage image = decodeForPreview(request.photoPath, request.shownSize, frame.decodedFrom);
    if (image.isNull())
        return frame;

    PhotoContext photo;
    photo.listedPath = request.photoPath;
    photo.fileName = QFileInfo(request.photoPath).fileName();
    photo.workPath = photo.finalPath = QFileInfo(request.photoPath).absoluteFilePath();
    PhotoMetadata metadata;
    QString error;
    const bool readable = metadata.readFrom(request.photoPath, &error);
    // An unknown date stays unknown, as in the batch: no date line.
    if (readable)
        readCaptureDateTime(metadata, photo.facts.captureDateTime);

    const ProcessingOptions &options = request.options;
    // Its stamp is already in its pixels: stamping it again would show what
    // the batch no longer does.
    if (readable && metadata.isProcessedByUs() && !options.reprocessProcessed) {
        frame.skipReason = QStringLiteral("Foto ya procesada: el proceso la dejará como está.");
        frame.image = std::move(image);
        return frame;
    }
    if (!positionLikeTheBatch(options, metadata, photo, frame.skipReason)) {
        frame.image = std::move(image);
        return frame;
    }
    // A HEIC is never marked itself: in place, the JPEG a run made from it
    // beside it says it is done. Only the names these options give are
    // looked at, so that a refresh never reads the whole folder.
    if (isHeifHeader(readPhotoHeader(request.photoPath)) && !options.useOutputDir) {
        const QString baseName = options.renamePhotos
                                     ? (options.usePrefix ? options.prefix : QString()) + photo.utmName
                                     : QFileInfo(request.photoPath).completeBaseName();
        if (hasConvertedJpegNamed(request.photoPath, baseName)) {
            frame.skipReason = QStringLiteral("Foto ya procesada: el proceso la dejará como está.");
            frame.image = std::move(image);
            return frame;
        }
    }

    // The run leaves a TIFF of several pages whole rather than write back
    // its first page alone.
    if (isTiffHeader(readPhotoHeader(request.photoPath)) &&
        QImageReader(request.photoPath).imageCount() > 1) {
        frame.skipReason = QStringLiteral("TIFF de varias páginas: el proceso la dejará como está.");
        frame.image = std::move(image);
        return frame;
    }

    QImage logo;
    if (!options.logoPath.isEmpty())
        logo = QImageReader(options.logoPath).read();
    QString fontFamily;
    if (!options.fontPath.isEmpty()) {
        bool registered = false;
        fontFamily = registerFontFamily(options.fontPath, &registered);
    }
    QStringList ignored;
    frame.image =
        annotateImage(std::move(image), annotationOptionsOf(options, fontFamily, logo), photo.facts, ignored);
    return frame;
}

void sortNaturally(QStringList &paths)
{
    // A locale of its own: under the C locale (a service, a bare session)
    // the collator compares code points and ignores the numeric mode.
    QCollator collator(QLocale(QLocale::Spanish, QLocale::Spain));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(paths.begin(), paths.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

QStringList listPreviewPhotos(const QString &folder, bool includeSubdirs, const std::atomic<bool> &cancel)
{
    QStringList paths;
    QDirIterator it(folder, photoNamePatterns(), QDir::Files | QDir::Readable,
                    includeSubdirs ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (!cancel.load() && it.hasNext())
        paths.append(it.next());
    sortNaturally(paths);
    return paths;
}
