#include "app/PhotoRenamerGUI.h"

#include "annex/AnnexJob.h"
#include "app/AnnexDialog.h"
#include "app/NewestJournal.h"
#include "app/UiDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace {

// The basemap the map page remembers, so that the annex's overview shows
// what the user sees there (tiles only when an online basemap was chosen).
BasemapChoice rememberedMapBasemap()
{
    const QSettings settings;
    const QString name = settings.value(QStringLiteral("map/basemap")).toString();
    BasemapChoice choice;
    if (name == QLatin1String("osm")) {
        choice = basemapChoiceFromText(QStringLiteral("osm"), nullptr);
    } else if (name == QLatin1String("xyz")) {
        choice = basemapChoiceFromText(settings.value(QStringLiteral("map/tileUrl")).toString(), nullptr);
        if (choice.kind != BasemapChoice::Kind::Tiles)
            return BasemapChoice();
        const QString credit = settings.value(QStringLiteral("map/tileAttribution")).toString();
        if (!credit.isEmpty())
            choice.attribution = credit;
    } else if (name == QLatin1String("raster")) {
        choice = basemapChoiceFromText(settings.value(QStringLiteral("map/rasterPath")).toString(), nullptr);
        if (choice.kind != BasemapChoice::Kind::Raster)
            return BasemapChoice();
    }
    return choice;
}

const QString annexTitle = QStringLiteral("Crear anexo fotográfico");

struct AnnexWindowJob
{
    AnnexRequest request;
    std::atomic_bool cancel{false};
    AnnexJobResult result;
};

} // namespace

void PhotoRenamerGUI::createPhotoAnnex()
{
    const QString photoFolder = photoDirEdit->text();
    const QString journal = newestBatchJournal({photoFolder, outputDirEdit->text()});
    if (journal.isEmpty() && (photoFolder.isEmpty() || !QFileInfo(photoFolder).isDir())) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("Seleccione un directorio de fotos válido."));
        return;
    }

    AnnexDialog dialog(this);
    dialog.setOptions(rememberedAnnexOptions());
    dialog.setSourceText(
        journal.isEmpty()
            ? QStringLiteral("Fotos de la carpeta tal como están: las que tienen posición GPS en su EXIF.")
            : QStringLiteral("Fotos terminadas por el último proceso (%1).")
                  .arg(QFileInfo(journal).fileName()));
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    const AnnexOptions options = dialog.options();
    rememberAnnexOptions(options);

    const QString startFolder =
        journal.isEmpty() ? photoFolder : QFileInfo(QFileInfo(journal).absolutePath()).absolutePath();
    QString target =
        dialogs->exportFileName(this, annexTitle, QStringLiteral("Documento PDF (*.pdf)"),
                                QDir(startFolder).filePath(QStringLiteral("anexo_fotografico.pdf")));
    if (target.isEmpty())
        return;
    if (!target.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        target += QStringLiteral(".pdf");
    if (QFileInfo::exists(target) &&
        !dialogs->question(
            this, annexTitle,
            QStringLiteral("%1 ya existe. ¿Desea reemplazarlo?").arg(QFileInfo(target).fileName())))
        return;

    const auto job = std::make_shared<AnnexWindowJob>();
    job->request.journalPath = journal;
    job->request.folder = photoFolder;
    job->request.includeSubdirs = includeSubdirsCheck->isChecked();
    if (journal.isEmpty() && txtModeRadio->isChecked())
        job->request.tablePath = txtPathEdit->text();
    job->request.options = options;
    job->request.options.basemap = rememberedMapBasemap();
    job->request.target = target;

    log(QStringLiteral("\nCreando el anexo fotográfico ") + target);
    openProgressDialog(QStringLiteral("Creando el anexo fotográfico..."), QStringLiteral("fotos"),
                       [job] { job->cancel = true; });
    const ProgressCallback progress = makeProgressCallback();
    QFuture<void> future = QtConcurrent::run(batchPool, [job, progress] {
        job->result = makeAnnex(job->request, progress, [job] { return job->cancel.load(); });
    });
    watchJob(future, "annexWatcher", [this, job] {
        closeProgressDialog();
        const AnnexJobResult &result = job->result;
        for (const QString &warning : result.pdf.warnings)
            log(warning);
        if (result.pdf.cancelled) {
            log(QStringLiteral("Anexo fotográfico cancelado: no se ha escrito nada."));
            return;
        }
        if (!result.pdf.written) {
            log(QStringLiteral("Error: no se pudo crear el anexo fotográfico: ") + result.pdf.error);
            dialogs->critical(this, QStringLiteral("Error"),
                              QStringLiteral("No se pudo crear el anexo fotográfico: ") + result.pdf.error);
            return;
        }
        QString done = QStringLiteral("Anexo fotográfico creado: %1\n%2 fotos en %3 páginas")
                           .arg(job->request.target)
                           .arg(result.photos)
                           .arg(result.pdf.pages);
        if (result.unplaced > 0)
            done += QStringLiteral("; %1 sin posición, listadas al final").arg(result.unplaced);
        if (result.leftOut > 0)
            done += QStringLiteral("; %1 no incluidas (el proceso no las terminó)").arg(result.leftOut);
        done += QLatin1Char('.');
        log(done);
        if (dialogs->informationWithAction(this, annexTitle, done, QStringLiteral("Abrir el anexo")) &&
            !dialogs->openFile(job->request.target))
            dialogs->critical(this, QStringLiteral("Error"),
                              QStringLiteral("No se pudo abrir %1 con el programa del escritorio.")
                                  .arg(job->request.target));
    });
}
