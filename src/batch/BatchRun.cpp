/*
 * Carries out the batch command: lists the photos, then simulates or runs the batch, and also
 * undoes a journaled batch or exports records and an annex from existing photos. commandPhotos
 * gives the photo list and the unreadable names that the simulation and the run both take. The run
 * and the annex do their work on a thread of their own while the calling thread turns the
 * application's event loop, which serves the interrupts and the live line; their results are read
 * only after that thread has been waited for. Messages go to standard error, which leaves standard
 * output to the JSON object or, without JSON, to a simulated plan.
 */
#include "batch/BatchRun.h"

#include "annex/AnnexJob.h"
#include "batch/BatchProgress.h"
#include "batch/InterruptSignals.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "journal/JournaledBatch.h"
#include "photo/CheckedFile.h"
#include "photolog/PhotoLog.h"
#include "photolog/PhotoLogExport.h"
#include "processing/BatchParts.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoProcessor.h"
#include "undo/BatchUndo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// 0 when every photo ended as planned (done, already processed); 3 when
// some were left untouched for want of a position or for being no image (or
// having a name that cannot be read), which a scheduler may take as a
// warning; 1 when any failed; 130 when interrupted.
int exitStatus(const BatchSummary &summary, bool interrupted)
{
    // Checked first, so that an interrupted batch gives 130 even when photos also failed.
    if (interrupted)
        return 130;
    // A batch whose journal failed could not be undone whole.
    if (summary.failed > 0 || summary.recordFailed)
        return 1;
    // Ten photos done and one that is no image give 0 + 1 + 0 > 0, so 3; photos already processed
    // do not enter the sum.
    return summary.withoutPosition + summary.notAnImage + summary.unreadableNames > 0 ? 3 : 0;
}

