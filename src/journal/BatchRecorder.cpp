/*
 * Keeps the journal of one batch and writes its report at the end. batchStarting fills the header
 * and creates the journal; then each photo is measured under its slot, announces its file steps as
 * intents, and ends with a result line. batchEnded tries the unwritten lines once more and builds
 * the report from the entries held in memory. Photos may be handled on several threads: mutex
 * guards the measured and finished entries, pendingMutex keeps journal lines in order, and
 * failureMutex guards the last error text.
 */
#include "journal/BatchRecorder.h"

#include "geo/Utm.h"
#include "journal/BatchReport.h"
#include "journal/JournalJson.h"
#include "journal/JournalLocation.h"
#include "photo/FileDigest.h"
#include "photo/PhotoFile.h"
#include "processing/AppVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace {

// An empty path stays empty, since callers use that to mean no file. The cleaned absolute form
// also lets record compare two paths as plain strings.
QString absolute(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The outcome's own latitude and longitude are preferred; without them they are computed from the
// UTM values, so the entry carries both forms of the position either way.
JournalPosition journalPositionOf(const PhotoOutcome &outcome)
{
    const PhotoPosition &position = outcome.position;
    JournalPosition p;
    p.zone = position.zone;
    p.band = QLatin1Char(position.zoneLetter);
    p.easting = position.easting;
    p.northing = position.northing;
    if (outcome.hasLatLon) {
        p.latitude = outcome.latitude;
        p.longitude = outcome.longitude;
    } else {
        utmToLatLon(position.zone, position.zoneLetter, position.easting, position.northing, p.latitude,
                    p.longitude);
    }
    p.hasAltitude = position.hasAltitude;
    p.altitude = position.altitude;
    p.hasDirection = position.hasOrientation;
    p.direction = position.orientation;
    return p;
}

QString statusCode(PhotoStatus status)
{
    switch (status) {
    case PhotoStatus::Done:
        return journalstatus::done;
    case PhotoStatus::Failed:
        return journalstatus::failed;
    case PhotoStatus::WithoutPosition:
        return journalstatus::noPosition;
    case PhotoStatus::AlreadyProcessed:
        return journalstatus::alreadyProcessed;
    case PhotoStatus::NotAnImage:
        return journalstatus::notImage;
    case PhotoStatus::LeftUntouched:
        return journalstatus::leftUntouched;
    }
    // Reached only by a value outside the enumerators; it is recorded as failed rather than as a
    // success.
    return journalstatus::failed;
}

QString sourceCode(PositionSource source)
{
    switch (source) {
    case PositionSource::Exif:
        return positionsource::exif;
    case PositionSource::Table:
        return positionsource::table;
    case PositionSource::Track:
        return positionsource::track;
    case PositionSource::None:
        break;
    }
    return {};
}

} // namespace

// Has to run before ensureStarted, which hands this header to the journal, and before
// measureSource, which hashes with header.digest.
void BatchRecorder::prepare(const ProcessingOptions &options, const QString &folder)
{
    outputMode = options.useOutputDir;
    header.appVersion = cartofolioVersion();
    header.mode = outputMode ? journalmode::outputFolder : journalmode::inPlace;
    header.folder = absolute(folder);
    header.outputDir = outputMode ? absolute(options.outputDir) : QString();
    // Backups are noted only for work in place; in output mode the flag is false even if the
    // option is set.
    header.backups = !outputMode && options.makeBackup;
    header.options = runOptionsToJson(options);
    // Part 2 of 5 is written as 2/5; a batch that is not divided leaves the text empty.
    header.part =
        options.parts > 1 ? QStringLiteral("%1/%2").arg(options.part).arg(options.parts) : QString();
    header.host = QSysInfo::machineHostName();
    // Symbolic links are resolved here, unlike in header.folder. The result is empty when the
    // folder does not exist.
    header.canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // The batch hashes its results with the same one as it writes them.
    header.digest = journalDigest();
}

// Creation is tried once in the life of the recorder: after a failure, later calls only report
// that the journal is not open. A recorder therefore serves a single batch.
bool BatchRecorder::ensureStarted()
{
    std::call_once(started, [this] {
        header.startTime = QDateTime::currentDateTime();
        journal.create(journalFolder(outputMode ? header.outputDir : header.folder), QStringLiteral("lote"),
                       header, &error);
    });
    return journal.isOpen();
}

QString BatchRecorder::startError() const
{
    return journal.isOpen() ? QString() : error;
}

// For a supported source, size and digest come from the bytes already in memory, so they describe
// exactly those bytes and the file is not read again. Otherwise the file on disk is measured, and
// if there is none both fields keep their defaults.
JournalEntry BatchRecorder::measureSource(const QString &listedPath, const PhotoFile &source) const
{
    JournalEntry entry;
    entry.sourcePath = absolute(listedPath);
    if (source.supported) {
        entry.sizeBefore = source.bytes.size();
        entry.sha256Before = digestHex(header.digest, source.bytes);
        return entry;
    }
    const QFileInfo info(listedPath);
    if (info.isFile()) {
        entry.sizeBefore = info.size();
        entry.sha256Before = fileDigest(header.digest, listedPath);
    }
    return entry;
}

