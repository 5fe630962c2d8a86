#pragma once

#include "annotation/AnnotationText.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;
struct BatchState;
struct PhotoContext;
struct ProcessingOptions;

// Opens the photo's working file upright and paints the logo, the text blocks
// and the compass rose onto it. Null (with the reason added to lines) when
// the file cannot be opened.
QImage annotateImage(const BatchState &batch, const PhotoContext &photo, QStringList &lines);

// Everything annotateImage paints, in its order (logo, text blocks, compass
// rose), onto a painter already open on an image of imageSize pixels.
void paintAnnotations(QPainter *painter, QSize imageSize, const BatchState &batch, const PhotoContext &photo);

// "UTM 19J 500000 6000000", or with drawGeo the latitude and longitude in
// degrees-minutes-seconds (from the listed photo's EXIF GPS in EXIF mode,
// keeping the UTM form when it has none; from the UTM position otherwise).
QString coordinatesLine(const ProcessingOptions &options, const PhotoContext &photo);

// The stamp's font: family when given, else the system sans-serif; its point
// size follows the image height and is never below 10.
QFont textFont(const QString &family, double fontSizeRatio, int imageHeight);

// The logo, logoRatio of the image width wide, in the named corner (top left
// for any unknown name). Nothing for a null logo or a box of no pixels.
void paintLogo(QPainter *painter, QSize imageSize, const QImage &logo, double logoRatio,
               const QString &position);

// One block per position, with the painter's font and pen; a "derecha"
// position is right-aligned and an "abajo" one sits at the bottom. background
// puts a translucent rounded box behind each block.
void paintTextBlocks(QPainter *painter, QSize imageSize, const TextBlocks &blocks, bool background);

// The rose image in the named corner (bottom right for any unknown name).
void paintCompassRose(QPainter *painter, QSize imageSize, const QImage &rose, const QString &position);