void printTo(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

QString simulationLine(const BatchSummary &summary)
{
    return simulationSummaryLine(summary) + QLatin1Char('\n');
}

// A default QJsonValue is JSON null, so the key is present in the object even when there is no
// such file.
QJsonValue pathOrNull(const QString &path)
{
    return path.isEmpty() ? QJsonValue() : QJsonValue(path);
}

// One compact object on a single line of standard output. The caller passes the final status and
// the paths, since an export or an annex made after the batch can still change the status that the
// summary alone would give.
void printJson(const BatchCommand &command, const BatchSummary &summary, bool interrupted, int status,
               const QString &journal, const QString &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("folder"), QFileInfo(command.folder).absoluteFilePath());
    object.insert(QStringLiteral("dry_run"), command.dryRun);
    // A string such as "2/4", or null when the folder is not split.
    object.insert(QStringLiteral("part"),
                  command.parts > 1 ? QJsonValue(QStringLiteral("%1/%2").arg(command.part).arg(command.parts))
                                    : QJsonValue());
    object.insert(QStringLiteral("total"), summary.total);
    object.insert(QStringLiteral("done"), summary.done);
    object.insert(QStringLiteral("failed"), summary.failed);
    object.insert(QStringLiteral("without_position"), summary.withoutPosition);
    object.insert(QStringLiteral("already_processed"), summary.alreadyProcessed);
    object.insert(QStringLiteral("not_an_image"), summary.notAnImage);
    object.insert(QStringLiteral("untouched"), summary.leftUntouched);
    object.insert(QStringLiteral("unmatched_table_rows"), summary.unmatchedTableRows);
    object.insert(QStringLiteral("unreadable_names"), summary.unreadableNames);
    object.insert(QStringLiteral("cancelled"), interrupted);
    object.insert(QStringLiteral("duration_ms"), double(summary.elapsedMs));
    object.insert(QStringLiteral("journal"), pathOrNull(journal));
    object.insert(QStringLiteral("report"), pathOrNull(report));
    object.insert(QStringLiteral("exit_status"), status);
    printTo(stdout,
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// The cores this process may run on, not those of the machine: a job
// scheduler usually grants fewer.
int availableCores()
{
    // Process id 0 asks for the affinity of the calling thread. A job granted 4 cores of a machine
    // with 64 gets a mask with 4 bits set, so 4.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    // Reached when the mask cannot be read or is empty; at least 1, so that the pool can run
    // something.
    return std::max(QThread::idealThreadCount(), 1);
}

// Sets the limit of the pool that the whole process shares, so it is called before any planning or
// processing starts. A thread count of zero or less means one thread per available core.
void useThreads(const BatchCommand &command)
{
    QThreadPool::globalInstance()->setMaxThreadCount(command.threads > 0 ? command.threads
                                                                         : availableCores());
}

// A path as the user reads it: relative to the photo folder, or to the
// output folder for what the batch wrote there.
QString displayPath(const BatchCommand &command, const QString &path)
{
    // With photos in /fotos and output in /salida, /fotos/a/x.jpg is shown as a/x.jpg and
    // /salida/y.jpg as y.jpg.
    const QString folder = QFileInfo(command.folder).absoluteFilePath();
    // The slash added to the folder keeps /fotos2/x.jpg from counting as inside /fotos. An output
    // folder within the photo folder counts as inside it, so its files are shown with the
    // subfolder's name.
    const bool inOutput = command.options.useOutputDir &&
                          !QFileInfo(path).absoluteFilePath().startsWith(folder + QLatin1Char('/'));
    return QDir(inOutput ? command.options.outputDir : command.folder).relativeFilePath(path);
}

// Writes the command's export of records and says where; false with the
// reason printed (and in error) when it could not.
bool exportLog(const BatchCommand &command, const QList<PhotoLogRecord> &records, QString *error)
{
    // Warnings are printed whether or not the export succeeds, and even quietly. The caller must
    // pass a valid error pointer, as it is read on failure.
    QStringList warnings;
    const bool written = exportPhotoLog(records, command.exportPath, command.exportFormat,
                                        command.replaceExport, error, &warnings);
    for (const QString &warning : std::as_const(warnings))
        printTo(stderr, printable(warning) + QLatin1Char('\n'));
    if (!written) {
        printTo(stderr,
                QStringLiteral("cartofolio-batch: --exportar: ") + printable(*error) + QLatin1Char('\n'));
        return false;
    }
    // Each warning is counted as one record left out: 10 records with 2 warnings are reported as 8
    // photos.
    if (!command.quiet)
        printTo(stderr, QStringLiteral("Registro de fotos: %1 (%2 fotos)\n")
                            .arg(printable(command.exportPath))
                            .arg(records.size() - warnings.size()));
    return true;
}

// Parts of one folder split in another number of parts do not share its
// photos out alike: some photos would be in no part, others in two. Said
// once, with the first such journal.
void warnOfOtherSplits(const BatchCommand &command)
{
    const ProcessingOptions &o = command.options;
    // The journals are looked for in the output folder when one is used, otherwise in the photo
    // folder itself.
    const QString base = o.useOutputDir ? o.outputDir : command.folder;
    // The canonical path has its symbolic links resolved, so the same folder reached by another
    // path still matches the one in a journal.
    const QString canonical = QFileInfo(command.folder).canonicalFilePath();
    QString first;
    QString firstPart;
    int others = 0;
    // Journals that cannot be read, or that come from a run without parts, say nothing about a
    // split and are passed over.
    for (const QString &path : batchJournals(base)) {
        JournalHeader header;
        if (!readJournalHeader(path, header) || header.part.isEmpty())
            continue;
        // One output folder can hold journals of several photo folders; those of another folder do
        // not matter here. A journal that records no folder is still considered.
        if (!header.canonicalFolder.isEmpty() && header.canonicalFolder != canonical)
            continue;
        // The text after the slash is the number of parts: for a run of 3/4, a journal of 2/4
        // agrees and is skipped, while one of 1/3 is counted.
        if (header.part.section(QLatin1Char('/'), 1).toInt() == command.parts)
            continue;
        // Only the first is named, but all are counted: three such journals give the first one's
        // name and "y 2 más".
        if (others++ == 0) {
            first = path;
            firstPart = header.part;
        }
    }
    if (others == 0)
        return;
    printTo(stderr, QStringLiteral("Aviso: la carpeta ya tiene el diario de la parte %1 (%2%3); esta es la "
                                   "parte %4/%5: con otro número de partes las fotos no se reparten igual "
                                   "(algunas quedarían en ninguna parte y otras en dos).\n")
                        .arg(firstPart, printable(QFileInfo(first).fileName()),
                             others > 1 ? QStringLiteral(" y %1 más").arg(others - 1) : QString())
                        .arg(command.part)
                        .arg(command.parts));
}

// Writes the command's annex, from journal or (empty) from the folder's
// photos as they are, showing its progress as the batch's; 0 when written,
// 1 with the reason printed when it could not be, 130 when an interrupt
// stopped it (nothing is left of the file then).
int writeCommandAnnex(const BatchCommand &command, const QString &journal, InterruptSignals &interrupts)
{
    // An empty journal path selects the folder as the source. The positions table is passed only
    // in that case, and only when the positions are not to come from EXIF.
    AnnexRequest request;
    request.journalPath = journal;
    request.folder = command.folder;
    request.includeSubdirs = command.options.includeSubdirs;
    if (journal.isEmpty() && !command.options.useExif)
        request.tablePath = command.options.txtPath;
    request.options = command.annex;
    request.target = command.annexPath;

    // Off a terminal only the outcome is said: a line per page would say
    // nothing a log needs.
    const BatchProgress::Mode mode =
        !command.quiet && isatty(STDERR_FILENO) ? BatchProgress::Mode::LiveLine : BatchProgress::Mode::Quiet;
    if (!command.quiet)
        printTo(stderr,
                QStringLiteral("Creando el anexo fotográfico %1…\n").arg(printable(command.annexPath)));
    // Guards shown and shownDone, which the annex's progress callback changes while the timer and
    // the interrupt handler use them from the event loop.
    QMutex shownMutex;
    std::unique_ptr<BatchProgress> shown; // made once the photos are counted
    int shownDone = 0;
    // done is a running total, whereas photoFinished counts one photo per call, so the loop
    // catches up: from 3 to a done of 5 it calls twice. A total that repeats adds nothing. The
    // empty label is never seen, because a written photo prints no line in either of the modes
    // chosen above.
    const ProgressCallback progress = [&](int done, int total) {
        QMutexLocker locker(&shownMutex);
        if (!shown)
            shown = std::make_unique<BatchProgress>(mode, total);
        for (; shownDone < done; ++shownDone)
            shown->photoFinished(QString(), BatchProgress::End::Written, QString());
    };
    // Set from the event loop and polled by the writer thread, hence atomic. The annex is not cut
    // off at once: it stops when makeAnnex next asks.
    std::atomic<bool> stop{false};
    // Kept so that it can be cut before returning: interrupts belongs to the caller and outlives
    // the local variables that this lambda captures by reference.
    const QMetaObject::Connection onInterrupt =
        QObject::connect(&interrupts, &InterruptSignals::interrupted, [&](int count) {
            stop = true;
            const QString line = count == 1 ? QStringLiteral("Interrumpido: el anexo no se termina.")
                                            : QStringLiteral("Ya se está deteniendo el anexo.");
            // An interrupt can come before the first progress call, when there is no live line to
            // work around yet; the notice is then printed directly.
            QMutexLocker locker(&shownMutex);
            if (shown)
                shown->message(line);
            else
                printTo(stderr, line + QLatin1Char('\n'));
        });
    // Redraws twice a second, so that the time left keeps moving during a slow page. It is started
    // only for the live line.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QMutexLocker locker(&shownMutex);
        if (shown)
            shown->refresh();
    });
    if (mode == BatchProgress::Mode::LiveLine)
        ticker.start(500);

    // Written on a thread of its own, so that the event loop here reads the
    // interrupts and moves the live line.
    AnnexJobResult result;
    QThread *writer =
        QThread::create([&] { result = makeAnnex(request, progress, [&stop] { return stop.load(); }); });
    // Queued on purpose: quit() has no effect before exec() is running, so a direct call from a
    // writer that ends at once would be lost and the loop would never return. The queued call
    // waits for the loop.
    QObject::connect(writer, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    writer->start();
    QCoreApplication::exec();
    // finished is emitted just before the thread really ends. Waiting makes it valid to read
    // result and to delete the thread object, and from here on nothing else touches shown, which
    // is why it is used without the mutex.
    writer->wait();
    delete writer;
    ticker.stop();
    QObject::disconnect(onInterrupt);
    if (shown)
        shown->finish();

    // Tested before written, so that an interrupt gives 130 and not the 1 of an annex that could
    // not be made.
    if (result.pdf.cancelled) {
        printTo(stderr,
                QStringLiteral("Interrumpido. No se creó el anexo %1.\n").arg(printable(command.annexPath)));
        return 130;
    }
    for (const QString &warning : result.pdf.warnings)
        printTo(stderr, printable(warning) + QLatin1Char('\n'));
    if (!result.pdf.written) {
        printTo(stderr, QStringLiteral("cartofolio-batch: --anexo: ") + printable(result.pdf.error) +
                            QLatin1Char('\n'));
        return 1;
    }
    if (!command.quiet)
        printTo(stderr, QStringLiteral("Anexo fotográfico: %1 (%2 fotos, %3 sin posición, %4 páginas)\n")
                            .arg(printable(command.annexPath))
                            .arg(result.photos)
                            .arg(result.unplaced)
                            .arg(result.pdf.pages));
    return 0;
}

} // namespace

