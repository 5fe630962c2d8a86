#include "processing/BatchPlan.h"

#include "geo/TxtData.h"
#include "photo/CaptureDate.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoMetadata.h"
#include "processing/ConvertedSources.h"
#include "processing/PhotoContext.h"
#include "processing/PhotoDestination.h"
#include "processing/PhotoPipeline.h"
#include "processing/PhotoPositioning.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// The names taken in each folder as the simulated run goes on, starting with
// what is on disk.
class NameLedger
{
public:
    QSet<QString> &in(const QString &dir)
    {
        auto it = taken.find(dir);
        if (it == taken.end()) {
            const QStringList names =
                QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            it = taken.insert(dir, QSet<QString>(names.cbegin(), names.cend()));
        }
        return *it;
    }

private:
    QHash<QString, QSet<QString>> taken;
};

QString lastLine(const QStringList &lines)
{
    return lines.isEmpty() ? QString() : lines.last();
}

} // namespace

QString planSourceName(PositionSource source)
{
    switch (source) {
    case PositionSource::Exif:
        return QStringLiteral("EXIF");
    case PositionSource::Table:
        return QStringLiteral("tabla");
    case PositionSource::Track:
        return QStringLiteral("track GPS");
    case PositionSource::None:
        break;
    }
    return QStringLiteral("coordenadas fijas");
}

BatchSummary planSummary(const QList<PhotoPlan> &plans)
{
    BatchSummary summary;
    summary.total = int(plans.size());
    for (const PhotoPlan &plan : plans)
        summary.count(plan.status);
    return summary;
}

namespace {

// What one photo tells by itself: its position and whether it decodes.
// Photos are independent here, so this part runs on the thread pool.
// Without decode, a photo that would not decode still counts as taking its
// name: the run decides names before it decodes anything.
PhotoPlan examinePhoto(const ProcessingOptions &options, const TxtDataMap &table,
                       const TrackPositioning &track, const QString &trackError, ConvertedSources &converted,
                       const QString &path, bool decode, bool *undecodable)
{
    PhotoPlan plan;
    plan.listedPath = path;
    PhotoContext photo;
    photo.listedPath = path;
    photo.fileName = QFileInfo(path).fileName();
    QStringList lines;

    const PhotoFile source = readPhotoFile(path);
    // The same checks, in the same order, as the batch's steps, so that the
    // counts agree: a file that is no image, a partial copy and a multi-page
    // TIFF are told so first and never rewritten.
    const QString refusal = imageRefusal(source, QFileInfo(path).absoluteFilePath(), options.renamePhotos);
    if (!refusal.isEmpty()) {
        plan.status = PhotoStatus::NotAnImage;
        plan.reason = refusal;
        return plan;
    }
    PhotoMetadata metadata;
    QString error;
    metadata.readFrom(source, &error);
    readCaptureDateTime(metadata, photo.facts.captureDateTime);
    plan.captureDateTime = photo.facts.captureDateTime;
    const auto takePosition = [&plan, &photo] {
        plan.placed = true;
        plan.source = photo.positionSource;
        plan.position = photo.facts.position;
        plan.hasLatLon = photo.facts.hasLatLon;
        plan.latitude = photo.facts.latitude;
        plan.longitude = photo.facts.longitude;
        if (photo.facts.captureDateTime.isValid())
            plan.captureDateTime = photo.facts.captureDateTime;
    };
    const bool convertedBeside = source.heif && !options.useOutputDir && converted.isConverted(path);
    if ((metadata.isProcessedByUs() && !options.reprocessProcessed) || convertedBeside) {
        plan.status = PhotoStatus::AlreadyProcessed;
        plan.reason = processedPhotoSkipLine(photo.fileName);
        // Where the batch put it, as it wrote it.
        QStringList ignored;
        if (positionFromExif(metadata, photo, ignored))
            takePosition();
        return plan;
    }
    // A track that could not be read places no photo, and says why.
    if (!trackError.isEmpty() || !positionFromSource(options, table, track, metadata, photo, lines)) {
        plan.status = PhotoStatus::WithoutPosition;
        plan.reason = trackError.isEmpty() ? lastLine(lines) : trackError;
        plan.outsideTrack = trackError.isEmpty() && options.useTrack &&
                            plan.reason.startsWith(QStringLiteral("Foto fuera del track"));
        return plan;
    }
    takePosition();

    // An image it can decode.
    if (!source.supported && options.renamePhotos) {
        plan.status = PhotoStatus::NotAnImage;
        plan.reason = QStringLiteral("Error al abrir la imagen: ") + path;
        return plan;
    }
    if (decode && loadUprightImage(source, path).isNull())
        *undecodable = true;
    plan.keptSource = source.heif;
    plan.status = PhotoStatus::Done;
    return plan;
}

const QString undecodableMark = QStringLiteral("\x01undecodable");

// Names in list order, as a run of one photo at a time would take them,
// except that a name a photo leaves is not handed on: in a run another photo
// could not count on it being left yet.
void nameInListOrder(const ProcessingOptions &options, const QString &folder, QList<PhotoPlan> &plans)
{
    NameLedger ledger;
    for (PhotoPlan &plan : plans) {
        if (plan.status != PhotoStatus::Done)
            continue;
        const QString fileName = QFileInfo(plan.listedPath).fileName();
        // The folder the photo would be worked on in, and its name there.
        QString workDir = QFileInfo(plan.listedPath).absolutePath();
        if (options.useOutputDir)
            workDir = QDir::cleanPath(
                QDir(options.outputDir).filePath(relativePhotoFolder(folder, plan.listedPath)));
        QSet<QString> &names = ledger.in(workDir);

        if (plan.keptSource) {
            // Nothing is copied: only the JPEG takes a name, a free one unless
            // it replaces its own of a last run in an output folder.
            const QString baseName = options.renamePhotos ? (options.usePrefix ? options.prefix : QString()) +
                                                                utmNameOf(plan.position)
                                                          : QFileInfo(plan.listedPath).completeBaseName();
            if (baseName.contains(QLatin1Char('/')) || baseName.contains(QChar(0))) {
                plan.status = PhotoStatus::Failed;
                plan.reason = QStringLiteral("Error guardando la imagen: ") + fileName;
                continue;
            }
            int n = 0;
            if (!options.useOutputDir || options.renamePhotos)
                while (names.contains(numberedPhotoName(baseName, n)))
                    ++n;
            names.insert(numberedPhotoName(baseName, n));
            plan.plannedPath = QDir(workDir).filePath(numberedPhotoName(baseName, n));
            continue;
        }

        // An output copy first takes the photo's own name there.
        if (options.useOutputDir)
            names.insert(fileName);
        QString finalName = fileName;
        if (options.renamePhotos) {
            const QString baseName =
                (options.usePrefix ? options.prefix : QString()) + utmNameOf(plan.position);
            if (baseName.contains(QLatin1Char('/')) || baseName.contains(QChar(0))) {
                plan.status = PhotoStatus::Failed;
                plan.reason = QStringLiteral("Error renombrando ") + fileName;
                continue;
            }
            // As the batch does, a photo that has its name already keeps it.
            if (options.useOutputDir || photoNameNumber(baseName, fileName) < 0) {
                int n = 0;
                while (names.contains(numberedPhotoName(baseName, n)))
                    ++n;
                finalName = numberedPhotoName(baseName, n);
                names.insert(finalName);
            }
        }
        plan.plannedPath = QDir(workDir).filePath(finalName);
    }
}

} // namespace

