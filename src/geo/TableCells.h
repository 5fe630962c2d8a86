#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The cell rules of the coordinate table, shared by everything that reads
// one. Each takes the cell already trimmed.

// A first line that names the columns rather than a photo: it holds
// "nombre" and "easting" or "zona" (any case). Whatever reads or rewrites a
// table tells its header by this one rule.
bool isTableHeaderLine(const QString &line);

// The column (0-based) a row's altitude is read from: the eighth.
constexpr int tableAltitudeColumn = 7;

// A decimal number with either a point or a comma as its decimal mark (a
// spreadsheet set to Spanish writes "345922,5"; ';' separates the cells, so
// the comma is unambiguous). At most one mark, no grouping, no "inf"/"nan".
bool parseTableNumber(const QString &cell, double &value);

// A base-10 integer that fits in 32 bits.
bool parseTableZone(const QString &cell, int &zone);

// The band letter: the first character if its code is at most 255, else NUL;
// 'N' for an empty cell.
char tableZoneLetter(const QString &cell);

// The values a UTM position can have; a row outside them is refused rather
// than written into a photo's EXIF: zone 1-60, band C-X without I and O (in
// either case), easting 100 000-900 000 m, northing 0-10 000 000 m.
bool isTableZoneInRange(int zone);
bool isTableBand(char letter);
bool isTableEastingInRange(double easting);
bool isTableNorthingInRange(double northing);

// ISO 8601, "yyyy-MM-dd HH:mm:ss", or day first with '/' or '-' and the
// seconds optional ("01/05/2024 10:30", "01-05-2024 10:30:00"). The value is
// the wall-clock time written, as local time: an offset in the text does not
// move it.
bool parseTableDateTime(const QString &cell, QDateTime &value);

enum class TableCell
{
    Zone,
    Band,
    Easting,
    Northing,
    Orientation,
    DateTime,
    Altitude
};

// What follows the refused value in a message, so the reader sees an accepted
// form: " (ejemplo de valor aceptado: 345922,5)".
QString acceptedCellExample(TableCell cell);

// A row's UTM position as every reader of a table takes it.
struct TablePosition
{
    int zone = 0;
    char letter = 'N';
    double easting = 0.0;
    double northing = 0.0;
};

// Reads the position from a row's cells (as split at ';', at least five),
// or returns the message that refuses the row, the same wherever a table is
// read: "Easting inválido para a.jpg: 1,5 (ejemplo de valor aceptado: …)".
QString readTablePosition(const QStringList &cells, TablePosition &position);

// A name written into a table that a spreadsheet may open: one that starts
// like a formula (=, +, -, @, a tab or a carriage return) would run as one
// there, so it gets a leading apostrophe, which keeps it text.
QString spreadsheetSafeText(const QString &text);

// A file name cell as spreadsheetSafeText wrote it, back to the name itself.
QString tableFileName(const QString &cell);
