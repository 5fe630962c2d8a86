/*
 * Exports a photo log from a batch journal or, when there is none, from the photos' own EXIF. The
 * two interactive slots settle on a journal path and meet in exportPhotoLogOf(), which asks for
 * the target; exportRunPhotoLog() derives its target from the journal's name and asks nothing.
 * Both paths fill an ExportJob on the window's side, run runExport() on batchPool and leave the
 * reporting to a callback handed to watchJob(). The job is the only state shared between the
 * worker and that callback.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/NewestJournal.h"
#include "app/UiDialogs.h"
#include "journal/JournalLocation.h"
#include "journal/JournalReader.h"
#include "photolog/PhotoLog.h"
#include "photolog/PhotoLogExport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

const QString exportTitle = QStringLiteral("Exportar registro de fotos");

// Held by shared_ptr in both the worker lambda and the callback, so it lives until the last of
// them is gone. The inputs are set before the worker starts.
struct ExportJob
{
    QString journalPath; // empty: the photos' own EXIF
    QString folder;
    bool includeSubdirs = false;
    QString target;
    PhotoLogFormat format = PhotoLogFormat::GeoPackage;
    bool replace = true; // false: an existing file is kept and the export fails
    // Filled by the job.
    bool written = false;
    int photos = 0;
    QString error;
    QStringList lines;
};

// Runs on a pool thread, so it touches no widget: the folder and the checkbox state were copied
// into the job beforehand, and messages are gathered in lines for the callback to log.
void runExport(ExportJob &job)
{
    QList<PhotoLogRecord> records;
    if (job.journalPath.isEmpty()) {
        records = photoLogFromPhotos(job.folder, job.includeSubdirs,
                                     [&job](const QString &line) { job.lines << line; });
    } else {
        BatchJournal journal;
        // Returning here leaves written at false, which sends the callbacks into their error
        // branch.
        if (!readJournal(job.journalPath, journal, &job.error))
            return;
        records = photoLogFromJournal(journal);
    }
    QStringList warnings;
    job.written = exportPhotoLog(records, job.target, job.format, job.replace, &job.error, &warnings);
    job.lines << warnings;
    // Each warning counts as one record left out: 120 records with 3 warnings are reported as 117
    // photos.
    job.photos = int(records.size() - warnings.size());
}

} // namespace

// Looks only at the last entry of each folder's journal list, so it depends on batchJournals()
// listing the newest last. Empty folder names, folders without journals and unreadable headers are
// passed over.
QString newestBatchJournal(const QStringList &folders)
{
    QString newest;
    QDateTime newestStart;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QStringList journals = batchJournals(folder);
        if (journals.isEmpty())
            continue;
        JournalHeader header;
        if (!readJournalHeader(journals.last(), header))
            continue;
        // The first readable header is taken whatever its time. After that only a strictly later
        // start wins, so on a tie, or when both folders are the same, the earlier one in the list
        // stays.
        if (newest.isEmpty() || header.startTime > newestStart) {
            newest = journals.last();
            newestStart = header.startTime;
        }
    }
    return newest;
}

void PhotoRenamerGUI::exportLastPhotoLog()
{
    const QString photoFolder = photoDirEdit->text();
    const QString journal = newestBatchJournal({photoFolder, outputDirEdit->text()});
    // A valid photo folder is demanded only when no journal was found, because only then are the
    // photos themselves read.
    if (journal.isEmpty() && (photoFolder.isEmpty() || !QFileInfo(photoFolder).isDir())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un directorio de fotos válido."));
        return;
    }
    exportPhotoLogOf(journal);
}

void PhotoRenamerGUI::exportChosenPhotoLog()
{
    const QString folder = photoDirEdit->text().isEmpty() ? QString() : journalFolder(photoDirEdit->text());
    const QString journal = dialogs->openFileName(this, QStringLiteral("Elegir el registro de un proceso"),
                                                  QStringLiteral("Registros de proceso (*.jsonl)"), folder);
    // A cancelled dialog must stop here: exportPhotoLogOf() takes an empty path as the request to
    // read the photos' EXIF instead.
    if (!journal.isEmpty())
        exportPhotoLogOf(journal);
}

void PhotoRenamerGUI::exportPhotoLogOf(const QString &journalPath)
{
    const auto job = std::make_shared<ExportJob>();
    job->journalPath = journalPath;
    job->folder = photoDirEdit->text();
    job->includeSubdirs = includeSubdirsCheck->isChecked();
    // Two steps up from the journal: the inner call gives the folder that holds it, the outer one
    // that folder's parent. For /a/b/run.jsonl the dialog starts in /a.
    const QString startFolder =
        journalPath.isEmpty() ? job->folder : QFileInfo(QFileInfo(journalPath).absolutePath()).absolutePath();
    QString target = dialogs->exportFileName(
        this, exportTitle,
        QStringLiteral("GeoPackage (*.gpkg);;GeoJSON (*.geojson);;KML (*.kml);;Shapefile (*.shp);;"
                       "Tabla de coordenadas (*.csv)"),
        startFolder.isEmpty() ? QString()
                              : QDir(startFolder).filePath(QStringLiteral("registro_fotos.gpkg")));
    if (target.isEmpty())
        return;
    // Also sets job->format when it knows the name's ending. Otherwise the suffix is appended, not
    // swapped, so a bare "fotos" becomes "fotos.gpkg".
    if (!photoLogFormatOfPath(target, job->format)) {
        // GeoPackage unless the name says otherwise.
        target += QStringLiteral(".gpkg");
        job->format = PhotoLogFormat::GeoPackage;
    }
    // Stored after any suffix was added, and the existence check below uses that same final name,
    // which may differ from the one picked in the dialog.
    job->target = target;
    // Replacing is confirmed here, before the job starts.
    if (photoLogTargetExists(target, job->format) &&
        !dialogs->question(
            this, exportTitle,
            QStringLiteral("%1 ya existe. ¿Desea reemplazarlo?").arg(QFileInfo(target).fileName())))
        return;

    log(QStringLiteral("\nExportando el registro de fotos a ") + target);
    // The lambda copies the shared_ptr, so the job outlives this function, which returns while the
    // export is still running.
    QFuture<void> future = QtConcurrent::run(batchPool, [job] { runExport(*job); });
    watchJob(future, "photoLogExportWatcher", [this, job] {
        for (const QString &line : std::as_const(job->lines))
            log(line);
        if (!job->written) {
            log(QStringLiteral("Error: ") + job->error);
            dialogs->critical(this, QStringLiteral("Error"), job->error);
            return;
        }
        const QString done =
            QStringLiteral("Registro de fotos exportado: %1 fotos en %2").arg(job->photos).arg(job->target);
        log(done);
        dialogs->information(this, exportTitle, done);
    });
}

// Opens no dialog: both success and failure end as a line in the log.
void PhotoRenamerGUI::exportRunPhotoLog(const QString &journalPath)
{
    const auto job = std::make_shared<ExportJob>();
    job->journalPath = journalPath;
    // The journal's name is the run's own: nothing older is replaced.
    job->replace = false;
    // The 6 is the length of ".jsonl": "lote.jsonl" gives "lote.gpkg". A path without that ending
    // keeps its full name. The job's default format, GeoPackage, matches the suffix, so it is not
    // set here.
    job->target = (journalPath.endsWith(QLatin1String(".jsonl")) ? journalPath.chopped(6) : journalPath) +
                  QStringLiteral(".gpkg");
    QFuture<void> future = QtConcurrent::run(batchPool, [job] { runExport(*job); });
    watchJob(future, "runPhotoLogWatcher", [this, job] {
        for (const QString &line : std::as_const(job->lines))
            log(line);
        log(job->written ? QStringLiteral("Registro de fotos: ") + job->target
                         : QStringLiteral("Error: no se pudo exportar el registro de fotos: ") + job->error);
    });
}
