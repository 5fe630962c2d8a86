#include "annotation/AnnotationText.h"

#include "annotation/AnnotationOptions.h"
#include "annotation/CompassPoints.h"
#include "annotation/Rounding.h"
#include "geo/PhotoPosition.h"

#include <cmath>

QString formatDms(double value, const QStringList &hemispheres)
{
    const double a = std::fabs(value);
    const qint64 d = truncateTowardZero(a);
    const double fraction = a - double(d);
    const qint64 m = truncateTowardZero(fraction * 60.0);
    const qint64 s = roundHalfAwayFromZero((fraction - double(m) / 60.0) * 3600.0);
    const QString letter = value >= 0 ? hemispheres.value(0) : hemispheres.value(1);
    return QStringLiteral("%1° %2' %3\" %4").arg(d).arg(m).arg(s).arg(letter);
}

QString formatLatLonDms(double latitude, double longitude)
{
    return QStringLiteral("%1 %2").arg(formatDms(latitude, {QStringLiteral("N"), QStringLiteral("S")}),
                                       formatDms(longitude, {QStringLiteral("E"), QStringLiteral("W")}));
}

QString orientationLine(double orientation)
{
    // C remainder: a negative orientation keeps its sign. The padding goes
    // after the sign, which a zero-filled field width would put in front.
    const qint64 degrees = roundHalfAwayFromZero(orientation) % 360;
    const QString digits =
        QString::number(degrees < 0 ? -degrees : degrees).rightJustified(3, QLatin1Char('0'));
    const QString number = degrees < 0 ? QStringLiteral("-") + digits : digits;
    return QStringLiteral("%1° %2").arg(number, compassPointNames().at(compassPointIndex(orientation)));
}

QString altitudeLine(double altitude)
{
    return QStringLiteral("Altitud: %1 msnm").arg(roundHalfAwayFromZero(altitude));
}

QString dateLine(const QDateTime &dateTime, bool withTime)
{
    return dateTime.toString(withTime ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : QStringLiteral("dd/MM/yyyy"));
}

QList<TextEntry> buildTextEntries(const AnnotationOptions &options, const PhotoPosition &position,
                                  const QDateTime &captureDateTime, const QString &coordinatesText)
{
    // An unknown date is left out, never replaced by another one.
    QList<TextEntry> entries;
    if (captureDateTime.isValid())
        entries.append({dateLine(captureDateTime, options.drawTime), options.dtPosition});
    entries.append({coordinatesText, options.coordsPosition});
    if (options.drawOrientation && position.hasOrientation)
        entries.append({orientationLine(position.orientation), options.orientationPosition});
    if (options.drawAltitude && position.hasAltitude)
        entries.append({altitudeLine(position.altitude), options.altitudePosition});
    return entries;
}

TextBlocks groupTextEntries(const QList<TextEntry> &entries)
{
    TextBlocks blocks;
    for (const TextEntry &entry : entries)
        blocks[entry.position].append(entry.text);
    return blocks;
}
