#include "processing/PhotoProcessor.h"

#include "annotation/FontRegistry.h"
#include "geo/TxtData.h"
#include "photo/CountWords.h"
#include "photo/ImageLoading.h"
#include "photo/MetadataLibrary.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"
#include "processing/BatchListener.h"
#include "processing/BatchPlan.h"
#include "processing/BatchState.h"
#include "processing/FramePool.h"
#include "processing/FreedMemoryReuse.h"
#include "processing/LogoCache.h"
#include "processing/MemoryBudget.h"
#include "processing/PhotoPipeline.h"
#include "processing/ThreadHandOff.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

#include <dirent.h>

PhotoProcessor::PhotoProcessor(const ProcessingOptions &options) : options(options) {}

void PhotoProcessor::addListener(BatchListener *listener)
{
    listeners.append(listener);
}

void PhotoProcessor::removeListener(BatchListener *listener)
{
    listeners.removeAll(listener);
}

void PhotoProcessor::setThreadPool(QThreadPool *pool)
{
    threadPool = pool;
}

void PhotoProcessor::setProgramEndsWithRun(bool ends)
{
    programEndsWithRun = ends;
}

void PhotoProcessor::cancel()
{
    cancelled.store(true);
}

bool PhotoProcessor::isCancelled() const
{
    return cancelled.load();
}

int PhotoProcessor::untouchedCount() const
{
    return untouched.load();
}

void PhotoProcessor::stopForRecord(const BatchListener *listener)
{
    QMutexLocker locker(&recordMutex);
    if (recordError.isEmpty())
        recordError = listener->failure();
    recordStopped.store(true);
}

bool PhotoProcessor::intend(int slot, const PhotoIntent &intent)
{
    for (BatchListener *listener : std::as_const(listeners))
        if (!listener->photoIntending(slot, intent)) {
            stopForRecord(listener);
            return false;
        }
    return true;
}

QStringList listBatchPhotos(const QString &folder, bool includeSubdirs)
{
    // Without QDir::Hidden the iterator neither lists hidden files nor
    // descends into hidden folders; NoSymLinks drops links to files, and
    // links to folders are not followed.
    QDirIterator it(folder, photoNamePatterns(), QDir::Files | QDir::NoSymLinks,
                    includeSubdirs ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

namespace {

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool hasPhotoSuffix(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower.endsWith(".jpg") || lower.endsWith(".jpeg") || lower.endsWith(".tiff") ||
           lower.endsWith(".png");
}

// The photo names in dir that the toolkit's listing drops without a word:
// bytes that are not valid in the file system's encoding do not survive the
// way back from text.
QStringList unreadablePhotoNames(const QString &dir)
{
    QStringList names;
    DIR *stream = ::opendir(QFile::encodeName(dir).constData());
    if (!stream)
        return names;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.') || !hasPhotoSuffix(raw))
            continue;
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            names << QFile::decodeName(raw);
    }
    ::closedir(stream);
    names.sort();
    return names;
}

} // namespace

QStringList listBatchPhotos(const QString &folder, const ProcessingOptions &options, QStringList *unreadable)
{
    // A second run must not take the first one's backups or results, nor the
    // logo, for photos.
    QStringList excludedFolders{cleanAbsolute(QDir(folder).filePath(QStringLiteral("Backup")))};
    // An output folder that holds the photo folder itself is refused photo by
    // photo later on; only one inside it is left out here.
    const QString batchFolder = cleanAbsolute(folder);
    const QString output = options.outputDir.isEmpty() ? QString() : cleanAbsolute(options.outputDir);
    if (options.useOutputDir && !output.isEmpty() && output != batchFolder && isInside(output, batchFolder))
        excludedFolders << output;
    const QString logo = options.logoPath.isEmpty() ? QString() : cleanAbsolute(options.logoPath);

    const auto excluded = [&excludedFolders](const QString &clean) {
        return std::any_of(excludedFolders.cbegin(), excludedFolders.cend(),
                           [&clean](const QString &f) { return isInside(clean, f); });
    };

    QStringList photos;
    for (const QString &path : listBatchPhotos(folder, options.includeSubdirs)) {
        const QString clean = cleanAbsolute(path);
        if (clean != logo && !excluded(clean))
            photos.append(path);
    }

    if (unreadable) {
        QStringList folders{folder};
        if (options.includeSubdirs) {
            QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString sub = it.next();
                if (!excluded(cleanAbsolute(sub)))
                    folders << sub;
            }
        }
        for (const QString &dir : std::as_const(folders))
            for (const QString &name : unreadablePhotoNames(dir))
                unreadable->append(QDir(folder).relativeFilePath(QDir(dir).filePath(name)));
    }
    return photos;
}

QString formatBatchDuration(qint64 ms)
{
    const qint64 h = ms / 3600000;
    const qint64 m = (ms % 3600000) / 60000;
    const qint64 s = (ms % 60000) / 1000;
    if (h >= 1)
        return QStringLiteral("%1h %2m %3s")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    if (ms % 3600000 >= 60000)
        return QStringLiteral("%1m %2s").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(s);
}

