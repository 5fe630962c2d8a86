#include "annotation/CompassPoints.h"

#include "annotation/Rounding.h"

const QStringList &compassPointNames()
{
    // A function-local static is initialised exactly once, even when several
    // photos reach it at the same time.
    static const QStringList names{
        QStringLiteral("N"), QStringLiteral("NNE"), QStringLiteral("NE"), QStringLiteral("ENE"),
        QStringLiteral("E"), QStringLiteral("ESE"), QStringLiteral("SE"), QStringLiteral("SSE"),
        QStringLiteral("S"), QStringLiteral("SSW"), QStringLiteral("SW"), QStringLiteral("WSW"),
        QStringLiteral("W"), QStringLiteral("WNW"), QStringLiteral("NW"), QStringLiteral("NNW"),
    };
    return names;
}

int compassPointIndex(double orientation)
{
    const qint64 k = roundHalfAwayFromZero(orientation / 22.5);
    return int(((k % 16) + 16) % 16);
}
