/*
 * Turns the text cells of a coordinate table into checked values, and words the message when a
 * position is refused. Parsing and range checking are separate steps, and readTablePosition chains
 * them for zone, band, easting and northing, stopping at the first that fails. The number and zone
 * parsers leave the caller's value untouched when they return false. The apostrophe put before a
 * formula-like file name is removed by the same test that added it.
 */
#include "geo/TableCells.h"

#include "geo/TableText.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

bool parseTableNumber(const QString &cell, double &value)
{
    static const QRegularExpression syntax(QStringLiteral("^[+-]?(\\d+[.,]?\\d*|[.,]\\d+)([eE][+-]?\\d+)?$"));
    if (!syntax.match(cell).hasMatch())
        return false;
    QString text = cell;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // QString::toDouble reads the C locale whatever the user's locale is.
    const double parsed = text.toDouble(&ok);
    // The syntax puts no limit on the exponent, so "1e999" gets this far and is refused here for
    // overflowing a double.
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool parseTableZone(const QString &cell, int &zone)
{
    static const QRegularExpression syntax(QStringLiteral("^[+-]?\\d+$"));
    if (!syntax.match(cell).hasMatch())
        return false;
    bool ok = false;
    // Digits alone can still exceed an int: "99999999999" matches the syntax and fails here.
    const int parsed = cell.toInt(&ok, 10);
    if (!ok)
        return false;
    zone = parsed;
    return true;
}

bool isTableZoneInRange(int zone)
{
    return zone >= 1 && zone <= 60;
}

bool isTableBand(char letter)
{
    // Case is folded for this test only; the caller's letter stays as it was written. A NUL sorts
    // below 'C' and is refused.
    const char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
    return upper >= 'C' && upper <= 'X' && upper != 'I' && upper != 'O';
}

bool isTableEastingInRange(double easting)
{
    return easting >= 100000.0 && easting <= 900000.0;
}

bool isTableNorthingInRange(double northing)
{
    return northing >= 0.0 && northing <= 10000000.0;
}

char tableZoneLetter(const QString &cell)
{
    if (cell.isEmpty())
        return 'N';
    const char16_t code = cell.at(0).unicode();
    // Narrowing a larger code would keep its low byte and could forge a valid band: U+0154 would
    // become 0x54, 'T'. NUL makes isTableBand refuse it instead.
    return code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '\0';
}

bool parseTableDateTime(const QString &cell, QDateTime &value)
{
    QDateTime parsed = QDateTime::fromString(cell, Qt::ISODate);
    // "d" and "M" also read two digits, so these take "1/5/2024 9:30" as
    // well as "01/05/2024 09:30".
    static const QStringList dayFirst{
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("d/M/yyyy H:mm:ss"),
        QStringLiteral("d/M/yyyy H:mm"),       QStringLiteral("d-M-yyyy H:mm:ss"),
        QStringLiteral("d-M-yyyy H:mm"),
    };
    // Tried in turn only until one format fits, so text that ISO 8601 already read is not
    // reinterpreted.
    for (auto it = dayFirst.cbegin(); !parsed.isValid() && it != dayFirst.cend(); ++it)
        parsed = QDateTime::fromString(cell, *it);
    if (!parsed.isValid())
        return false;
    // Rebuilt from the date and clock time alone, which drops an offset:
    // "2024-05-01T10:30:00+02:00" becomes 10:30 local time.
    value = QDateTime(parsed.date(), parsed.time(), Qt::LocalTime);
    return value.isValid();
}

QString acceptedCellExample(TableCell cell)
{
    const char *example = "";
    switch (cell) {
    case TableCell::Zone:
        example = "30";
        break;
    case TableCell::Band:
        example = "T";
        break;
    case TableCell::Easting:
        example = "345922,5";
        break;
    case TableCell::Northing:
        example = "4478135,25";
        break;
    case TableCell::Orientation:
        example = "127,5";
        break;
    case TableCell::DateTime:
        example = "01/05/2024 10:30:00";
        break;
    case TableCell::Altitude:
        example = "796,5";
        break;
    }
    return QStringLiteral(" (ejemplo de valor aceptado: %1)").arg(QLatin1String(example));
}

bool isTableHeaderLine(const QString &line)
{
    return line.contains(QLatin1String("nombre"), Qt::CaseInsensitive) &&
           (line.contains(QLatin1String("easting"), Qt::CaseInsensitive) ||
            line.contains(QLatin1String("zona"), Qt::CaseInsensitive));
}

namespace {

bool startsLikeFormula(const QString &text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && formulaStarts.contains(text.front());
}

} // namespace

QString spreadsheetSafeText(const QString &text)
{
    return startsLikeFormula(text) ? QLatin1Char('\'') + text : text;
}

QString tableFileName(const QString &cell)
{
    // The apostrophe goes only when a formula character follows it: "'=a.jpg" becomes "=a.jpg",
    // but "'tis.jpg" keeps its own.
    return cell.startsWith(QLatin1Char('\'')) && startsLikeFormula(cell.mid(1)) ? cell.mid(1) : cell;
}

QString readTablePosition(const QStringList &cells, TablePosition &position)
{
    // A column the row lacks reads as an empty cell, so a short row ends in a refusal below
    // instead of an index past the end.
    const auto cell = [&cells](int column) {
        return column < cells.size() ? cells.at(column).trimmed() : QString();
    };
    // Values are quoted in the log cut short: a cell can be megabytes.
    const auto refusal = [&](const char *what, int column, TableCell kind) {
        return QString::fromUtf8(what) + cellForLog(tableFileName(cell(0))) + QStringLiteral(": ") +
               cellForLog(cell(column)) + acceptedCellExample(kind);
    };
    // The fields are filled as the checks proceed, so after a refusal position may hold a mix of
    // new and old values; use it only when the returned text is empty.
    if (!parseTableZone(cell(1), position.zone) || !isTableZoneInRange(position.zone))
        return refusal("Zona UTM inválida para ", 1, TableCell::Zone);
    position.letter = tableZoneLetter(cell(2));
    if (!isTableBand(position.letter))
        return refusal("Letra de zona UTM inválida para ", 2, TableCell::Band);
    if (!parseTableNumber(cell(3), position.easting) || !isTableEastingInRange(position.easting))
        return refusal("Easting inválido para ", 3, TableCell::Easting);
    if (!parseTableNumber(cell(4), position.northing) || !isTableNorthingInRange(position.northing))
        return refusal("Northing inválido para ", 4, TableCell::Northing);
    return QString();
}