QList<PhotoPlan> planBatch(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                           const LogCallback &log, QThreadPool *pool)
{
    TxtDataMap table;
    TrackPositioning track;
    QString trackError;
    if (options.useTrack) {
        if (!prepareTrackPositioning(options, track, trackError))
            log(trackError);
    } else if (!options.useExif && !options.txtPath.isEmpty()) {
        table = loadTxtData(options.txtPath, log);
    }

    ConvertedSources converted;
    QList<PhotoPlan> plans = QtConcurrent::blockingMapped(
        pool ? pool : QThreadPool::globalInstance(), paths, [&](const QString &path) {
            bool undecodable = false;
            PhotoPlan plan =
                examinePhoto(options, table, track, trackError, converted, path, true, &undecodable);
            // Kept Done for the naming, which the run decides before decoding.
            if (undecodable)
                plan.reason = undecodableMark;
            return plan;
        });
    nameInListOrder(options, folder, plans);
    for (PhotoPlan &plan : plans) {
        if (plan.status == PhotoStatus::Done && plan.reason == undecodableMark) {
            plan.status = PhotoStatus::NotAnImage;
            plan.reason = QStringLiteral("Error al abrir la imagen: ") + plan.listedPath;
            plan.plannedPath.clear();
        }
    }
    return plans;
}

QHash<QString, int> plannedNameNumbers(const ProcessingOptions &options, const QString &folder,
                                       const QStringList &paths, const TxtDataMap &table,
                                       const TrackPositioning &track, ConvertedSources &converted,
                                       QThreadPool *pool)
{
    QList<PhotoPlan> plans = QtConcurrent::blockingMapped(
        pool ? pool : QThreadPool::globalInstance(), paths, [&](const QString &path) {
            return examinePhoto(options, table, track, QString(), converted, path, false, nullptr);
        });
    nameInListOrder(options, folder, plans);
    QHash<QString, int> numbers;
    for (const PhotoPlan &plan : std::as_const(plans)) {
        if (plan.status != PhotoStatus::Done || plan.plannedPath.isEmpty())
            continue;
        const QString baseName =
            options.renamePhotos ? (options.usePrefix ? options.prefix : QString()) + utmNameOf(plan.position)
                                 : QFileInfo(plan.listedPath).completeBaseName();
        const int n = photoNameNumber(baseName, QFileInfo(plan.plannedPath).fileName());
        if (n > 0)
            numbers.insert(plan.listedPath, n);
    }
    return numbers;
}

QString simulationSummaryLine(const BatchSummary &summary)
{
    QString line = QStringLiteral("Simulación: %1: ")
                       .arg(summary.total == 1 ? QStringLiteral("1 foto")
                                               : QStringLiteral("%1 fotos").arg(summary.total));
    // As the run's own summary: an empty folder says so.
    if (summary.total == 0) {
        line += QStringLiteral("la carpeta no tiene fotos");
    } else {
        line += QStringLiteral("%1 se procesarían, %2 con error, %3 sin posición, %4 ya procesadas omitidas")
                    .arg(summary.done)
                    .arg(summary.failed)
                    .arg(summary.withoutPosition)
                    .arg(summary.alreadyProcessed);
        if (summary.notAnImage > 0)
            line += QStringLiteral(", %1 no son imágenes").arg(summary.notAnImage);
    }
    if (summary.unreadableNames > 0)
        line += QStringLiteral("; %1 archivos con nombre ilegible omitidos").arg(summary.unreadableNames);
    return line + QStringLiteral(". No se ha escrito nada.");
}