void PhotoProcessor::setOutcomeCallback(const OutcomeCallback &callback)
{
    outcomeCallback = callback;
}

BatchSummary PhotoProcessor::renamePhotosWithUTM(const QString &folder, const LogCallback &log,
                                                 const ProgressCallback &progress)
{
    unreadableNames.clear();
    const QStringList paths = listBatchPhotos(folder, options, &unreadableNames);
    for (const QString &name : std::as_const(unreadableNames))
        log(QStringLiteral("Nombre de archivo ilegible, no se procesa: ") + name);
    const BatchSummary summary = renamePhotos(folder, paths, log, progress);
    unreadableNames.clear();
    return summary;
}

BatchSummary PhotoProcessor::renamePhotos(const QString &folder, const QStringList &paths,
                                          const LogCallback &log, const ProgressCallback &progress)
{
    BatchState batch(options, folder, log, progress);
    untouched.store(0);
    recordStopped.store(false);
    recordError.clear();

    allowLargePhotos();
    initializeMetadataLibrary();

    if (!options.logoPath.isEmpty()) {
        QImageReader reader(options.logoPath);
        batch.logoImage = reader.read();
        if (batch.logoImage.isNull())
            log(QStringLiteral("Error al abrir el logo."));
    }

    if (options.useTrack) {
        // A track that cannot be read stops the batch before any photo is touched.
        QString error;
        if (!prepareTrackPositioning(options, batch.trackPositioning, error)) {
            log(error);
            BatchSummary summary;
            summary.total = int(paths.size());
            summary.leftUntouched = summary.total;
            log(QStringLiteral("No se procesó ninguna foto: %1 quedaron sin tocar.").arg(summary.total));
            return summary;
        }
        log(QStringLiteral("Track GPS: %1 puntos con hora en %2.")
                .arg(batch.trackPositioning.track.points.size())
                .arg(countOf(options.trackPaths.size(), QStringLiteral("archivo"),
                             QStringLiteral("archivos"))));
        if (options.clockOffsetSeconds != 0)
            log(QStringLiteral("Hora corregida con el desfase de %1%2 s")
                    .arg(options.clockOffsetSeconds > 0 ? QStringLiteral("+") : QString())
                    .arg(options.clockOffsetSeconds));
    } else if (!options.useExif && !options.txtPath.isEmpty()) {
        batch.txtData = loadTxtData(options.txtPath, log);
        QSet<QString> names;
        for (const QString &path : paths)
            names.insert(QFileInfo(path).fileName());
        for (auto row = batch.txtData.cbegin(); row != batch.txtData.cend(); ++row)
            if (!names.contains(row.key()))
                ++batch.summary.unmatchedTableRows;
        // Said once for the whole table, rather than only as each photo's
        // missing row: the names are spelled otherwise, or it is another
        // folder's table.
        if (!paths.isEmpty() && !batch.txtData.isEmpty() &&
            batch.summary.unmatchedTableRows == int(batch.txtData.size()))
            log(QStringLiteral(
                    "Ninguna fila de la tabla corresponde a una foto de la carpeta: la tabla nombra, "
                    "por ejemplo, \"%1\" y la carpeta tiene \"%2\". Los nombres deben coincidir "
                    "exactamente, con su extensión y sus mayúsculas.")
                    .arg(batch.txtData.firstKey().left(80), QFileInfo(paths.first()).fileName()));
    }

    if (options.altitudeFromTerrainModel) {
        // Asked for and unusable: no photo goes without the altitude it was meant to get.
        QString error;
        batch.terrainModel = TerrainModel::open(options.terrainModelPath, &error);
        if (!batch.terrainModel) {
            log(QStringLiteral("Error: No se pudo abrir el modelo de elevación local \"%1\": %2")
                    .arg(options.terrainModelPath, error));
            BatchSummary summary;
            summary.total = int(paths.size());
            summary.leftUntouched = summary.total;
            log(QStringLiteral("No se procesó ninguna foto: %1 quedaron sin tocar.").arg(summary.total));
            return summary;
        }
        log(QStringLiteral("Altitud desde el modelo local cuando la foto no la tiene: ") +
            options.terrainModelPath);
    }

    batch.totalCount = int(paths.size());
    batch.summary.total = batch.totalCount;
    QElapsedTimer timer;
    timer.start();
    if (progress)
        progress(0, batch.totalCount);

    batch.photoLogs = QList<QStringList>(batch.totalCount);

    if (!options.fontPath.isEmpty()) {
        bool registered = false;
        batch.fontFamily = registerFontFamily(options.fontPath, &registered);
        if (!registered)
            log(QStringLiteral("Error: No se pudo cargar la fuente personalizada desde: ") +
                options.fontPath);
    }

    const FreedMemoryReuse reuse(programEndsWithRun);
    // Every batch that may change or write a file keeps a journal of what it
    // did, so that it can be reported and undone.
    MemoryBudget memory(options.memoryBudgetMb > 0 ? options.memoryBudgetMb * 1024 * 1024
                                                   : defaultMemoryBudget());
    batch.memory = &memory;
    FramePool frames(&memory);
    batch.frames = &frames;
    // A photo that has to wait for memory means the budget is short: what
    // the pool and the threads' heaps keep for reuse goes back first.
    memory.setReclaimer([&frames, &reuse] {
        frames.releaseIdle();
        reuse.giveBackFreedMemory();
    });
    LogoCache logos(batch.logoImage, options.logoRatio);
    batch.logos = &logos;

    // No photo is touched unless what is done to it can be recorded: a batch
    // without its journal could not be undone.
    if (!paths.isEmpty() && !cancelled.load())
        for (BatchListener *listener : std::as_const(listeners))
            if (!listener->batchStarting(options, folder)) {
                const QString reason = listener->failure();
                log(reason);
                for (BatchListener *started : std::as_const(listeners))
                    started->batchEnded(log);
                BatchSummary summary;
                summary.total = int(paths.size());
                summary.leftUntouched = summary.total;
                summary.recordFailed = true;
                summary.recordError = reason;
                summary.elapsedMs = timer.elapsed();
                log(QStringLiteral("No se procesó ninguna foto: %1 quedaron sin tocar.").arg(summary.total));
                return summary;
            }

    // Photos at one place take " (1)", " (2)" ... in the listing's order,
    // not in the order their threads get there.
    if (options.renamePhotos && !cancelled.load())
        batch.plannedNumbers = plannedNameNumbers(options, folder, paths, batch.txtData,
                                                  batch.trackPositioning, batch.convertedSources, threadPool);

    handOff(&batch);
    QtConcurrent::blockingMap(threadPool ? threadPool : QThreadPool::globalInstance(), paths,
                              [this, &batch](const QString &path) {
                                  const PoolTaskScope task(&batch);
                                  processPhoto(batch, path);
                              });
    takeOver(&batch);

    for (const QStringList &lines : std::as_const(batch.photoLogs))
        for (const QString &line : lines)
            log(line);

    for (BatchListener *listener : std::as_const(listeners))
        if (!listener->batchEnded(log))
            stopForRecord(listener);

    const int left = untouched.load();
    BatchSummary summary = batch.summary;
    summary.leftUntouched = left;
    summary.cancelled = cancelled.load();
    summary.elapsedMs = timer.elapsed();
    summary.unreadableNames = int(unreadableNames.size());
    summary.recordFailed = recordStopped.load();
    {
        QMutexLocker locker(&recordMutex);
        summary.recordError = recordError;
    }
    if (summary.recordFailed && !summary.cancelled)
        log(QStringLiteral("Proceso detenido: %1. %2 de %3 fotos quedaron sin tocar.")
                .arg(summary.recordError)
                .arg(left)
                .arg(batch.totalCount));
    else if (left > 0 || summary.cancelled)
        log(QStringLiteral("Proceso cancelado: %1 de %2 fotos quedaron sin tocar.")
                .arg(left)
                .arg(batch.totalCount));
    log(batchSummaryLine(summary));
    return summary;
}

