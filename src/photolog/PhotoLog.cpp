#include "photolog/PhotoLog.h"

#include "geo/Utm.h"
#include "journal/BatchReport.h"
#include "photo/CaptureDate.h"
#include "photo/ExifGps.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "processing/BatchPlan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

QString sourceName(const QString &journalSource)
{
    if (journalSource == positionsource::exif)
        return planSourceName(PositionSource::Exif);
    if (journalSource == positionsource::table)
        return planSourceName(PositionSource::Table);
    if (journalSource == positionsource::track)
        return planSourceName(PositionSource::Track);
    return journalSource;
}

QFileInfoList listPhotos(const QString &folder, bool includeSubdirs)
{
    const QDir::Filters filters = QDir::Files | QDir::NoSymLinks;
    QFileInfoList photos;
    QDirIterator it(folder, photoNamePatterns(), filters,
                    includeSubdirs ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        // The batch's own folders hold copies and journals, not photos of the folder.
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        if (relative.startsWith(QLatin1String("Backup/")) ||
            relative.startsWith(QLatin1String(".cartofolio/")))
            continue;
        photos.append(it.fileInfo());
    }
    std::sort(photos.begin(), photos.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.filePath().compare(b.filePath(), Qt::CaseInsensitive) < 0;
    });
    return photos;
}

// The photo's place in its folder's listing: by path, the original name last.
QString sourceOrderKey(const PhotoLogRecord &record)
{
    const int slash = record.relativePath.lastIndexOf(QLatin1Char('/'));
    return record.relativePath.left(slash + 1).toLower() + record.originalName.toLower();
}

} // namespace

QList<PhotoLogRecord> photoLogFromJournal(const BatchJournal &journal)
{
    const JournalHeader &header = journal.header;
    const QDir resultFolder(header.mode == journalmode::outputFolder ? header.outputDir : header.folder);
    QList<PhotoLogRecord> records;
    for (const JournalEntry &entry : journal.entries) {
        if (entry.status != journalstatus::done || !entry.hasPosition)
            continue;
        const QString finalPath = entry.finalPath.isEmpty() ? entry.sourcePath : entry.finalPath;
        PhotoLogRecord record;
        record.fileName = QFileInfo(finalPath).fileName();
        record.originalName = QFileInfo(entry.sourcePath).fileName();
        record.relativePath = resultFolder.relativeFilePath(finalPath);
        record.position = entry.position;
        record.captureDateTime = entry.captureDateTime;
        record.positionSource = sourceName(entry.positionSource);
        record.status = statusLabel(entry.status);
        records.append(record);
    }
    // The journal has them as they ended, which several at once make random.
    std::stable_sort(records.begin(), records.end(), [](const PhotoLogRecord &a, const PhotoLogRecord &b) {
        return sourceOrderKey(a) < sourceOrderKey(b);
    });
    return records;
}

QList<PhotoLogRecord> photoLogFromPhotos(const QString &folder, bool includeSubdirs, const LogCallback &log)
{
    QList<PhotoLogRecord> records;
    const QDir base(folder);
    for (const QFileInfo &photo : listPhotos(folder, includeSubdirs)) {
        const QString path = photo.absoluteFilePath();
        // One read of the file for both the GPS block and the date.
        PhotoMetadata metadata;
        ExifGpsData gps;
        QString error;
        if (!metadata.readFrom(path, &error) || !readExifGps(metadata, gps)) {
            if (log)
                log(QStringLiteral("Datos GPS no encontrados en EXIF para ") + photo.fileName());
            continue;
        }
        if (!isInUtmRange(gps.latitude)) {
            if (log)
                log(QStringLiteral("Posición ") + QString::fromUtf8(outOfUtmRangeWords) +
                    QStringLiteral(", no se exporta: ") + photo.fileName());
            continue;
        }
        PhotoLogRecord record;
        record.fileName = photo.fileName();
        record.originalName = record.fileName;
        record.relativePath = base.relativeFilePath(path);
        char band = 'N';
        JournalPosition &p = record.position;
        latLonToUtm(gps.latitude, gps.longitude, p.zone, band, p.easting, p.northing);
        p.band = QLatin1Char(band);
        p.latitude = gps.latitude;
        p.longitude = gps.longitude;
        p.hasAltitude = gps.hasAltitude;
        p.altitude = gps.altitude;
        p.hasDirection = gps.hasDirection;
        p.direction = gps.direction;
        QDateTime captured;
        if (readCaptureDateTime(metadata, captured))
            record.captureDateTime = captured;
        record.positionSource = planSourceName(PositionSource::Exif);
        // A photo a batch already stamped carries its mark: the same word as
        // in a run's own log.
        record.status =
            metadata.isProcessedByUs() ? statusLabel(journalstatus::done) : QStringLiteral("sin procesar");
        records.append(record);
    }
    return records;
}
