#include "batch/BatchRun.h"

#include "batch/BatchProgress.h"
#include "batch/InterruptSignals.h"
#include "processing/BatchParts.h"
#include "processing/BatchPlan.h"
#include "processing/BatchUndo.h"
#include "processing/JournalReader.h"
#include "processing/PhotoProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Counts
{
    int total = 0;
    int done = 0;
    int failed = 0;
    int untouched = 0;
};

int exitStatus(const Counts &counts, bool interrupted)
{
    if (interrupted)
        return 130;
    return counts.failed > 0 ? 1 : 0;
}

void printTo(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

QString summaryLine(const Counts &counts, qint64 ms, bool dryRun, bool interrupted)
{
    if (dryRun)
        return QStringLiteral(
                   "Simulación: %1 fotos, %2 se procesarían, %3 fallarían. No se ha escrito nada.\n")
            .arg(counts.total)
            .arg(counts.done)
            .arg(counts.failed);
    return QStringLiteral("%1%2 fotos: %3 procesadas, %4 fallidas, %5 sin tocar, en %6.\n")
        .arg(interrupted ? QStringLiteral("Interrumpido. ") : QString())
        .arg(counts.total)
        .arg(counts.done)
        .arg(counts.failed)
        .arg(counts.untouched)
        .arg(formatBatchDuration(ms));
}

void printJson(const BatchCommand &command, const Counts &counts, qint64 ms, bool interrupted, int status)
{
    QJsonObject summary;
    summary.insert(QStringLiteral("folder"), QFileInfo(command.folder).absoluteFilePath());
    summary.insert(QStringLiteral("dry_run"), command.dryRun);
    summary.insert(QStringLiteral("part"),
                   command.parts > 1
                       ? QJsonValue(QStringLiteral("%1/%2").arg(command.part).arg(command.parts))
                       : QJsonValue());
    summary.insert(QStringLiteral("total"), counts.total);
    summary.insert(QStringLiteral("done"), counts.done);
    summary.insert(QStringLiteral("failed"), counts.failed);
    summary.insert(QStringLiteral("untouched"), counts.untouched);
    summary.insert(QStringLiteral("cancelled"), interrupted);
    summary.insert(QStringLiteral("duration_ms"), double(ms));
    // Written by batches that keep a journal and a report; none yet.
    summary.insert(QStringLiteral("journal"), QJsonValue());
    summary.insert(QStringLiteral("report"), QJsonValue());
    summary.insert(QStringLiteral("exit_status"), status);
    printTo(stdout,
            QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// The cores this process may run on, not those of the machine: a job
// scheduler usually grants fewer.
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return std::max(QThread::idealThreadCount(), 1);
}

QString displayPath(const BatchCommand &command, const QString &path)
{
    const QString base =
        command.options.useOutputDir && !QFileInfo(path).absoluteFilePath().startsWith(
                                            QFileInfo(command.folder).absoluteFilePath() + '/')
            ? command.options.outputDir
            : command.folder;
    return QDir(base).relativeFilePath(path);
}

// The last line of a stopped photo's block says why it stopped.
QString reasonOf(const QStringList &lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return QStringLiteral("error desconocido");
}

} // namespace

QStringList commandPhotos(const BatchCommand &command)
{
    const QStringList listed = listBatchPhotos(command.folder, command.options.includeSubdirs);
    if (command.parts > 1)
        return photosOfPart(command.options, command.folder, listed, command.part, command.parts);
    QStringList sorted = listed;
    sorted.sort();
    return sorted;
}

int undoBatchCommand(const BatchCommand &command)
{
    QElapsedTimer timer;
    timer.start();
    BatchJournal journal;
    QString error;
    if (!readJournal(command.undoJournal, journal, &error)) {
        printTo(stderr, QStringLiteral("cartofolio-batch: --deshacer: ") + printable(error) + '\n');
        return 2;
    }
    const UndoPlan plan = planUndo(QFileInfo(command.undoJournal).absoluteFilePath(), journal);
    int blocked = 0;
    for (const UndoStep &step : plan.steps)
        if (step.action == UndoAction::LeaveAlone)
            ++blocked;

    QJsonObject summary;
    summary.insert(QStringLiteral("undo_of"), plan.journalPath);
    summary.insert(QStringLiteral("dry_run"), command.dryRun);
    int status = 0;
    if (command.dryRun) {
        std::FILE *planOut = command.json ? stderr : stdout;
        if (!command.quiet)
            for (const UndoStep &step : plan.steps)
                printTo(planOut, printable(step.description) + '\n');
        printTo(stderr, printable(plan.summary) + QStringLiteral(" No se ha escrito nada.\n"));
        summary.insert(QStringLiteral("steps"), int(plan.steps.size()));
        summary.insert(QStringLiteral("left_alone"), blocked);
        status = blocked > 0 ? 1 : 0;
    } else {
        const UndoResult result = runUndo(plan);
        if (!command.quiet)
            for (const QString &line : result.lines)
                printTo(stderr, printable(line) + '\n');
        summary.insert(QStringLiteral("journal"),
                       result.undoJournalPath.isEmpty() ? QJsonValue() : QJsonValue(result.undoJournalPath));
        summary.insert(QStringLiteral("restored"), result.restored);
        summary.insert(QStringLiteral("renamed_back"), result.renamedBack);
        summary.insert(QStringLiteral("removed"), result.removed);
        summary.insert(QStringLiteral("left_alone"), result.leftAlone);
        summary.insert(QStringLiteral("failed"), result.failed);
        status = result.leftAlone + result.failed > 0 ? 1 : 0;
    }
    summary.insert(QStringLiteral("duration_ms"), double(timer.elapsed()));
    summary.insert(QStringLiteral("exit_status"), status);
    if (command.json)
        printTo(stdout, QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)) + '\n');
    return status;
}

