#include "processing/BatchPlan.h"

#include "geo/TxtData.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoMetadata.h"
#include "processing/PhotoContext.h"
#include "processing/PhotoDestination.h"
#include "processing/PhotoPositioning.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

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

QString planSourceName(PhotoPlan::Source source)
{
    switch (source) {
    case PhotoPlan::Source::Exif:
        return QStringLiteral("EXIF");
    case PhotoPlan::Source::Table:
        return QStringLiteral("tabla");
    case PhotoPlan::Source::Track:
        return QStringLiteral("track GPS");
    case PhotoPlan::Source::FixedPoint:
        break;
    }
    return QStringLiteral("coordenadas fijas");
}

QList<PhotoPlan> planBatch(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                           const LogCallback &log)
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

    NameLedger ledger;
    QList<PhotoPlan> plans;
    plans.reserve(paths.size());
    for (const QString &path : paths) {
        PhotoPlan plan;
        plan.listedPath = path;
        PhotoContext photo;
        photo.listedPath = path;
        photo.fileName = QFileInfo(path).fileName();
        QStringList lines;

        // The folder the photo would be worked on in, and its name there.
        QString workDir = QFileInfo(path).absolutePath();
        if (options.useOutputDir)
            workDir = QDir::cleanPath(QDir(options.outputDir).filePath(relativePhotoFolder(folder, path)));
        QSet<QString> &names = ledger.in(workDir);

        const PhotoFile source = readPhotoFile(path);
        PhotoMetadata metadata;
        QString error;
        metadata.readFrom(source, &error);
        if (options.useTrack) {
            if (!trackError.isEmpty() || !positionFromTrack(track, metadata, photo, lines)) {
                plan.reason = trackError.isEmpty() ? lastLine(lines) : trackError;
                plans << plan;
                continue;
            }
            plan.source = PhotoPlan::Source::Track;
        } else if (options.useExif) {
            plan.source = positionFromExif(metadata, photo, lines) ? PhotoPlan::Source::Exif
                                                                   : PhotoPlan::Source::FixedPoint;
        } else if (positionFromTable(table, photo, lines)) {
            plan.source = PhotoPlan::Source::Table;
        } else {
            plan.reason = lastLine(lines);
            plans << plan;
            continue;
        }
        plan.position = photo.facts.position;

        // The same test as the batch's: an image it can decode.
        if ((!source.supported && options.renamePhotos) || loadUprightImage(source, path).isNull()) {
            plan.reason = QStringLiteral("Error al abrir la imagen: ") + path;
            plans << plan;
            continue;
        }

        // An output copy first takes the photo's own name there.
        if (options.useOutputDir)
            names.insert(photo.fileName);
        QString finalName = photo.fileName;
        if (options.renamePhotos) {
            const QString baseName =
                (options.usePrefix ? options.prefix : QString()) + utmNameOf(photo.facts.position);
            if (baseName.contains(QLatin1Char('/')) || baseName.contains(QChar(0))) {
                plan.reason = QStringLiteral("Error renombrando ") + photo.fileName;
                plans << plan;
                continue;
            }
            int n = 0;
            while (names.contains(numberedPhotoName(baseName, n)))
                ++n;
            finalName = numberedPhotoName(baseName, n);
            names.insert(finalName);
            names.remove(photo.fileName);
        }
        plan.plannedPath = QDir(workDir).filePath(finalName);
        plan.willProcess = true;
        plans << plan;
    }
    return plans;
}
