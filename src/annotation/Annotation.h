#pragma once

#include "annotation/AnnotationText.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;
struct AnnotationOptions;
struct PhotoFacts;

// Paints the logo, the text blocks and the compass rose onto image (first
// turned into a format that can be painted on in colour) and returns it. The
// lines to report (the compass rose's) are added to logLines. A null image
// stays null.
QImage annotateImage(QImage image, const AnnotationOptions &options, const PhotoFacts &facts,
                     QStringList &logLines);

// Everything annotateImage paints, in its order (logo, text blocks, compass
// rose), onto a painter already open on an image of imageSize pixels. Returns
// the lines to report.
QStringList paintAnnotations(QPainter *painter, QSize imageSize, const AnnotationOptions &options,
                             const PhotoFacts &facts);

// "UTM 19J 500000 6000000", or with drawGeo the latitude and longitude in
// degrees-minutes-seconds when the facts hold them (keeping the UTM form
// otherwise).
QString coordinatesLine(const AnnotationOptions &options, const PhotoFacts &facts);

// The stamp's font: family when given, else the system sans-serif; its point
// size follows the image height and is never below 10.
QFont textFont(const QString &family, double fontSizeRatio, int imageHeight);

// The logo, logoRatio of the image width wide, in the named corner (top left
// for any unknown name). Nothing for a null logo or a box of no pixels.
// scaled, when not null, is the logo already scaled for imageSize (see
// scaledLogo), painted as it is.
void paintLogo(QPainter *painter, QSize imageSize, const QImage &logo, double logoRatio,
               const QString &position, const QImage &scaled = QImage());

// The box the logo takes on an image of imageSize; empty when it takes none.
QSize logoBox(QSize imageSize, QSize logoSize, double logoRatio);

// The logo as paintLogo paints it on an image of imageSize; null when it
// paints none.
QImage scaledLogo(const QImage &logo, QSize imageSize, double logoRatio);

// One block per position, with the painter's font and pen; a "derecha"
// position is right-aligned and an "abajo" one sits at the bottom. background
// puts a translucent rounded box behind each block.
void paintTextBlocks(QPainter *painter, QSize imageSize, const TextBlocks &blocks, bool background);

// The rose image in the named corner (bottom right for any unknown name).
void paintCompassRose(QPainter *painter, QSize imageSize, const QImage &rose, const QString &position);
