#pragma once

#include "annex/AnnexEntries.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// The colour of a photo's marker on the overview.
inline const QColor annexMarkerColor = QColor(214, 39, 40);

// Where each photo falls in target (Web Mercator, the photos' extent
// fitted in with a margin, north up): the centres of their markers, in the
// order of photos.
QList<QPointF> annexOverviewPoints(const QRectF &target, const QList<AnnexEntry> &photos);

// The overview of the photos: a frame, a scale bar and each photo as a
// numbered marker (number = place in photos + 1).
void paintAnnexOverview(QPainter *painter, const QRectF &target, const QList<AnnexEntry> &photos);
