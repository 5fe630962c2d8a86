#pragma once

#include <QString>

// "1 foto", "3 fotos": a count with its noun in the number it takes.
inline QString countOf(long long count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
