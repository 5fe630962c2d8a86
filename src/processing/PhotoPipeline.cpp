#include "processing/PhotoPipeline.h"

#include "annotation/Annotation.h"
#include "photo/CaptureDate.h"
#include "photo/NativePath.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "photo/PhotoSaving.h"
#include "processing/BatchState.h"
#include "processing/PhotoContext.h"
#include "processing/PhotoDestination.h"
#include "processing/PhotoPositioning.h"
#include "processing/TableExifTags.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

PhotoContext startPhoto(const QString &listedPath)
{
    PhotoContext photo;
    photo.listedPath = listedPath;
    photo.fileName = QFileInfo(listedPath).fileName();
    photo.workPath = QFileInfo(listedPath).absoluteFilePath();
    photo.finalPath = photo.workPath;
    return photo;
}

// Always from the listed path, the untouched source. Returns whether the
// capture date-time was found.
bool takeMetadataSnapshot(PhotoContext &photo, PhotoMetadata &metadata, QStringList &lines)
{
    lines << QStringLiteral("Intentando leer EXIF desde (nativo original): ") +
                 QString::fromStdString(qPathToNativeStdString(photo.listedPath));
    QString error;
    if (!metadata.readFrom(photo.listedPath, &error)) {
        lines << QStringLiteral("Error leyendo metadata original para ") + photo.fileName +
                     QStringLiteral(": ") + error;
        return false;
    }
    return readCaptureDateTime(photo.listedPath, photo.captureDateTime);
}

void useCurrentDateTime(PhotoContext &photo, QStringList &lines)
{
    photo.captureDateTime = QDateTime::currentDateTime();
    lines << QStringLiteral("Fecha de captura no encontrada en metadata para ") + photo.fileName +
                 QStringLiteral(". Usando fecha/hora actual.");
}

void generateExifFromTable(const PhotoContext &photo, PhotoMetadata &metadata, QStringList &lines)
{
    lines << QStringLiteral("Generando nuevos metadatos EXIF desde datos TXT para ") +
                 QFileInfo(photo.finalPath).fileName();
    metadata.clear();
    QString error;
    if (!metadata.setExifTags(generateExifTags(photo.position, photo.captureDateTime), &error))
        lines << QStringLiteral("Error escribiendo metadatos en ") + QFileInfo(photo.finalPath).fileName() +
                     QStringLiteral(": ") + error;
}

} // namespace

bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines)
{
    const ProcessingOptions &options = batch.options;
    PhotoContext photo = startPhoto(listedPath);
    const QString rel = relativePhotoFolder(batch.folder, listedPath);

    if (options.useOutputDir) {
        if (!copyToOutputTree(options.outputDir, rel, photo, lines))
            return false;
    } else if (options.makeBackup) {
        backUpOriginal(batch.folder, rel, photo, lines);
    }

    PhotoMetadata metadata;
    if (!takeMetadataSnapshot(photo, metadata, lines))
        useCurrentDateTime(photo, lines);

    if (options.useExif)
        positionFromExif(photo, lines);
    else if (!positionFromTable(batch.txtData, photo, lines))
        return false;

    photo.utmName = utmNameOf(photo.position);
    photo.finalPath = photo.workPath;
    if (options.renamePhotos) {
        // A movie or any other file that is no image keeps its name: renaming
        // it after a position and then abandoning it would only hide it.
        if (!isSupportedPhotoFile(photo.workPath) || !QImageReader(photo.workPath).canRead()) {
            lines << QStringLiteral("Error al abrir la imagen: ") + photo.workPath;
            return false;
        }
        const QString baseName = options.usePrefix ? options.prefix + photo.utmName : photo.utmName;
        if (!renameWorkingFile(photo, baseName, lines))
            return false;
    }

    const QImage image = annotateImage(batch, photo, lines);
    if (image.isNull())
        return false;

    if (!options.useExif && options.embedTxtInExif)
        generateExifFromTable(photo, metadata, lines);
    metadata.setUprightOrientation();
    savePhoto(image, photo.finalPath, metadata, options.jpegQuality, lines);
    return true;
}