// unreadable is an output: the caller hands it on to the simulation or the run, which add its size
// to the summary. Those names are printed even quietly.
QStringList commandPhotos(const BatchCommand &command, QStringList &unreadable)
{
    const QStringList listed = listBatchPhotos(command.folder, command.options, &unreadable);
    for (const QString &name : std::as_const(unreadable))
        printTo(stderr,
                QStringLiteral("Nombre de archivo ilegible, no se procesa: ") + printable(name) + '\n');
    if (command.parts > 1) {
        // Files already named after a position are in no part, since another
        // part may be writing them: said, so that a photo an interrupted run
        // renamed before stamping it is not left out without a word.
        int named = 0;
        // Counts the listed files whose name already has the form that renaming gives; without
        // renaming there is nothing to leave out and the count stays 0.
        if (command.options.renamePhotos)
            for (const QString &path : listed)
                named += isPositionName(command.options, QFileInfo(path).fileName());
        warnOfOtherSplits(command);
        if (named > 0 && !command.quiet)
            printTo(stderr, QStringLiteral("Con --parte se omiten %1 archivos ya nombrados por su posición; "
                                           "los que falten por estampar se procesan sin --parte.\n")
                                .arg(named));
        return photosOfPart(command.options, command.folder, listed, command.part, command.parts);
    }
    // A fixed order, whatever order the listing came in. It compares character by character, so
    // IMG_10.jpg comes before IMG_2.jpg.
    QStringList sorted = listed;
    sorted.sort();
    return sorted;
}

