#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTransform>

class QPainter;
struct AnnotationOptions;
struct PhotoFacts;

// The boxes, in pixels of the upright photo of imageSize, that
// paintAnnotations may change: the logo's, each text block's (its background
// and a margin for the glyphs' overhang) and the compass rose's. Boxes may
// reach past the image's edges.
QList<QRect> annotationBoxes(QSize imageSize, const AnnotationOptions &options, const PhotoFacts &facts);

// The size a viewer shows a stored frame of storedSize with the EXIF
// orientation (1 to 8; anything else is taken as 1).
QSize uprightSizeOf(QSize storedSize, int orientation);

// Maps the upright view's coordinates into the stored frame's, so that what
// is painted through it stands upright once a viewer applies the orientation.
QTransform uprightToStored(QSize storedSize, int orientation);

// The upright boxes of annotationBoxes in the stored frame.
QList<QRect> storedAnnotationBoxes(QSize storedSize, int orientation, const AnnotationOptions &options,
                                   const PhotoFacts &facts);

// Paints every stamp onto pixels, the part of the stored frame (of
// storedSize) whose top left corner is origin, turned so that a viewer
// applying the orientation shows them as annotateImage places them on the
// upright photo; only the elements whose boxes reach that part are painted.
// Returns the lines to report (the compass rose's where it is painted).
QStringList paintAnnotationsInStoredFrame(QImage &pixels, const QPoint &origin, QSize storedSize,
                                          int orientation, const AnnotationOptions &options,
                                          const PhotoFacts &facts);
