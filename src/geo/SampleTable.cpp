#include "geo/SampleTable.h"

#include "geo/TableCells.h"
#include "geo/Utm.h"
#include "photo/CaptureDate.h"
#include "photo/CheckedFile.h"
#include "photo/ExifGps.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace {

QFileInfoList listPhotos(const QString &folder, bool includeSubdirs)
{
    if (!includeSubdirs) {
        return QDir(folder).entryInfoList(photoNamePatterns(), QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    QFileInfoList photos;
    QDirIterator it(folder, photoNamePatterns(), QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        photos.append(it.fileInfo());
    }
    return photos;
}

QString isoText(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// Rounded as a photo's UTM name rounds it, so a row and the name the batch
// gives its photo agree; adding 0.0 turns a negative zero into a plain one.
QString roundedText(double value)
{
    return QString::number(value + 0.0, 'f', 0);
}

// Only what the photo itself says: a cell the photo cannot fill stays empty
// (no position, direction or date is ever made up). A row without a position
// is reported by the table reader and its photo left untouched by a batch.
struct SampleRow
{
    bool hasPosition = false;
    int zone = 0;
    char letter = 'N';
    double easting = 0.0;
    double northing = 0.0;
    QString orientation;
    QString dateTime;
    QString altitude;
    bool outsideUtm = false; // beyond the grid: no row at all

    QString text(const QString &name) const
    {
        if (!hasPosition)
            return QStringLiteral("%1;;;;;%2;%3;%4\n").arg(name, orientation, dateTime, altitude);
        return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8\n")
            .arg(name, QString::number(zone), QString(QLatin1Char(letter)), roundedText(easting),
                 roundedText(northing), orientation, dateTime, altitude);
    }
};

SampleRow rowFromExif(const QFileInfo &photo, const LogCallback &log)
{
    const QString path = photo.absoluteFilePath();
    SampleRow row;
    // One read of the file for both the GPS block and the date.
    PhotoMetadata metadata;
    QString error;
    const bool read = metadata.readFrom(path, &error);
    ExifGpsData gps;
    const bool found = read && readExifGps(metadata, gps);
    if (found && !isInUtmRange(gps.latitude)) {
        row.outsideUtm = true;
        if (log)
            log(QStringLiteral("Foto omitida del archivo de ejemplo, su posición está ") +
                QString::fromUtf8(outOfUtmRangeWords) + QStringLiteral(": ") + photo.fileName());
        return row;
    }
    if (found) {
        row.hasPosition = true;
        latLonToUtm(gps.latitude, gps.longitude, row.zone, row.letter, row.easting, row.northing);
        if (gps.hasDirection)
            row.orientation = QString::number(std::trunc(gps.direction) + 0.0, 'f', 0);
        // A photo without an altitude leaves its cell empty, for the altitude
        // fill to complete, rather than claiming 0 m.
        if (gps.hasAltitude)
            row.altitude = QString::number(gps.altitude + 0.0, 'f', 1);
    } else if (log) {
        log(QStringLiteral("Datos GPS no encontrados en EXIF para ") + photo.fileName() +
            QStringLiteral(": su fila queda sin posición, para completarla a mano."));
    }
    QDateTime captured;
    if (read && readCaptureDateTime(metadata, captured))
        row.dateTime = isoText(captured);
    return row;
}

} // namespace

bool createSampleTable(const QString &targetPath, const QString &folder, bool includeSubdirs, bool useExif,
                       const LogCallback &log)
{
    const auto report = [&log](const QString &line) {
        if (log)
            log(line);
    };

    // Written to a temporary file and renamed into place only when complete,
    // so a failure never leaves half a table or destroys an earlier one.
    // The rows are made once the temporary file is open: a target that cannot
    // be written is said before any photo is read.
    bool opened = false;
    const auto writeRows = [&](CheckedFile &file) {
        opened = true;
        return file.write(sampleTableContent(folder, includeSubdirs, useExif, log));
    };
    QString error;
    if (!replaceFileAtomically(targetPath, writeRows, &error)) {
        report(opened ? QStringLiteral("Error al crear el archivo de ejemplo: ") + error
                      : QStringLiteral("Error al crear el archivo de ejemplo: no se pudo abrir el archivo."));
        return false;
    }
    report(QStringLiteral("Archivo de ejemplo creado en: ") + targetPath);
    return true;
}

QByteArray sampleTableContent(const QString &folder, bool includeSubdirs, bool useExif,
                              const LogCallback &log)
{
    const auto report = [&log](const QString &line) {
        if (log)
            log(line);
    };
    QByteArray content = QByteArrayLiteral(
        "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n");
    for (const QFileInfo &photo : listPhotos(folder, includeSubdirs)) {
        // The table has no quoting: such a name would split into wrong cells
        // or rows and could never be matched again.
        const QString name = photo.fileName();
        if (name.contains(QLatin1Char(';')) || name.contains(QLatin1Char('\n')) ||
            name.contains(QLatin1Char('\r'))) {
            report(QStringLiteral(
                       "Foto omitida del archivo de ejemplo, su nombre contiene ';' o un salto de línea: ") +
                   name);
            continue;
        }
        // A text file named .jpg is no photo of the folder.
        if (!isSupportedPhotoFile(photo.absoluteFilePath())) {
            report(QStringLiteral("Archivo omitido del archivo de ejemplo, no es una imagen válida: ") +
                   name);
            continue;
        }
        SampleRow row;
        if (useExif)
            row = rowFromExif(photo, log);
        if (row.outsideUtm)
            continue;
        content += row.text(spreadsheetSafeText(name)).toUtf8();
    }
    return content;
}
