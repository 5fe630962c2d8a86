/*
 * Converts between map units and painter pixels around a shared centre, flipping y on the way, and
 * derives new views by changing only the centre and the scale. The views are values: zooming and
 * panning return a changed copy.
 */
#include "map/MapView.h"

#include <algorithm>
#include <cmath>

QPointF MapView::toPixel(const QPointF &mapPoint, const QRectF &target) const
{
    // With centre (500, 1000), 2 units per pixel and a target of 800 x 600 at the origin, map
    // point (700, 1100) lands on pixel (500, 250).
    const QPointF c = target.center();
    return QPointF(c.x() + (mapPoint.x() - centre.x()) / unitsPerPixel,
                   c.y() - (mapPoint.y() - centre.y()) / unitsPerPixel);
}

QPointF MapView::toMap(const QPointF &pixel, const QRectF &target) const
{
    const QPointF c = target.center();
    return QPointF(centre.x() + (pixel.x() - c.x()) * unitsPerPixel,
                   centre.y() - (pixel.y() - c.y()) * unitsPerPixel);
}

QRectF MapView::visibleArea(const QRectF &target) const
{
    const double w = target.width() * unitsPerPixel;
    const double h = target.height() * unitsPerPixel;
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

double MapView::metresPerPixel() const
{
    return unitsPerPixel * projection.metresPerUnit(centre);
}

MapView zoomedAbout(const MapView &view, const QPointF &pixel, const QRectF &target, double factor)
{
    // Written as a negation so that NaN is turned away too.
    if (!(factor > 0.0))
        return view;
    MapView zoomed = view;
    const QPointF anchor = view.toMap(pixel, target);
    zoomed.unitsPerPixel = view.unitsPerPixel / factor;
    // Keep anchor under pixel.
    const QPointF moved = zoomed.toMap(pixel, target);
    zoomed.centre += anchor - moved;
    return zoomed;
}

MapView panned(const MapView &view, const QPointF &delta)
{
    MapView moved = view;
    // A drag of (10, 5) at 2 units per pixel moves the centre by (-20, +10).
    moved.centre += QPointF(-delta.x() * view.unitsPerPixel, delta.y() * view.unitsPerPixel);
    return moved;
}

MapView fittedView(const MapProjection &projection, const QRectF &area, const QSizeF &size, double margin,
                   double minUnitsPerPixel)
{
    MapView view;
    view.projection = projection;
    view.centre = area.center();
    const double width = std::max(1.0, size.width() - 2 * margin);
    const double height = std::max(1.0, size.height() - 2 * margin);
    // The tighter side decides: 1600 x 600 units in 800 x 600 usable pixels needs 2 units per
    // pixel.
    view.unitsPerPixel = std::max({area.width() / width, area.height() / height, minUnitsPerPixel});
    return view;
}
