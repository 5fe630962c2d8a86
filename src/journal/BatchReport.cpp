/*
 * Turns a batch journal into the CSV report and writes it to disk. writeBatchReport gets the whole
 * text from batchReportCsv, which puts the titles first and asks row for one line per entry. row
 * gathers its cells as raw text and escapes them in one last pass, so the helpers that fill cells
 * never quote anything themselves. The only shared state is two constant label tables, each built
 * on first use.
 */
#include "journal/BatchReport.h"

#include "geo/TableCells.h"
#include "photo/CheckedFile.h"

#include <QDir>
#include <QHash>
#include <QStringList>

namespace {

// Quotes are doubled before the outer pair is added, or that pair would be doubled too: a;"b"
// becomes "a;""b""". Text without a separator, quote or line break stays bare.
QString field(QString text)
{
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// A file name or a message is text from outside: kept text, not a formula,
// in the spreadsheet that opens the report.
QString textField(const QString &text)
{
    // The guard must see the raw text: once field has wrapped it, the first character would be a
    // quote mark.
    return field(spreadsheetSafeText(text));
}

// QString::number writes a point whatever the locale, so 40.4168 with 6 decimals gives
// "40,416800". The comma needs no quoting, as cells are separated by ';'.
QString decimal(double value, int decimals)
{
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString relativeTo(const QString &folder, const QString &path)
{
    // A photo without a result file keeps an empty cell. An empty folder is handled apart because
    // QDir would take it for the current directory.
    if (path.isEmpty())
        return {};
    return folder.isEmpty() ? path : QDir(folder).relativeFilePath(path);
}

// How a written photo's stamps went in; empty for a photo not written.
QString codingLabel(const JournalEntry &entry)
{
    if (entry.nothingToStamp)
        return QStringLiteral("nada que estampar");
    static const QHash<QString, QString> labels{
        {stampcoding::spliced, QStringLiteral("empalmado")},
        {stampcoding::recoded, QStringLiteral("recodificado")},
        {stampcoding::recompressed, QStringLiteral("recomprimido")},
    };
    // The code itself is the fallback, so an unknown one shows as it is and an empty one leaves
    // the cell empty.
    return labels.value(entry.coding, entry.coding);
}

QString row(const JournalHeader &header, const JournalEntry &entry)
{
    const QString resultFolder = header.mode == journalmode::outputFolder ? header.outputDir : header.folder;
    const JournalPosition &p = entry.position;
    QStringList cells{relativeTo(header.folder, entry.sourcePath), relativeTo(resultFolder, entry.finalPath),
                      statusLabel(entry.status), entry.message};
    // Both branches add five cells; one fewer would shift the date and the stamping under the
    // wrong titles. A missing altitude or direction becomes an empty cell, not "0,0".
    if (entry.hasPosition) {
        cells << QStringLiteral("%1%2 %3 %4")
                     .arg(p.zone)
                     .arg(p.band)
                     .arg(QString::number(p.easting, 'f', 0))
                     .arg(QString::number(p.northing, 'f', 0))
              << decimal(p.latitude, 6) << decimal(p.longitude, 6)
              << (p.hasAltitude ? decimal(p.altitude, 1) : QString())
              << (p.hasDirection ? decimal(p.direction, 1) : QString());
    } else {
        cells << QString() << QString() << QString() << QString() << QString();
    }
    cells << (entry.captureDateTime.isValid()
                  ? entry.captureDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                  : QString());
    cells << codingLabel(entry);
    // The names and the reason are outside text; the rest is ours.
    for (int i = 0; i < cells.size(); ++i)
        cells[i] = (i <= 1 || i == 3) ? textField(cells[i]) : field(cells[i]);
    return cells.join(QLatin1Char(';'));
}

} // namespace

// The three intent statuses share one word: an intent still standing when the journal is read
// belongs to a photo whose end was not recorded.
QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> labels{
        {journalstatus::done, QStringLiteral("procesada")},
        {journalstatus::failed, QStringLiteral("fallida")},
        {journalstatus::noPosition, QStringLiteral("sin posición")},
        {journalstatus::alreadyProcessed, QStringLiteral("ya procesada")},
        {journalstatus::notImage, QStringLiteral("no es imagen")},
        {journalstatus::leftUntouched, QStringLiteral("sin tocar (cancelado)")},
        {journalstatus::renaming, QStringLiteral("interrumpida")},
        {journalstatus::replacing, QStringLiteral("interrumpida")},
        {journalstatus::creating, QStringLiteral("interrumpida")},
        {journalstatus::restored, QStringLiteral("restaurada")},
        {journalstatus::renamedBack, QStringLiteral("nombre original devuelto")},
        {journalstatus::removed, QStringLiteral("eliminada")},
        {journalstatus::leftAlone, QStringLiteral("no se toca")},
        {journalstatus::nothingToUndo, QStringLiteral("nada que deshacer")},
    };
    return labels.value(status, status);
}

QByteArray batchReportCsv(const BatchJournal &journal)
{
    // Eleven titles, in the order in which row adds its cells; a new column has to be added in
    // both places.
    QStringList lines{
        QStringLiteral("Nombre original;Nombre nuevo;Estado;Motivo;UTM;Latitud;Longitud;Altitud;"
                       "Dirección;Fecha de captura;Estampado")};
    for (const JournalEntry &entry : journal.entries)
        lines << row(journal.header, entry);
    // CRLF, as spreadsheet programs write CSV themselves.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

bool writeBatchReport(const QString &path, const BatchJournal &journal, QString *error)
{
    QString cause;
    if (!replaceFileAtomically(path, batchReportCsv(journal), &cause)) {
        if (error)
            *error = QStringLiteral("No se pudo escribir el informe ") + path + QStringLiteral(" (") + cause +
                     QLatin1Char(')');
        return false;
    }
    return true;
}
