#include "geo/TxtData.h"

#include "geo/TableCells.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

bool parseDateTime(const QString &text, QDateTime &value)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (!parsed.isValid())
        return false;
    // The table holds wall-clock times; an offset in the text must not move them.
    value = QDateTime(parsed.date(), parsed.time(), Qt::LocalTime);
    return value.isValid();
}

bool isHeaderLine(const QString &line)
{
    return line.contains(QLatin1String("nombre"), Qt::CaseInsensitive) &&
           (line.contains(QLatin1String("easting"), Qt::CaseInsensitive) ||
            line.contains(QLatin1String("zona"), Qt::CaseInsensitive));
}

} // namespace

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
            if (isHeaderLine(line))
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

        const QString name = cell(0);
        TxtPhotoRecord record;
        if (!parseTableZone(cell(1), record.zone)) {
            report(QStringLiteral("Zona UTM inválida para ") + name + QStringLiteral(": ") + cell(1));
            continue;
        }
        record.zoneLetter = tableZoneLetter(cell(2));
        if (!parseTableNumber(cell(3), record.easting)) {
            report(QStringLiteral("Easting inválido para ") + name + QStringLiteral(": ") + cell(3));
            continue;
        }
        if (!parseTableNumber(cell(4), record.northing)) {
            report(QStringLiteral("Northing inválido para ") + name + QStringLiteral(": ") + cell(4));
            continue;
        }

        const QString orientation = cell(5);
        if (!orientation.isEmpty()) {
            record.hasOrientation = parseTableNumber(orientation, record.orientation);
            if (!record.hasOrientation) {
                record.orientation = 0.0;
                report(QStringLiteral("Orientación inválida para ") + name + QStringLiteral(": ") +
                       orientation);
            }
        }
        const QString dateTime = cell(6);
        if (!dateTime.isEmpty()) {
            record.hasDateTime = parseDateTime(dateTime, record.dateTime);
            if (!record.hasDateTime) {
                record.dateTime = QDateTime();
                report(QStringLiteral("Fecha inválida en archivo txt para ") + name + QStringLiteral(": ") +
                       dateTime);
            }
        }
        const QString altitude = cell(7);
        if (!altitude.isEmpty()) {
            record.hasAltitude = parseTableNumber(altitude, record.altitude);
            if (!record.hasAltitude) {
                record.altitude = 0.0;
                report(QStringLiteral("Altitud inválida para ") + name + QStringLiteral(": ") + altitude);
            }
        }

        data.insert(name, record);
    }
    return data;
}
