#include "processing/PhotoPipeline.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationBoxes.h"
#include "annotation/AnnotationOptions.h"
#include "photo/CaptureDate.h"
#include "photo/ExifGeneration.h"
#include "photo/FileDigest.h"
#include "photo/HeifDecoding.h"
#include "photo/ImageLoading.h"
#include "photo/NativePath.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "photo/PhotoSaving.h"
#include "photo/StageTimes.h"
#include "processing/AppVersion.h"
#include "processing/BatchState.h"
#include "processing/FramePool.h"
#include "processing/LogoCache.h"
#include "processing/LosslessStamp.h"
#include "processing/MemoryBudget.h"
#include "processing/PhotoContext.h"
#include "processing/PhotoDestination.h"
#include "processing/PhotoPositioning.h"
#include "processing/TableExifTags.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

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

// The output copy, or the backup of a photo worked on in place; a photo whose
// backup was asked for and could not be made stops untouched. A HEIF source
// is never copied nor changed: only its JPEG is written.
bool prepareWorkingFile(const BatchState &batch, const PhotoFile &source, PhotoContext &photo,
                        QStringList &lines)
{
    const ProcessingOptions &options = batch.options;
    const QString rel = relativePhotoFolder(batch.folder, photo.listedPath);
    if (source.heif)
        return prepareKeptSourceFolder(options.useOutputDir ? options.outputDir : QString(), rel, photo,
                                       lines);
    // In an output folder nothing is written until the result is ready.
    if (options.useOutputDir)
        return planOutputPlace(options.outputDir, rel, photo, lines);
    if (options.makeBackup)
        return backUpOriginal(batch.folder, rel, photo, lines);
    return true;
}

// The snapshot of the listed (untouched) source and its capture date-time,
// left invalid when it has none. False when it could not be read.
bool readMetadata(const PhotoFile &source, PhotoContext &photo, PhotoMetadata &metadata, QStringList &lines,
                  QString *failure = nullptr)
{
    lines << QStringLiteral("Intentando leer EXIF desde (nativo original): ") +
                 QString::fromStdString(qPathToNativeStdString(photo.listedPath));
    QString error;
    if (!metadata.readFrom(source, &error)) {
        if (failure)
            *failure = error;
        lines << QStringLiteral("Error leyendo metadata original para ") + photo.fileName +
                     QStringLiteral(": ") + error;
        return false;
    }
    readCaptureDateTime(metadata, photo.facts.captureDateTime);
    return true;
}

// An unknown date is never made up: no date line, no date tags written.
void reportUnknownDate(const PhotoContext &photo, QStringList &lines)
{
    if (!photo.facts.captureDateTime.isValid())
        lines << QStringLiteral("Fecha de captura desconocida para ") + photo.fileName +
                     QStringLiteral(": no se estampa ni se escribe.");
}

// From the photo's own GPS block, its table row or the GPS log; false when it
// has none of them: a photo is never given a position it does not have.
bool positionPhoto(const BatchState &batch, const PhotoMetadata &metadata, PhotoContext &photo,
                   QStringList &lines)
{
    if (!positionFromSource(batch.options, batch.txtData, batch.trackPositioning, metadata, photo, lines))
        return false;
    if (batch.terrainModel)
        altitudeFromTerrainModel(*batch.terrainModel, photo, lines);
    photo.utmName = utmNameOf(photo.facts.position);
    return true;
}

// Once per photo, from the bytes already read, after imageRefusal let it
// through. A movie or any other file that is no image is never renamed:
// renaming it after a position and then abandoning it would only hide it.
QImage decodePhoto(const BatchState &batch, const PhotoFile &source, const PhotoContext &photo,
                   QStringList &lines)
{
    QImage image;
    if (source.heif) {
        // libheif says why: another codec, a damaged file.
        QString error;
        image = decodeHeifImage(source.bytes, &error);
        if (image.isNull())
            lines << QStringLiteral("Error al abrir la imagen: ") + photo.workPath + QStringLiteral(": ") +
                         error;
        return image;
    }
    QString problem;
    if (source.supported || !batch.options.renamePhotos)
        image = loadUprightImage(source, photo.workPath,
                                 batch.frames ? batch.frames->allocator() : FrameAllocator(), &problem);
    if (image.isNull())
        lines << QStringLiteral("Error al abrir la imagen: ") +
                     (batch.options.useOutputDir ? photo.outputPath : photo.workPath) +
                     (problem.isEmpty() ? QString() : QStringLiteral(": ") + problem);
    return image;
}

