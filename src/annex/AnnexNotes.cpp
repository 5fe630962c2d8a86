/*
 * Reads a semicolon-separated table into a lookup from photo name to note: the header picks the
 * column, and the later rows give the pairs.
 */
#include "annex/AnnexNotes.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

bool isDescriptionHeader(const QString &cell)
{
    const QString name = cell.trimmed().toLower();
    return name == QLatin1String("descripcion") || name == QStringLiteral("descripción");
}

} // namespace

QHash<QString, QString> tableDescriptions(const QString &tablePath)
{
    QHash<QString, QString> notes;
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    if (!in.readLineInto(&line))
        return notes;
    // A spreadsheet's UTF-8 mark is not part of the first name.
    if (line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    const QStringList header = line.split(QLatin1Char(';'));
    int column = -1;
    // Starts at 1 because cell 0 is the key; the first matching header wins.
    for (int i = 1; i < header.size(); ++i)
        if (isDescriptionHeader(header[i])) {
            column = i;
            break;
        }
    if (column < 0)
        return notes;
    while (in.readLineInto(&line)) {
        const QStringList cells = line.split(QLatin1Char(';'));
        // A row must reach the note's column: with column 3, it needs four cells or more.
        if (cells.size() <= column || cells[0].trimmed().isEmpty())
            continue;
        // When a name comes twice, its last row wins, even with an empty note.
        notes.insert(cells[0].trimmed(), cells[column].trimmed());
    }
    return notes;
}
