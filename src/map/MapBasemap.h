#pragma once

#include <QRectF>
#include <QString>

class QPainter;
struct MapView;

// What lies under the photos: tiles or a local raster. Painting never waits
// for it: what is not at hand yet is asked for and painted grey, and the
// basemap tells its owner when more has arrived.
class MapBasemap
{
public:
    virtual ~MapBasemap() = default;
    // Paints what it holds for view into target.
    virtual void paint(QPainter *painter, const QRectF &target, const MapView &view) const = 0;
    // The credit the source asks for, shown in the map's corner; may be empty.
    virtual QString attribution() const = 0;
};
