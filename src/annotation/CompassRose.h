#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The compass rose of one photo in a new size x size ARGB image with a
// transparent background; null when size <= 0.
// style: 0 point names with a two-tone arrow, 1 graduated dial with a two-tone
// arrow, 2 classic needle, 3 numbered (triangle marker and the orientation at
// the centre); any other style leaves the image transparent.
// rotate: turn the dial so that the pointer points up instead of turning the
// pointer to orientation (degrees clockwise from north).
// fontFamily: for the letters (the system sans-serif when empty). compassRatio scales the ring's width.
QImage createCompassRose(int size, const QString &fontFamily, bool rotate, int style,
                         const QColor &arrowColor, double orientation, double compassRatio);

// The text at the centre of the numbered style: "45° NE", the orientation
// rounded without wrapping ("360° N" for 359.6) and its compass point.
QString compassCentreLabel(double orientation);