// The name of the file the photo ends as, without extension: its UTM name
// (with the prefix) when renaming, else the source's own base name.
QString finalBaseName(const ProcessingOptions &options, const PhotoContext &photo)
{
    if (!options.renamePhotos)
        return QFileInfo(photo.listedPath).completeBaseName();
    return options.usePrefix ? options.prefix + photo.utmName : photo.utmName;
}

// A kept source is never renamed: its JPEG takes the name when written.
bool renamePhoto(const ProcessingOptions &options, PhotoContext &photo, QStringList &lines)
{
    if (photo.keptSource)
        return true;
    photo.finalPath = photo.workPath;
    if (!options.renamePhotos)
        return true;
    const QString baseName = finalBaseName(options, photo);
    if (options.useOutputDir)
        return planOutputName(photo, baseName, lines);
    return renameWorkingFile(photo, baseName, lines);
}

// store, noting the digest of what it wrote for the journal: the result is
// not read back to be hashed.
PhotoStore digesting(PhotoContext &photo, const PhotoStore &store)
{
    return [&photo, store](const QByteArray &bytes, QString *error) {
        // Known before the file is written: its intent names the content.
        photo.storingSha256 = digestHex(journalDigest(), bytes);
        const QString path = store(bytes, error);
        if (!path.isEmpty())
            photo.writtenSha256 = photo.storingSha256;
        return path;
    };
}

// The JPEG of a kept source, written under its final name beside it or in
// the output folder. A metadata failure still writes the picture, as for any
// photo.
bool saveKeptSourcePhoto(const ProcessingOptions &options, const QImage &image, const PhotoMetadata &metadata,
                         PhotoContext &photo, QStringList &lines)
{
    const QString baseName = finalBaseName(options, photo);
    const QString intended = QDir(photo.writeFolder).filePath(numberedPhotoName(baseName, 0));
    const bool replaceOlder = options.useOutputDir && !options.renamePhotos;
    if (!savePhoto(image, intended, metadata, options.jpegQuality, lines,
                   digesting(photo, [&](const QByteArray &bytes, QString *error) {
                       return storeKeptSourcePhoto(bytes, baseName, replaceOlder, photo, error);
                   })))
        return false;
    lines << QStringLiteral("JPEG escrito: ") + photo.fileName + QStringLiteral(" a ") +
                 QFileInfo(photo.finalPath).fileName();
    return true;
}

// The compass line goes straight to the log, ahead of the photo's block.
void logAhead(const BatchState &batch, const QStringList &logLines)
{
    if (batch.log && !logLines.isEmpty()) {
        QMutexLocker locker(&batch.logMutex);
        for (const QString &line : logLines)
            batch.log(line);
    }
}

QImage annotate(const BatchState &batch, QImage image, PhotoContext &photo)
{
    QStringList logLines;
    AnnotationOptions annotation = annotationOptionsOf(batch.options, batch.fontFamily, batch.logoImage);
    if (batch.logos)
        annotation.scaledLogo = batch.logos->scaledFor(image.size());
    // Stamps asked for whose boxes lie wholly outside the photo paint
    // nothing in it.
    const QList<QRect> boxes = annotationBoxes(image.size(), annotation, photo.facts);
    photo.stampBoxes = boxes;
    photo.stampFrame = image.size();
    photo.nothingToStamp =
        !boxes.isEmpty() && std::none_of(boxes.begin(), boxes.end(),
                                         [&](const QRect &box) { return box.intersects(image.rect()); });
    const StageTimer timer(Stage::Paint);
    image = annotateImage(std::move(image), annotation, photo.facts, logLines);
    logAhead(batch, logLines);
    return image;
}

