#include "geo/TxtData.h"

#include "geo/TableCells.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

TxtDataMap loadTxtData(const QString &path, LogCallback log)
{
    const auto report = [&log](const QString &line) {
        if (log)
            log(line);
    };

    TxtDataMap data;
    QFile file(path);
    // Binary mode: the stream ends lines at LF and drops the CR of CR LF, and
    // a stray CR inside a line stays part of it.
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Error al abrir el archivo TXT: ") + path);
        return data;
    }

    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    bool firstLine = true;
    QString line;
    while (in.readLineInto(&line)) {
        if (firstLine) {
            firstLine = false;
            if (isTableHeaderLine(line))
                continue;
        }
        if (line.trimmed().isEmpty())
            continue;

        const QStringList parts = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() < 5) {
            report(QStringLiteral("Línea inválida en archivo txt (menos de 5 columnas): ") + line);
            continue;
        }
        const auto cell = [&parts](int index) {
            return index < parts.size() ? parts.at(index).trimmed() : QString();
        };

        const QString name = tableFileName(cell(0));
        TxtPhotoRecord record;
        if (!parseTableZone(cell(1), record.zone)) {
            report(QStringLiteral("Zona UTM inválida para ") + name + QStringLiteral(": ") + cell(1) +
                   acceptedCellExample(TableCell::Zone));
            continue;
        }
        record.zoneLetter = tableZoneLetter(cell(2));
        if (!parseTableNumber(cell(3), record.easting)) {
            report(QStringLiteral("Easting inválido para ") + name + QStringLiteral(": ") + cell(3) +
                   acceptedCellExample(TableCell::Easting));
            continue;
        }
        if (!parseTableNumber(cell(4), record.northing)) {
            report(QStringLiteral("Northing inválido para ") + name + QStringLiteral(": ") + cell(4) +
                   acceptedCellExample(TableCell::Northing));
            continue;
        }

        const QString orientation = cell(5);
        if (!orientation.isEmpty()) {
            record.hasOrientation = parseTableNumber(orientation, record.orientation);
            if (!record.hasOrientation) {
                record.orientation = 0.0;
                report(QStringLiteral("Orientación inválida para ") + name + QStringLiteral(": ") +
                       orientation + acceptedCellExample(TableCell::Orientation));
            }
        }
        const QString dateTime = cell(6);
        if (!dateTime.isEmpty()) {
            record.hasDateTime = parseTableDateTime(dateTime, record.dateTime);
            if (!record.hasDateTime) {
                record.dateTime = QDateTime();
                report(QStringLiteral("Fecha inválida en archivo txt para ") + name + QStringLiteral(": ") +
                       dateTime + acceptedCellExample(TableCell::DateTime));
            }
        }
        const QString altitude = cell(tableAltitudeColumn);
        if (!altitude.isEmpty()) {
            record.hasAltitude = parseTableNumber(altitude, record.altitude);
            if (!record.hasAltitude) {
                record.altitude = 0.0;
                report(QStringLiteral("Altitud inválida para ") + name + QStringLiteral(": ") + altitude +
                       acceptedCellExample(TableCell::Altitude));
            }
        }

        data.insert(name, record);
    }
    return data;
}
