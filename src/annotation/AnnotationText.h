#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct AnnotationOptions;
struct PhotoPosition;

// One line of the text stamp and the position name of the corner it goes to.
struct TextEntry
{
    QString text;
    QString position;
};

// Position name to the lines stacked there, top to bottom; iterated in plain
// (case-sensitive) order of the position names.
using TextBlocks = QMap<QString, QStringList>;

// 33° 26' 12" S: degrees and minutes truncated, seconds rounded half away
// from zero without carrying into the minutes (so 60 can appear).
// hemispheres holds the letter for values >= 0, then the one for negatives.
QString formatDms(double value, const QStringList &hemispheres);

// Latitude (N/S) and longitude (E/W) in degrees-minutes-seconds.
QString formatLatLonDms(double latitude, double longitude);

// "045° NE": the rounded orientation, remainder of 360 keeping its sign,
// written with at least three digits ("-010" for -10), and its compass point.
QString orientationLine(double orientation);

// "Altitud: 523 msnm".
QString altitudeLine(double altitude);

// "dd/MM/yyyy HH:mm:ss" with the time, "dd/MM/yyyy" without.
QString dateLine(const QDateTime &dateTime, bool withTime);

// The photo's lines in stamping order (date when known, coordinates, then
// orientation and altitude when asked for and known), each with its position
// name.
QList<TextEntry> buildTextEntries(const AnnotationOptions &options, const PhotoPosition &position,
                                  const QDateTime &captureDateTime, const QString &coordinatesText);

// Lines sharing a position name form one block and keep their entry order.
TextBlocks groupTextEntries(const QList<TextEntry> &entries);
