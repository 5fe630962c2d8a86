#include "geo/TableCells.h"

#include <QRegularExpression>

#include <cmath>

bool parseTableNumber(const QString &cell, double &value)
{
    static const QRegularExpression syntax(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!syntax.match(cell).hasMatch())
        return false;
    bool ok = false;
    const double parsed = cell.toDouble(&ok);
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
    const int parsed = cell.toInt(&ok, 10);
    if (!ok)
        return false;
    zone = parsed;
    return true;
}

char tableZoneLetter(const QString &cell)
{
    if (cell.isEmpty())
        return 'N';
    const char16_t code = cell.at(0).unicode();
    return code <= 0xFF ? static_cast<char>(static_cast<unsigned char>(code)) : '\0';
}