// Lines that failed earlier go first, so the journal keeps its order. If A is waiting and B
// arrives, B is tried only once A is written; if A fails again, B is queued behind it or, when
// keepWhenFailed is false, given up. The lock is held throughout so that no other thread's line
// slips in between.
bool BatchRecorder::writeLine(const JournalEntry &entry, bool keepWhenFailed)
{
    QMutexLocker locker(&pendingMutex);
    while (!pending.isEmpty() && journal.append(pending.first()))
        pending.removeFirst();
    const bool written = pending.isEmpty() && journal.append(entry);
    if (!written) {
        // This takes failureMutex while pendingMutex is held. No method here takes them the other
        // way round, and that must stay so to avoid a deadlock.
        noteFailure(QStringLiteral("no se pudo escribir el registro del proceso: ") + journal.errorString());
        if (keepWhenFailed)
            pending.append(entry);
    }
    return written;
}

void BatchRecorder::noteFailure(const QString &text)
{
    QMutexLocker locker(&failureMutex);
    lastFailure = text;
}

QString BatchRecorder::failure() const
{
    QMutexLocker locker(&failureMutex);
    return lastFailure;
}

// Completes the entry measured before the work with what the work produced, then writes it. False
// means the line is not in the journal yet, although it stays queued for another try.
bool BatchRecorder::record(int slot, JournalEntry entry, const PhotoOutcome &outcome,
                           const QString &finalPath)
{
    // The journal says where the file really is, whatever the status: in an
    // output folder only a copy counts as written; in place the photo is
    // wherever its last step left it.
    QString final = absolute(outcome.finalPath);
    if (final.isEmpty()) {
        const QString last = absolute(finalPath);
        // A kept source is never the written file, whatever the mode.
        if (isFile(last) && ((!outputMode && !outcome.keptSource) || last != entry.sourcePath))
            final = last;
        else if (!outputMode && isFile(entry.sourcePath))
            final = entry.sourcePath; // its original name given back after a failure
    }
    // The digest computed while writing is used only if this path is the outcome's own; a path
    // found by the fallback above is hashed from disk.
    entry.finalPath = final;
    // What the batch wrote was hashed as it was written.
    if (!outcome.writtenSha256.isEmpty() && final == absolute(outcome.finalPath))
        entry.sha256After = outcome.writtenSha256;
    else
        entry.sha256After = final.isEmpty() ? QByteArray() : fileDigest(header.digest, final);
    entry.backupPath = absolute(outcome.backupPath);
    entry.status = statusCode(outcome.status);
    entry.message = outcome.message;
    entry.createdFolders = outcome.createdFolders;
    entry.replacedOlderFile = outcome.replacedOlderFile;
    entry.keptSource = outcome.keptSource;
    // How the photo was stamped is recorded only for a finished one; with any other status these
    // fields keep their defaults.
    if (outcome.status == PhotoStatus::Done) {
        entry.stamping = outcome.notRecompressed ? stampingpath::notRecompressed : stampingpath::recompressed;
        entry.coding = outcome.coding == StampCoding::Spliced   ? stampcoding::spliced
                       : outcome.coding == StampCoding::Recoded ? stampcoding::recoded
                                                                : stampcoding::recompressed;
        entry.nothingToStamp = outcome.nothingToStamp;
    }
    entry.captureDateTime = outcome.captureDateTime;
    entry.hasPosition = outcome.hasPosition;
    if (outcome.hasPosition) {
        entry.position = journalPositionOf(outcome);
        entry.positionSource = sourceCode(outcome.positionSource);
    }
    // writeLine has released its own lock before mutex is taken, so the two are not nested. The
    // entry joins the list even when its line failed, so the report still includes the photo.
    const bool written = writeLine(entry, true);
    QMutexLocker locker(&mutex);
    entries.append({slot, entry});
    return written;
}

// Writes a line announcing a file step, with the source's measurements and the path about to be
// used. It is built afresh and does not go into entries, so intents appear in the journal but not
// in the report.
bool BatchRecorder::recordIntent(const JournalEntry &entry, const PhotoIntent &intent)
{
    JournalEntry line;
    line.sourcePath = entry.sourcePath;
    line.sizeBefore = entry.sizeBefore;
    line.sha256Before = entry.sha256Before;
    line.backupPath = absolute(intent.backupPath);
    line.candidatePath = absolute(intent.path);
    switch (intent.kind) {
    case PhotoIntent::Kind::Renaming:
        // A rename carries no digest for afterwards, unlike the two cases below.
        line.status = journalstatus::renaming;
        break;
    case PhotoIntent::Kind::Creating:
        line.status = journalstatus::creating;
        // A copy of the source holds what the source held.
        line.sha256After = intent.sha256.isEmpty() ? entry.sha256Before : intent.sha256;
        break;
    case PhotoIntent::Kind::Replacing:
        line.status = journalstatus::replacing;
        line.sha256After = intent.sha256;
        break;
    }
    // A step whose intent is not written is not taken: nothing to keep.
    return writeLine(line, false);
}