// The stamped JPEG when the photo can keep its blocks outside the stamps;
// empty (with the reason logged when it was meant to) for the full path.
// Runs after imageRefusal passed the same bytes, so a partial JPEG never
// reaches it.
QByteArray stampLosslessly(const BatchState &batch, const PhotoFile &source, const PhotoMetadata &metadata,
                           PhotoContext &photo, QStringList &lines)
{
    if (!wantsLosslessStamp(batch.options, source))
        return {};
    QStringList logLines;
    QString reason;
    QByteArray bytes = stampWithoutRecompressing(
        source.bytes, metadata.exifOrientation(),
        annotationOptionsOf(batch.options, batch.fontFamily, batch.logoImage), batch.logos, photo.facts,
        logLines, &reason, &photo.coding, &photo.nothingToStamp, &photo.stampBoxes, &photo.stampFrame);
    if (bytes.isEmpty()) {
        lines << losslessFallbackLine(reason);
        return {};
    }
    logAhead(batch, logLines);
    photo.notRecompressed = true;
    return bytes;
}

// Table mode may replace the source's metadata by tags made from the row; a
// position from the GPS log replaces only the GPS block. The pixels are
// stored upright either way.
void prepareMetadata(const ProcessingOptions &options, const PhotoContext &photo, PhotoMetadata &metadata,
                     QStringList &lines)
{
    if (photo.placedOnTrack) {
        metadata.removeGpsTags();
        QString error;
        if (!metadata.setExifTags(generateGpsTags(photo.trackFix, photo.trackFixTime), &error))
            lines << QStringLiteral("Error escribiendo metadatos en ") + expectedResultName(photo) +
                         QStringLiteral(": ") + error;
    } else if (options.useExif && photo.altitudeFromModel) {
        // The photo's own GPS block stays; only the altitude it lacked is added.
        ExifGpsFix fix;
        fix.altitude = photo.facts.position.altitude;
        fix.hasAltitude = true;
        QList<ExifTagValue> altitudeTags;
        for (const ExifTagValue &tag : generateGpsTags(fix, QDateTime()))
            if (tag.key.startsWith(QLatin1String("Exif.GPSInfo.GPSAltitude")))
                altitudeTags << tag;
        QString error;
        if (!metadata.setExifTags(altitudeTags, &error))
            lines << QStringLiteral("Error escribiendo metadatos en ") + expectedResultName(photo) +
                         QStringLiteral(": ") + error;
    } else if (!options.useExif && options.embedTxtInExif) {
        const QString fileName = expectedResultName(photo);
        lines << QStringLiteral("Generando nuevos metadatos EXIF desde datos TXT para ") + fileName;
        const PhotoMetadata source = metadata;
        metadata.clear();
        // The camera's maker note is no position to replace: it stays.
        metadata.copyMakerNote(source);
        // Blocks kept as they were are still turned by the source's tag.
        if (photo.notRecompressed)
            metadata.copyExifTags(source, {QStringLiteral("Exif.Image.Orientation")});
        // Tags made from the row carry no date when it is unknown; whatever
        // date tags the photo had stay as they were.
        if (!photo.facts.captureDateTime.isValid())
            metadata.copyExifTags(source, {QStringLiteral("Exif.Photo.DateTimeOriginal"),
                                           QStringLiteral("Exif.Photo.DateTimeDigitized"),
                                           QStringLiteral("Exif.Image.DateTime")});
        QString error;
        if (!metadata.setExifTags(generateExifTags(photo.facts.position, photo.facts.captureDateTime),
                                  &error))
            lines << QStringLiteral("Error escribiendo metadatos en ") + fileName + QStringLiteral(": ") +
                         error;
    }
    // Blocks kept as they were keep their frame: the tag still turns it.
    if (!photo.notRecompressed)
        metadata.setUprightOrientation();
    metadata.dropImageLayout();
    metadata.addProcessedMark(cartofolioVersion(), QDateTime::currentDateTime(),
                              photo.keptSource ? photo.fileName : QString());
}