// Returns 2 when the journal cannot be read, in which case nothing is planned or touched and no
// JSON is printed; 1 when a step was left alone or failed; otherwise 0.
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
    // The plan is made in full before anything is changed, so the dry run and the real undo start
    // from the same steps.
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
        // With JSON, standard output is kept for the object alone and the steps go to standard
        // error.
        std::FILE *planOut = command.json ? stderr : stdout;
        if (!command.quiet)
            for (const UndoStep &step : plan.steps)
                printTo(planOut, printable(step.description) + '\n');
        printTo(stderr, printable(plan.summary) + QStringLiteral(" No se ha escrito nada.\n"));
        summary.insert(QStringLiteral("steps"), int(plan.steps.size()));
        summary.insert(QStringLiteral("left_alone"), blocked);
        // Blocked steps give 1 in a dry run as well, matching the status of a real undo that
        // leaves something alone.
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
    // Measured from before the journal was read, so it covers reading and planning as well as the
    // undo.
    summary.insert(QStringLiteral("duration_ms"), double(timer.elapsed()));
    summary.insert(QStringLiteral("exit_status"), status);
    if (command.json)
        printTo(stdout, QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)) + '\n');
    return status;
}

// Plans every photo and prints what would become of it, without running the processor. Its summary
// and status are worked out as for a real run, so a script can test the status before launching
// the batch.
int simulateBatchCommand(const BatchCommand &command, const QStringList &photos,
                         const QStringList &unreadable)
{
    QElapsedTimer timer;
    timer.start();
    std::FILE *planOut = command.json ? stderr : stdout;
    useThreads(command);
    const LogCallback log = [](const QString &line) { printTo(stderr, printable(line) + QLatin1Char('\n')); };
    // Done in a plan means that the photo would be written; any other status carries the reason
    // why it would not.
    const QList<PhotoPlan> plans = planBatch(command.options, command.folder, photos, log);

    for (const PhotoPlan &plan : plans) {
        const QString name = printable(QDir(command.folder).relativeFilePath(plan.listedPath));
        if (plan.status != PhotoStatus::Done) {
            // Quietly, only what would fail.
            if (command.quiet && plan.status != PhotoStatus::Failed)
                continue;
            printTo(planOut, name +
                                 QStringLiteral(": se omitiría (%1): ").arg(photoStatusWords(plan.status)) +
                                 printable(plan.reason) + QLatin1Char('\n'));
            continue;
        }
        if (command.quiet)
            continue;
        const PhotoPosition &p = plan.position;
        printTo(planOut, QStringLiteral("%1 → %2  (%3, %4)\n")
                             .arg(name, printable(displayPath(command, plan.plannedPath)), utmNameOf(p),
                                  planSourceName(plan.source)));
    }
    // Unreadable names never became photos, so the plans do not hold them and they are added here.
    // A single one turns a status of 0 into 3.
    BatchSummary summary = planSummary(plans);
    summary.unreadableNames = int(unreadable.size());
    summary.elapsedMs = timer.elapsed();
    // No interrupts are listened for in a simulation, so 130 cannot come from here.
    const int status = exitStatus(summary, false);
    printTo(stderr, simulationLine(summary));
    if (command.json)
        printJson(command, summary, false, status, QString(), QString());
    return status;
}