void BatchRecorder::recordUntouched(const PhotoOutcome &outcome)
{
    if (!journal.isOpen())
        return;
    JournalEntry entry;
    entry.sourcePath = absolute(outcome.sourcePath);
    entry.status = journalstatus::leftUntouched;
    writeLine(entry, true);
    QMutexLocker locker(&mutex);
    // The highest slot number makes the sort in finish put untouched photos after those that were
    // worked on.
    entries.append({std::numeric_limits<int>::max(), entry});
}

// Returns the report's path, or an empty string when the journal is not open or the report could
// not be written; only the second case can fill error.
QString BatchRecorder::finish(QString *error)
{
    if (!journal.isOpen())
        return {};
    BatchJournal done;
    done.header = header;
    {
        QMutexLocker locker(&mutex);
        // Entries arrive in the order photos finish, so slots ending as 2, 0, 1 are put back as 0,
        // 1, 2.
        std::sort(entries.begin(), entries.end(),
                  [](const QPair<int, JournalEntry> &a, const QPair<int, JournalEntry> &b) {
                      return a.first < b.first;
                  });
        for (const auto &slotted : std::as_const(entries))
            done.entries.append(slotted.second);
    }
    const QString path = reportPathFor(journal.path());
    return writeBatchReport(path, done, error) ? path : QString();
}

QString BatchRecorder::journalPath() const
{
    return journal.path();
}

bool BatchRecorder::batchStarting(const ProcessingOptions &options, const QString &folder)
{
    prepare(options, folder);
    if (ensureStarted())
        return true;
    noteFailure(QStringLiteral("Error: no se pudo crear el registro del proceso: ") + startError());
    return false;
}

void BatchRecorder::photoStarting(int slot, const QString &listedPath, const PhotoFile &source)
{
    if (!journal.isOpen())
        return;
    // Hashing can take long, so it is done before the lock is taken and other threads wait only
    // for the insert.
    const JournalEntry entry = measureSource(listedPath, source);
    QMutexLocker locker(&mutex);
    measured.insert(slot, entry);
}

// The measured entry is copied and left in place, because the same photo may announce more steps
// and photoEnded still needs it. The lock is dropped before the journal is written. A slot never
// measured returns true, so the lack of a journal entry does not hold the step back.
bool BatchRecorder::photoIntending(int slot, const PhotoIntent &intent)
{
    JournalEntry entry;
    {
        QMutexLocker locker(&mutex);
        const auto found = measured.constFind(slot);
        if (found == measured.constEnd())
            return true;
        entry = *found;
    }
    return recordIntent(entry, intent);
}

// Takes the slot's measurement out of the map, so a second call for the same slot finds nothing,
// writes nothing and returns true.
bool BatchRecorder::photoEnded(int slot, const PhotoOutcome &outcome, const QString &finalPath)
{
    JournalEntry entry;
    {
        QMutexLocker locker(&mutex);
        const auto found = measured.constFind(slot);
        if (found == measured.constEnd())
            return true;
        entry = *found;
        measured.erase(found);
    }
    return record(slot, entry, outcome, finalPath);
}

void BatchRecorder::photoLeftUntouched(const PhotoOutcome &outcome)
{
    // Only a journal already begun notes it: a batch cancelled before its
    // first photo leaves no trace.
    recordUntouched(outcome);
}

bool BatchRecorder::batchEnded(const LogCallback &log)
{
    // No path means no journal was created, so there is nothing to complete or report.
    if (journalPath().isEmpty())
        return true;
    int unwritten = 0;
    {
        QMutexLocker locker(&pendingMutex);
        while (!pending.isEmpty() && journal.append(pending.first()))
            pending.removeFirst();
        // Intents are not queued when they fail, so what remains are result lines, one per photo,
        // and the count can be given as photos.
        unwritten = int(pending.size());
    }
    // Lines tried again and written leave the journal whole.
    if (unwritten > 0)
        log(QStringLiteral("Error: el diario del proceso está incompleto: %1; %2 fotos no quedaron en él: "
                           "solo se puede deshacer lo registrado.")
                .arg(journal.firstLineError())
                .arg(unwritten));
    QString reportError;
    // Built after the last retry, from memory, so it also lists photos whose journal lines were
    // lost. A report that fails is logged but does not change the result, which depends only on
    // the journal.
    report = finish(&reportError);
    if (!report.isEmpty())
        log(QStringLiteral("Informe del proceso: ") + report);
    else
        log(QStringLiteral("Error: ") + reportError);
    return unwritten == 0;
}

QString BatchRecorder::reportPath() const
{
    return report;
}