PhotoOutcome outcomeOf(const PhotoContext &photo, PhotoStatus status, const QString &message)
{
    PhotoOutcome outcome;
    outcome.sourcePath = QFileInfo(photo.listedPath).absoluteFilePath();
    outcome.backupPath = photo.backupPath;
    outcome.status = status;
    outcome.message = message;
    outcome.hasPosition = photo.positionSource != PositionSource::None;
    outcome.positionSource = photo.positionSource;
    if (outcome.hasPosition) {
        outcome.position = photo.facts.position;
        outcome.hasLatLon = photo.facts.hasLatLon;
        outcome.latitude = photo.facts.latitude;
        outcome.longitude = photo.facts.longitude;
    }
    outcome.captureDateTime = photo.facts.captureDateTime;
    outcome.createdFolders = photo.createdFolders;
    outcome.replacedOlderFile = photo.replacedOlderFile;
    outcome.keptSource = photo.keptSource;
    outcome.notRecompressed = photo.notRecompressed;
    outcome.coding = photo.coding;
    outcome.nothingToStamp = photo.nothingToStamp;
    if (status == PhotoStatus::Done)
        outcome.writtenSha256 = photo.writtenSha256;
    return outcome;
}

// The photo's last line, or empty when it has none.
// A failure's reason is its last error, not the clean-up after it (the
// original name given back).
QString lastLine(const QStringList &lines)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->startsWith(QLatin1String("Error")))
            return *line;
    return lines.isEmpty() ? QString() : lines.last();
}

// What the photo holds while it runs: its frame (and the turned copy an
// upright decode makes), the encoded result with its metadata, the source.
// Never more than the whole budget, so that a photo that fits runs, alone
// if it must. -1 when the frame alone exceeds the budget.
qint64 memoryNeeded(const MemoryBudget &budget, qint64 frame, bool turned, qint64 fileBytes)
{
    if (frame < 0)
        return 0;
    if (frame > budget.capacity())
        return -1;
    const qint64 need = frame * (turned ? 2 : 1) + frame / 4 + 2 * fileBytes;
    return std::min(need, budget.capacity());
}

qint64 memoryNeeded(const MemoryBudget &budget, const PhotoFile &source)
{
    bool turned = false;
    const qint64 frame = uprightFrameBytes(source, &turned);
    return memoryNeeded(budget, frame, turned, qint64(source.bytes.size()));
}