int simulateBatchCommand(const BatchCommand &command, const QStringList &photos)
{
    QElapsedTimer timer;
    timer.start();
    std::FILE *planOut = command.json ? stderr : stdout;
    const LogCallback log = [](const QString &line) { printTo(stderr, printable(line) + QLatin1Char('\n')); };
    const QList<PhotoPlan> plans = planBatch(command.options, command.folder, photos, log);

    Counts counts;
    counts.total = int(plans.size());
    for (const PhotoPlan &plan : plans) {
        const QString name = printable(QDir(command.folder).relativeFilePath(plan.listedPath));
        if (!plan.willProcess) {
            ++counts.failed;
            if (!command.quiet || !command.json)
                printTo(planOut, name + QStringLiteral(": se omitiría: ") + printable(plan.reason) + '\n');
            continue;
        }
        ++counts.done;
        if (command.quiet)
            continue;
        const PhotoPosition &p = plan.position;
        printTo(planOut, QStringLiteral("%1 → %2  (%3%4 %5 %6, %7)\n")
                             .arg(name, printable(displayPath(command, plan.plannedPath)))
                             .arg(p.zone)
                             .arg(QLatin1Char(p.zoneLetter))
                             .arg(QString::number(p.easting, 'f', 0), QString::number(p.northing, 'f', 0),
                                  planSourceName(plan.source)));
    }
    const int status = exitStatus(counts, false);
    printTo(stderr, summaryLine(counts, timer.elapsed(), true, false));
    if (command.json)
        printJson(command, counts, timer.elapsed(), false, status);
    return status;
}

int runBatchCommand(const BatchCommand &command, const QStringList &photos)
{
    QThreadPool::globalInstance()->setMaxThreadCount(command.threads > 0 ? command.threads
                                                                         : availableCores());

    BatchProgress::Mode mode = BatchProgress::Mode::LinePerPhoto;
    if (command.quiet)
        mode = BatchProgress::Mode::Quiet;
    else if (isatty(STDERR_FILENO))
        mode = BatchProgress::Mode::LiveLine;
    BatchProgress progress(mode, int(photos.size()));

    QFile logFile(command.logPath);
    if (!command.logPath.isEmpty() && !logFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        progress.message(QStringLiteral("--registro: no se puede escribir ") + command.logPath);
    QMutex logMutex;
    bool photosStarted = false;
    bool blocksReplayed = false;
    // Shown: the batch's own lines before its photos start (an unusable logo,
    // bad table rows) and its errors after. The photos' blocks, delivered at
    // the end, and their notes on the way are the progress's to show.
    const LogCallback log = [&](const QString &line) {
        QMutexLocker locker(&logMutex);
        if (logFile.isOpen()) {
            logFile.write(line.toUtf8() + '\n');
            logFile.flush();
        }
        if (line.startsWith(QLatin1String("\nProcesando: ")) ||
            line.startsWith(QLatin1String("Proceso cancelado")) ||
            line.startsWith(QLatin1String("Se procesaron ")))
            blocksReplayed = true;
        if (!blocksReplayed && (!photosStarted || line.startsWith(QLatin1String("Error"))))
            progress.message(line);
    };
    const ProgressCallback started = [&](int, int) {
        QMutexLocker locker(&logMutex);
        photosStarted = true;
    };

    Counts counts;
    counts.total = int(photos.size());
    QMutex countsMutex;
    PhotoProcessor processor(command.options);
    processor.setPhotoFinishedCallback([&](const PhotoFinished &photo) {
        {
            QMutexLocker locker(&countsMutex);
            ++(photo.reachedSaving ? counts.done : counts.failed);
        }
        const QString label = QDir(command.folder).relativeFilePath(photo.listedPath);
        progress.photoFinished(label, !photo.reachedSaving,
                               photo.reachedSaving ? displayPath(command, photo.finalPath)
                                                   : reasonOf(photo.lines));
    });

    QElapsedTimer timer;
    timer.start();
    InterruptSignals interrupts;
    QObject::connect(&interrupts, &InterruptSignals::interrupted, [&](int count) {
        processor.cancel();
        progress.message(count == 1
                             ? QStringLiteral("Interrumpido: no se empiezan más fotos; las que están en "
                                              "curso terminan.")
                             : QStringLiteral("Ya se está deteniendo; las fotos en curso terminan."));
    });

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { progress.refresh(); });
    if (mode == BatchProgress::Mode::LiveLine)
        ticker.start(500);

    QThread *driver = QThread::create([&] { processor.renamePhotos(command.folder, photos, log, started); });
    QObject::connect(driver, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    driver->start();
    QCoreApplication::exec();
    driver->wait();
    delete driver;
    ticker.stop();
    progress.finish();

    counts.untouched = processor.untouchedCount();
    const bool interrupted = interrupts.count() > 0;
    const int status = exitStatus(counts, interrupted);
    printTo(stderr, summaryLine(counts, timer.elapsed(), false, interrupted));
    if (command.json)
        printJson(command, counts, timer.elapsed(), interrupted, status);
    return status;
}
