/*
 * Builds the caption of one annex photo as a list of lines, from the entry's fields and the two
 * arguments alone. Missing values become fixed texts, so the altitude and direction line is
 * present either way.
 */
#include "annex/AnnexCaption.h"

#include "annotation/CompassPoints.h"
#include "annotation/Rounding.h"

namespace {

const QString unknown = QStringLiteral("sin dato");

QString wholeNumber(double value)
{
    return QString::number(roundHalfAwayFromZero(value));
}

} // namespace

QString annexDateText(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : unknown;
}

QStringList annexCaptionLines(const AnnexEntry &photo, int number, bool showLatLon)
{
    const JournalPosition &p = photo.position;
    QStringList lines;
    // The file name goes in last, so a "%1" inside it stays as text and isn't taken for a
    // placeholder.
    lines << QStringLiteral("Foto %1: %2").arg(number).arg(photo.fileName);
    lines << QStringLiteral("Fecha: ") + annexDateText(photo.captureDateTime);
    if (photo.hasPosition) {
        lines << QStringLiteral("UTM %1%2  E %3  N %4")
                     .arg(p.zone)
                     .arg(p.band)
                     .arg(wholeNumber(p.easting), wholeNumber(p.northing));
        if (showLatLon)
            lines << QStringLiteral("Lat. %1°  Lon. %2°")
                         .arg(QString::number(p.latitude, 'f', 6), QString::number(p.longitude, 'f', 6));
    } else {
        lines << QStringLiteral("sin posición");
    }
    const QString altitude = p.hasAltitude ? wholeNumber(p.altitude) + QStringLiteral(" m") : unknown;
    QString direction = unknown;
    if (p.hasDirection) {
        const qint64 degrees = roundHalfAwayFromZero(p.direction);
        // Rounding can reach 360, and the double remainder folds the result into 0 to 359: 359.6
        // becomes 360 and then 0, and -90 becomes 270. The compass point comes from the unrounded
        // direction.
        direction = QStringLiteral("%1° (%2)")
                        .arg(((degrees % 360) + 360) % 360)
                        .arg(compassPointNames().at(compassPointIndex(p.direction)));
    }
    lines << QStringLiteral("Altitud: %1  Dirección: %2").arg(altitude, direction);
    if (!photo.note.isEmpty())
        lines << QStringLiteral("Nota: ") + photo.note;
    return lines;
}