// A photo stamped through its blocks never holds a frame: its file, the
// coded data without stuffing, the result and its copy with the metadata,
// a few words per MCU, and the areas under the stamps (pixels, blocks and
// libjpeg's rows for them), which stay well under an eighth of the frame.
// Like memoryNeeded, at most the whole budget; -1 when it exceeds the budget
// and so does the frame the full path would need.
qint64 losslessMemoryNeeded(const MemoryBudget &budget, qint64 frame, qint64 fileBytes)
{
    if (frame < 0)
        return 0;
    const qint64 need = 4 * fileBytes + frame / 8 + frame / 4 / 64 * 16;
    if (need > budget.capacity())
        return frame > budget.capacity() ? -1 : budget.capacity();
    return need;
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Sets status to how the photo ended; returns whether it reached saving.
bool runSteps(const BatchState &batch, const PhotoFile &source, PhotoContext &photo, QStringList &lines,
              PhotoStatus &status)
{
    const ProcessingOptions &options = batch.options;
    const auto stop = [&status](PhotoStatus reason) {
        status = reason;
        return false;
    };
    PhotoMetadata metadata;
    // A HEIF file libheif cannot even open is no photo the batch can read.
    QString unreadable;
    if (!readMetadata(source, photo, metadata, lines, &unreadable) && source.heif) {
        lines << QStringLiteral("Error al abrir la imagen: ") + photo.workPath +
                     (unreadable.isEmpty() ? QString() : QStringLiteral(": ") + unreadable);
        return stop(PhotoStatus::NotAnImage);
    }
    // A file that is no image (a movie, an EPS file, random bytes named
    // .jpg) is told so before anything asks it for a position it cannot have.
    const QString refusal = imageRefusal(source, photo.workPath, options.renamePhotos);
    if (!refusal.isEmpty()) {
        lines << refusal;
        return stop(PhotoStatus::NotAnImage);
    }
    // Left byte for byte as it is, and not copied to an output folder.
    if (metadata.isProcessedByUs() && !options.reprocessProcessed) {
        lines << processedPhotoSkipLine(photo.fileName);
        return stop(PhotoStatus::AlreadyProcessed);
    }
    // A HEIF source is never marked: in place, the JPEG made from it beside
    // it says it is done. Also when processed photos are done again: that
    // JPEG, listed too, is the photo done again, and converting the source
    // once more would only add a second JPEG of it.
    if (source.heif && !options.useOutputDir && batch.convertedSources.isConverted(photo.listedPath)) {
        lines << processedPhotoSkipLine(photo.fileName);
        return stop(PhotoStatus::AlreadyProcessed);
    }
    if (!positionPhoto(batch, metadata, photo, lines))
        return stop(PhotoStatus::WithoutPosition);
    reportUnknownDate(photo, lines);

    // Nothing the size of the frame is allocated before the budget grants
    // it. The grant taken before the file was read covers a photo stamped
    // through its blocks; any other path needs its frame too.
    std::optional<MemoryGrant> ownGrant;
    MemoryGrant *grant = photo.memory;
    if (batch.memory && !grant)
        grant = &ownGrant.emplace(batch.memory, 0);
    const auto grantFullPath = [&] {
        if (!batch.memory)
            return true;
        const qint64 need = memoryNeeded(*batch.memory, source);
        if (need < 0) {
            bool turned = false;
            lines << QStringLiteral(
                         "Error: la imagen %1 es demasiado grande para la memoria asignada al proceso "
                         "(necesita %2 MB, el límite es %3 MB).")
                         .arg(photo.fileName, megabytes(uprightFrameBytes(source, &turned)),
                              megabytes(batch.memory->capacity()));
            return false;
        }
        grant->growTo(need);
        return true;
    };
    bool lossless = wantsLosslessStamp(options, source);
    if (lossless && batch.memory) {
        bool turned = false;
        const qint64 need = losslessMemoryNeeded(*batch.memory, uprightFrameBytes(source, &turned),
                                                 qint64(source.bytes.size()));
        lossless = need >= 0;
        if (lossless)
            grant->growTo(need);
    }
    if (!lossless && !grantFullPath())
        return stop(PhotoStatus::Failed);
    // A JPEG stamped through its blocks needs no frame of its own.
    const QByteArray stamped =
        lossless ? stampLosslessly(batch, source, metadata, photo, lines) : QByteArray();
    QImage image;
    if (stamped.isEmpty()) {
        if (lossless && !grantFullPath())
            return stop(PhotoStatus::Failed);
        image = decodePhoto(batch, source, photo, lines);
        if (image.isNull())
            return stop(PhotoStatus::NotAnImage);
    }
    const auto save = [&](const QString &path, const PhotoStore &store) {
        if (photo.nothingToStamp)
            lines << nothingToStampLine();
        if (!photo.notRecompressed)
            return savePhoto(image, path, metadata, options.jpegQuality, lines, digesting(photo, store));
        if (!photo.nothingToStamp)
            lines << losslessStampLine(photo.coding == StampCoding::Recoded);
        return saveEncodedPhoto(stamped, path, metadata, lines, digesting(photo, store));
    };

    if (!prepareWorkingFile(batch, source, photo, lines))
        return stop(PhotoStatus::Failed);
    // Where the output copy's line stood when the copy came first.
    const int copyLineAt = int(lines.size());
    if (!renamePhoto(options, photo, lines)) {
        // The output copy stays, under the name it had.
        if (options.useOutputDir)
            copyUnchangedToOutput(photo, lines, copyLineAt);
        return stop(PhotoStatus::Failed);
    }
    const int renameLineAt = int(lines.size());
    // A grey JPEG stays one channel: its stamps' colours become grey levels.
    const bool grey = isGreyJpeg(source.bytes);
    if (grey)
        lines << greyStampLine();
    if (!photo.notRecompressed) {
        image = annotate(batch, std::move(image), photo);
        if (grey)
            image = image.convertToFormat(QImage::Format_Grayscale8);
    }
    // An HDR viewer would brighten the stamps through the photo's gain map;
    // turned upright with the pixels, the map stays over them.
    const int turn = photo.notRecompressed ? 1 : metadata.exifOrientation();
    if (turn != 1 || (!photo.nothingToStamp && !photo.stampBoxes.isEmpty()))
        metadata.neutraliseGainMaps(photo.stampFrame, photo.stampBoxes, turn, options.jpegQuality);
    prepareMetadata(options, photo, metadata, lines);
    if (photo.keptSource) {
        status = saveKeptSourcePhoto(options, image, metadata, photo, lines) ? PhotoStatus::Done
                                                                             : PhotoStatus::Failed;
        return true;
    }
    if (options.useOutputDir) {
        // The result goes straight to its place: one write and one sync.
        // A renamed photo becomes a JPEG whatever its listed format.
        const QString expected =
            QFileInfo(photo.outputPath).absoluteDir().filePath(expectedResultName(photo));
        const bool saved = save(expected, [&](const QByteArray &bytes, QString *error) {
            return storeInOutput(bytes, photo, lines, renameLineAt, error);
        });
        if (saved) {
            lines.insert(copyLineAt, QStringLiteral("Copiado a la carpeta de salida: ") + photo.outputPath);
        } else {
            // A photo that was not written leaves its copy under the name it
            // had, as the failed save over a renamed copy always did.
            photo.finalPath = photo.workPath;
            copyUnchangedToOutput(photo, lines, copyLineAt);
        }
        status = saved ? PhotoStatus::Done : PhotoStatus::Failed;
        return true;
    }
    const QString finalPath = photo.finalPath;
    if (!save(finalPath, [&finalPath, &photo](const QByteArray &bytes, QString *error) {
            if (!announceIntent(photo, PhotoIntent::Kind::Replacing, finalPath, photo.storingSha256, error))
                return QString();
            return replaceFileContent(finalPath, bytes, error) ? finalPath : QString();
        })) {
        // A photo that was not written keeps the name it had.
        restoreWorkingName(photo, lines);
        status = PhotoStatus::Failed;
        return true;
    }
    status = PhotoStatus::Done;
    return true;
}

} // namespace