void PhotoProcessor::processPhoto(BatchState &batch, const QString &path)
{
    // Checked as each photo is taken up: one already started always finishes.
    if (cancelled.load() || recordStopped.load()) {
        untouched.fetch_add(1);
        PhotoOutcome outcome;
        outcome.sourcePath = QFileInfo(path).absoluteFilePath();
        outcome.status = PhotoStatus::LeftUntouched;
        QMutexLocker locker(&batch.outcomeMutex);
        for (BatchListener *listener : std::as_const(listeners))
            listener->photoLeftUntouched(outcome);
        batch.summary.count(outcome.status);
        if (outcomeCallback)
            outcomeCallback(outcome);
        return;
    }
    const int slot = batch.nextSlot.fetch_add(1);
    QStringList lines{QStringLiteral("\nProcesando: ") + QFileInfo(path).fileName()};

    // Its bytes count in the budget from the moment they are read.
    const std::unique_ptr<MemoryGrant> memory = reservePhotoMemory(batch, path);
    // One read serves every listener (the journal's digest) and every step.
    const PhotoFile source = readPhotoFile(path);
    for (BatchListener *listener : std::as_const(listeners))
        listener->photoStarting(slot, path, source);
    QString finalPath;
    PhotoOutcome outcome;
    PhotoIntentCall intents;
    if (!listeners.isEmpty())
        intents = [this, slot](const PhotoIntent &intent) { return intend(slot, intent); };
    const bool reachedSaving =
        runPhotoSteps(batch, path, source, lines, outcome, &finalPath, intents, memory.get());
    if (reachedSaving) {
        const int done = batch.doneCount.fetch_add(1) + 1;
        if (batch.progress)
            batch.progress(done, batch.totalCount);
    }
    {
        QMutexLocker locker(&batch.outcomeMutex);
        for (BatchListener *listener : std::as_const(listeners))
            if (!listener->photoEnded(slot, outcome, finalPath))
                stopForRecord(listener);
        batch.summary.count(outcome.status);
        if (outcome.status == PhotoStatus::Done && outcome.nothingToStamp)
            ++batch.summary.nothingToStamp;
        if (outcomeCallback)
            outcomeCallback(outcome);
    }

    batch.photoLogs[slot] = std::move(lines);
}