// Runs the batch on a driver thread, prints the summary and then makes the export and the annex
// from the journal that the run left. The status starts as the batch's own, and those later steps
// can only raise it.
int runBatchCommand(const BatchCommand &command, const QStringList &photos, const QStringList &unreadable)
{
    useThreads(command);

    // Quiet wins over the terminal; the live line is used only when standard error is one, since
    // its control characters would spoil a log file.
    BatchProgress::Mode mode = BatchProgress::Mode::LinePerPhoto;
    if (command.quiet)
        mode = BatchProgress::Mode::Quiet;
    else if (isatty(STDERR_FILENO))
        mode = BatchProgress::Mode::LiveLine;
    BatchProgress progress(mode, int(photos.size()));

    // A log that cannot be opened is announced and the batch goes on without it.
    CheckedFile logFile;
    if (!command.logPath.isEmpty() && !logFile.open(command.logPath, CheckedFile::Mode::Truncate))
        progress.message(QStringLiteral("--registro: no se puede escribir ") + command.logPath);
    // Guards the log file and the variables declared below it, which the callbacks share. log
    // holds it while calling progress, so progress must never call back into log.
    QMutex logMutex;
    bool photosStarted = false;
    bool blocksReplayed = false;
    QSet<QString> photoReasons;
    QString cancelNote;
    // Shown: the batch's own lines before its photos start (an unusable logo,
    // bad table rows) and its errors after. The photos' blocks, delivered at
    // the end, and their notes on the way are the progress's to show.
    const LogCallback log = [&](const QString &line) {
        // Each line goes to the log file before the choice of what to show, so the file also has
        // those the terminal does not. Closing it after a failed write makes isOpen() false, which
        // is what keeps the complaint from being repeated.
        QMutexLocker locker(&logMutex);
        // Said once; the rest of the run still shows on the terminal.
        if (logFile.isOpen() && !logFile.write(line.toUtf8() + '\n')) {
            progress.message(QStringLiteral("--registro: ") + logFile.errorString());
            logFile.close();
        }
        // Any of these lines marks the start of the replay of the photos' blocks, and the flag is
        // never lowered again.
        if (line.startsWith(QLatin1String("\nProcesando: ")) ||
            line.startsWith(QLatin1String("Proceso cancelado")) ||
            line.startsWith(QLatin1String("Se procesaron ")))
            blocksReplayed = true;
        // "Error: " starts the batch's own errors (font, journal, report),
        // which can also come after the blocks; a photo's reason is shown
        // with the photo already.
        const bool batchError = line.startsWith(QLatin1String("Error: ")) && !photoReasons.contains(line);
        // How many photos an interrupt left untouched belongs to the summary.
        // Kept for after the last progress line, just before the summary.
        if (line.startsWith(QLatin1String("Proceso cancelado"))) {
            // Returning here keeps the line from being shown twice: it is printed once the live
            // line has ended.
            cancelNote = line;
            return;
        }
        // Before the photos start, each line is shown. While they run, only those starting with
        // "Error" are. After the replay has begun, only the batch's errors are: an "Error: " line
        // equal to a reason already given with its photo is dropped.
        if ((!blocksReplayed && (!photosStarted || line.startsWith(QLatin1String("Error")))) ||
            (blocksReplayed && batchError))
            progress.message(line);
    };
    // The counts are ignored; the first call is what tells that the batch's opening lines are
    // over.
    const ProgressCallback started = [&](int, int) {
        QMutexLocker locker(&logMutex);
        photosStarted = true;
    };

    PhotoProcessor processor(command.options);
    processor.setProgramEndsWithRun(true);
    // Photos left untouched by an interrupt are not counted as finished, so a batch of 100 stopped
    // after 40 ends its live line at 40/100.
    processor.setOutcomeCallback([&](const PhotoOutcome &outcome) {
        if (outcome.status == PhotoStatus::LeftUntouched)
            return;
        const QString label = QDir(command.folder).relativeFilePath(outcome.sourcePath);
        if (outcome.status == PhotoStatus::Done)
            progress.photoFinished(label, BatchProgress::End::Written,
                                   displayPath(command, outcome.finalPath));
        else
            progress.photoFinished(label,
                                   outcome.status == PhotoStatus::Failed ? BatchProgress::End::Failed
                                                                         : BatchProgress::End::LeftAlone,
                                   photoStatusWords(outcome.status) + QStringLiteral(": ") + outcome.message);
        // The reason is kept exactly as it was given, because log compares whole lines with it.
        if (outcome.status != PhotoStatus::Done) {
            QMutexLocker locker(&logMutex);
            photoReasons.insert(outcome.message);
        }
    });

    // Declared before the driver starts, so that an interrupt is caught from the first photo on.
    // The handler only asks the processor to stop and the loop goes on until the driver ends, so
    // photos in progress are not cut short.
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

    // Written by the driver and read only after wait(). The lambdas capture this function's
    // variables by reference, so the thread must have ended before the function returns.
    JournaledRun run;
    QThread *driver =
        QThread::create([&] { run = runJournaledBatch(processor, command.folder, &photos, log, started); });
    QObject::connect(driver, &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    driver->start();
    QCoreApplication::exec();
    driver->wait();
    delete driver;
    // The timer stops and the live line ends before anything else is printed, so that the summary
    // starts on a line of its own.
    ticker.stop();
    progress.finish();
    if (!cancelNote.isEmpty())
        printTo(stderr, printable(cancelNote) + QLatin1Char('\n'));

    BatchSummary summary = run.summary;
    summary.unreadableNames = int(unreadable.size());
    // Fixed before the annex is made: a later interrupt of the annex does not turn the batch's own
    // summary into an interrupted one.
    const bool interrupted = interrupts.count() > 0;
    const int status = exitStatus(summary, interrupted);
    printTo(stderr, (interrupted ? QStringLiteral("Interrumpido. ") : QString()) + batchSummaryLine(summary) +
                        QLatin1Char('\n'));
    const QString journal = run.journalPath;
    const QString report = run.reportPath;
    if (!journal.isEmpty() && !command.quiet)
        printTo(stderr, QStringLiteral("Diario: ") + printable(journal) + QLatin1Char('\n'));
    if (!report.isEmpty() && !command.quiet)
        printTo(stderr, QStringLiteral("Informe: ") + printable(report) + QLatin1Char('\n'));
    int finalStatus = status;
    // The records come from the journal as read back from disk, and the export is made after an
    // interrupt too. A non-empty error is what marks failure here; qMax then raises 0 to 1 and
    // leaves the 130 of an interrupted batch as it is.
    if (!command.exportPath.isEmpty()) {
        BatchJournal written;
        QString error;
        if (journal.isEmpty())
            error = QStringLiteral("el proceso no dejó diario del que exportar");
        else if (readJournal(journal, written, &error))
            exportLog(command, photoLogFromJournal(written), &error);
        if (!error.isEmpty())
            finalStatus = qMax(finalStatus, 1);
    }
    bool annexInterrupted = false;
    if (!command.annexPath.isEmpty()) {
        // The batch's interrupts are the annex's now.
        QObject::disconnect(&interrupts, nullptr, nullptr, nullptr);
        // The annex is skipped after an interrupt without touching the status, which is already
        // 130.
        if (interrupted) {
            printTo(stderr, QStringLiteral("cartofolio-batch: --anexo: no se crea tras la interrupción\n"));
        } else if (journal.isEmpty()) {
            printTo(stderr, QStringLiteral("cartofolio-batch: --anexo: el proceso no dejó diario del que "
                                           "hacer el anexo\n"));
            finalStatus = qMax(finalStatus, 1);
        } else {
            const int annexStatus = writeCommandAnnex(command, journal, interrupts);
            // Told apart from a failure, so that the JSON reports the command as cancelled even
            // though the batch itself was completed.
            annexInterrupted = annexStatus == 130;
            finalStatus = qMax(finalStatus, annexStatus);
        }
    }
    // Printed last, when the final status is known and both the export and the annex have ended.
    if (command.json)
        printJson(command, summary, interrupted || annexInterrupted, finalStatus, journal, report);
    return finalStatus;
}

// Makes the export, the annex or both from the photos as they are, with no batch and no journal. A
// failed export does not prevent the annex.
int exportPhotosCommand(const BatchCommand &command)
{
    // The photos are read for records only when an export was asked for; a command for the annex
    // alone skips this pass.
    const QList<PhotoLogRecord> records =
        command.exportPath.isEmpty()
            ? QList<PhotoLogRecord>()
            : photoLogFromPhotos(command.folder, command.options.includeSubdirs,
                                 [&command](const QString &line) {
                                     if (!command.quiet)
                                         printTo(stderr, printable(line) + QLatin1Char('\n'));
                                 });
    QString error;
    const bool ok = command.exportPath.isEmpty() || exportLog(command, records, &error);
    int status = ok ? 0 : 1;
    if (!command.annexPath.isEmpty()) {
        InterruptSignals interrupts;
        // The empty journal path makes the annex work from the folder. qMax keeps the 1 of a
        // failed export over an annex that went well, and lets the 130 of an interrupted annex win
        // over both.
        status = qMax(status, writeCommandAnnex(command, QString(), interrupts));
    }
    return status;
}