std::unique_ptr<MemoryGrant> reservePhotoMemory(const BatchState &batch, const QString &path)
{
    if (!batch.memory)
        return std::make_unique<MemoryGrant>();
    const MemoryBudget &budget = *batch.memory;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::make_unique<MemoryGrant>(batch.memory, 0);
    const qint64 fileBytes = file.size();
    PhotoFile head;
    head.path = path;
    head.opened = true;
    head.bytes = file.read(photoHeaderSize);
    head.supported = isSupportedPhotoHeader(head.bytes);
    head.heif = isHeifHeader(head.bytes);
    // Only a supported file is read whole.
    if (!head.supported)
        return std::make_unique<MemoryGrant>(batch.memory, 0);
    qint64 need = std::min(fileBytes, budget.capacity());
    // The toolkit reads a header's size without the rest of the file; a
    // HEIF file's size is libheif's to tell, from the whole file.
    if (!head.heif && file.seek(0)) {
        QImageReader reader(&file);
        const QSize size = reader.size();
        if (size.isValid()) {
            const qint64 frame = qint64(size.width()) * size.height() * 4;
            const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
            const qint64 lossless =
                wantsLosslessStamp(batch.options, head) ? losslessMemoryNeeded(budget, frame, fileBytes) : -1;
            const qint64 full = memoryNeeded(budget, frame, turned, fileBytes);
            if (lossless >= 0)
                need = std::max(need, lossless);
            else if (full >= 0)
                need = std::max(need, full);
        }
    }
    return std::make_unique<MemoryGrant>(batch.memory, need);
}

bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines,
                   PhotoOutcome &outcome, QString *finalPath)
{
    const std::unique_ptr<MemoryGrant> grant = reservePhotoMemory(batch, listedPath);
    return runPhotoSteps(batch, listedPath, readPhotoFile(listedPath), lines, outcome, finalPath, {},
                         grant.get());
}

bool runPhotoSteps(const BatchState &batch, const QString &listedPath, const PhotoFile &source,
                   QStringList &lines, PhotoOutcome &outcome, QString *finalPath,
                   const PhotoIntentCall &intents, MemoryGrant *memory)
{
    PhotoContext photo = startPhoto(listedPath);
    photo.plannedNumber = batch.plannedNumbers.value(listedPath, 0);
    photo.intents = intents;
    photo.memory = memory;
    PhotoStatus status = PhotoStatus::Failed;
    const bool reachedSaving = runSteps(batch, source, photo, lines, status);
    const bool done = status == PhotoStatus::Done;
    outcome = outcomeOf(photo, status, done ? QString() : lastLine(lines));
    if (done)
        outcome.finalPath = QFileInfo(photo.finalPath).absoluteFilePath();
    if (finalPath)
        *finalPath = photo.finalPath;
    return reachedSaving;
}

QString rewriteRefusal(const PhotoFile &source, const QString &fileName)
{
    if (!isCompleteJpeg(source.bytes))
        return QStringLiteral("Imagen incompleta o dañada, no se modifica: ") + fileName;
    if (tiffPageCount(source) > 1)
        return QStringLiteral("TIFF de varias páginas, no se modifica: ") + fileName;
    return {};
}

QString imageRefusal(const PhotoFile &source, const QString &path, bool renamePhotos)
{
    const QString refusal = rewriteRefusal(source, QFileInfo(path).fileName());
    if (!refusal.isEmpty())
        return refusal;
    // A file that could not be opened fails as such later; a HEIF file is
    // libheif's to judge.
    if (!source.opened || source.heif)
        return {};
    const QString unreadable = QStringLiteral("Error al abrir la imagen: ") + path;
    // A reader's first look says little (two bytes for a JPEG): its header
    // must give a size.
    const auto readable = [](QImageReader &reader) { return reader.canRead() && reader.size().isValid(); };
    // Content of another kind is decoded by the toolkit from its path, and
    // only when the file keeps its name.
    if (!source.supported) {
        QImageReader reader(path);
        return !renamePhotos && readable(reader) ? QString() : unreadable;
    }
    QBuffer buffer;
    buffer.setData(source.bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return unreadable;
    QImageReader reader(&buffer);
    return readable(reader) ? QString() : unreadable;
}

AnnotationOptions annotationOptionsOf(const ProcessingOptions &options, const QString &fontFamily,
                                      const QImage &logo)
{
    AnnotationOptions annotation;
    annotation.drawData = options.drawData;
    annotation.drawTime = options.drawTime;
    annotation.drawGeo = options.drawGeo;
    annotation.drawOrientation = options.drawOrientation;
    annotation.drawAltitude = options.drawAltitude;
    annotation.bgText = options.bgText;
    annotation.dtPosition = options.dtPosition;
    annotation.coordsPosition = options.coordsPosition;
    annotation.orientationPosition = options.orientationPosition;
    annotation.altitudePosition = options.altitudePosition;
    annotation.fontColor = options.fontColor;
    annotation.fontSizeRatio = options.fontSizeRatio;
    annotation.fontFamily = fontFamily;
    annotation.logo = logo;
    annotation.logoRatio = options.logoRatio;
    annotation.logoPosition = options.logoPosition;
    annotation.addCompass = options.addCompass;
    annotation.compassRatio = options.compassRatio;
    annotation.compassPosition = options.compassPosition;
    annotation.compassStyle = options.compassStyle;
    annotation.compassArrowColor = options.compassArrowColor;
    annotation.rotateCompass = options.rotateCompass;
    return annotation;
}
