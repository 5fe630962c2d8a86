/*
 * Turns a coordinate table into a map from photo name to record. The file is read whole, split
 * into lines, and each line is judged on its own, so one bad row does not stop the rest. A row
 * without a usable position is dropped, while an unreadable orientation, date or altitude costs
 * only that field, whose flag stays false. A file that cannot be opened or read gives an empty
 * map, with the reason sent to the log.
 */
#include "geo/TxtData.h"

#include "geo/TableCells.h"
#include "geo/TableText.h"

#include <QFile>
#include <QHash>
#include <QStringList>

TxtDataMap loadTxtData(const QString &path, LogCallback log)
{
    // The callback is tested here, so a caller may pass an empty one and still get the rows.
    const auto report = [&log](const QString &line) {
        if (log)
            log(line);
    };

    TxtDataMap data;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Error al abrir el archivo TXT: ") + path);
        return data;
    }
    const TableLines table = readTableLines(file.readAll());
    // readAll returns what it managed to read even when it fails, so the error is checked before
    // any row is used; half a table must not pass for a whole one.
    if (file.error() != QFileDevice::NoError) {
        report(QStringLiteral("Error al abrir el archivo TXT: ") + path);
        return data;
    }
    // UTF-8 is what the table is meant to be in; any other is said, so that
    // a name that matches nothing can be traced to it.
    if (!table.encoding.startsWith(QLatin1String("UTF-8")))
        report(QStringLiteral("Tabla de coordenadas leída como ") + table.encoding + QStringLiteral(": ") +
               path);

    // The line each stored name came from, to say which of its rows counts.
    QHash<QString, int> lineOfName;
    const QStringList &lines = table.lines;
    for (int index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        // Only the first line can be a header; a similar line further down is handled as a row.
        if (index == 0 && isTableHeaderLine(line))
            continue;
        if (line.trimmed().isEmpty())
            continue;

        // Empty cells are kept so that later columns hold their index: with the orientation left
        // blank, the date is still column 6.
        const QStringList parts = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() < 5) {
            report(QStringLiteral("Línea inválida en archivo txt (menos de 5 columnas): ") +
                   cellForLog(line));
            continue;
        }
        // A column past the end of the row reads as empty, so a row of five cells skips the
        // orientation and date without a complaint.
        const auto cell = [&parts](int column) {
            return column < parts.size() ? parts.at(column).trimmed() : QString();
        };
        // Values are quoted in the log cut short: a cell can be megabytes.
        const auto refuse = [&](const QString &what, const QString &name, int column, TableCell kind) {
            report(what + cellForLog(name) + QStringLiteral(": ") + cellForLog(cell(column)) +
                   acceptedCellExample(kind));
        };

        const QString name = tableFileName(cell(0));
        TxtPhotoRecord record;
        TablePosition position;
        // An empty refusal means the position was read. A refused row leaves the loop before the
        // map is touched, so it cannot displace an earlier valid row of the same name.
        const QString refusal = readTablePosition(parts, position);
        if (!refusal.isEmpty()) {
            report(refusal);
            continue;
        }
        record.zone = position.zone;
        record.zoneLetter = position.letter;
        record.easting = position.easting;
        record.northing = position.northing;

        if (!cell(5).isEmpty()) {
            record.hasOrientation = parseTableNumber(cell(5), record.orientation);
            if (!record.hasOrientation) {
                // Put back to the default so that a failed parse leaves no partial value in the
                // record.
                record.orientation = 0.0;
                refuse(QStringLiteral("Orientación inválida para "), name, 5, TableCell::Orientation);
            }
        }
        if (!cell(6).isEmpty()) {
            record.hasDateTime = parseTableDateTime(cell(6), record.dateTime);
            if (!record.hasDateTime) {
                record.dateTime = QDateTime();
                refuse(QStringLiteral("Fecha inválida en archivo txt para "), name, 6, TableCell::DateTime);
            }
        }
        if (!cell(tableAltitudeColumn).isEmpty()) {
            record.hasAltitude = parseTableNumber(cell(tableAltitudeColumn), record.altitude);
            if (!record.hasAltitude) {
                record.altitude = 0.0;
                refuse(QStringLiteral("Altitud inválida para "), name, tableAltitudeColumn,
                       TableCell::Altitude);
            }
        }

        // The last valid row of a name wins, as it always has; now it says so.
        const auto earlier = lineOfName.constFind(name);
        if (earlier != lineOfName.constEnd())
            report(QStringLiteral("Nombre repetido en la tabla: %1 en las líneas %2 y %3; se usa la línea %3")
                       .arg(cellForLog(name))
                       .arg(*earlier)
                       .arg(index + 1));
        // Lines are counted from 1. A name at indexes 3, 7 and 9 is reported first as 4 and 8,
        // then as 8 and 10, because each insert replaces the line remembered before.
        lineOfName.insert(name, index + 1);
        data.insert(name, record);
    }
    return data;
}
