#pragma once

#include "map/MapProjection.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// What part of the map is seen: the point at the centre of the target and
// how many map units one pixel spans, in a projection. The map's y axis
// points north, the painter's down.
struct MapView
{
    MapProjection projection;
    QPointF centre;             // map units
    double unitsPerPixel = 1.0; // map units (metres for UTM and Web Mercator) per pixel

    // target: the painter's rectangle the view fills.
    QPointF toPixel(const QPointF &mapPoint, const QRectF &target) const;
    QPointF toMap(const QPointF &pixel, const QRectF &target) const;
    // The map's rectangle under target (y up: top() is the southern edge).
    QRectF visibleArea(const QRectF &target) const;
    // Metres on the ground one pixel spans at the centre, eastward.
    double metresPerPixel() const;
};

// The view zoomed by factor (> 1 closer) keeping the map point under pixel
// where it is.
MapView zoomedAbout(const MapView &view, const QPointF &pixel, const QRectF &target, double factor);

// The view moved so that the map follows the pointer by delta pixels.
MapView panned(const MapView &view, const QPointF &delta);

// The view of projection in which every point of area (map units, y up)
// fits into size with margin pixels around; at least minUnitsPerPixel per
// pixel (a single photo is not seen from a metre away).
MapView fittedView(const MapProjection &projection, const QRectF &area, const QSizeF &size,
                   double margin = 24.0, double minUnitsPerPixel = 0.25);
