#pragma once

#include "map/MapView.h"
#include "map/PhotoMapScene.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

class MapBasemap;
class QPainter;

// The one painter of the map: the window's page, its PNG export and the
// annex's overview page all draw through renderPhotoMap.
//
// Typical use, for a page of a report:
//     const PhotoMapScene scene = ...;                 // photos (and track)
//     const MapProjection utm = photoMapProjection(scene);
//     const MapView view = fitPhotoMap(scene, utm, target.size());
//     MapRenderOptions options;
//     options.numbers = true;
//     renderPhotoMap(painter, target, scene, view, nullptr, options);
// The projections come from the GIS module (loaded on first use, a tenth of
// a second): make them off the GUI thread.

// The scene's points in one projection, sorted for painting only what is in
// view. Made once per scene and projection; the window keeps it.
struct MappedPhotos
{
    MapProjection projection;
    QList<QPointF> points;     // per scene photo, in map units; NaN when it has no point
    QList<double> northAngles; // per photo: radians from the map's up to true north, clockwise
    QList<int> byX;            // photos with a point, by increasing x
    QList<QPolygonF> tracks;   // in map units
    QRectF bounds;             // of the points (and the tracks); empty when none
};

MappedPhotos mapPhotos(const PhotoMapScene &scene, const MapProjection &projection);

// The UTM zone most of the scene's photos lie in (the first photo's when
// tied; zone 19 south without any).
MapProjection photoMapProjection(const PhotoMapScene &scene, QString *error = nullptr);

// "Ajustar a las fotos": the view of projection in which every point of the
// scene fits into size.
MapView fitPhotoMap(const MappedPhotos &mapped, const QSizeF &size);
MapView fitPhotoMap(const PhotoMapScene &scene, const MapProjection &projection, const QSizeF &size);

struct MapRenderOptions
{
    bool grid = true;     // the UTM grid with its labels
    bool numbers = false; // each photo's number beside its point
    bool scaleBar = true;
    bool attribution = true;  // the basemap's credit
    int selected = -1;        // the scene photo ringed, -1 for none
    double pointRadius = 5.0; // pixels
};

// Draws into target: the basemap (or a plain background without one), the
// UTM grid, the tracks, the photos as points with a wedge toward their
// direction in their status's colour, the scale bar and the attribution.
// Only what falls in target is painted; points that would land on a pixel
// already painted in the same colour are skipped, so that 10,000 photos
// cost what the pixels cost. The painter's state is restored on return.
void renderPhotoMap(QPainter *painter, const QRectF &target, const PhotoMapScene &scene,
                    const MappedPhotos &mapped, const MapView &view, const MapBasemap *basemap,
                    const MapRenderOptions &options = {});

// The same, mapping the scene first (for a single picture of it).
void renderPhotoMap(QPainter *painter, const QRectF &target, const PhotoMapScene &scene, const MapView &view,
                    const MapBasemap *basemap, const MapRenderOptions &options = {});

// The photo whose point is nearest pixel within radius pixels, -1 for none.
int photoAtPixel(const MappedPhotos &mapped, const MapView &view, const QRectF &target, const QPointF &pixel,
                 double radius = 8.0);

// The grid's spacing at a ground scale: 100 m, 1 km, 10 km or 100 km, the
// finest whose lines stay minPixels apart.
double gridSpacingMetres(double metresPerPixel, double minPixels = 70.0);

// A round length (1, 2 or 5 times a power of ten metres) near maxPixels
// long at the scale, and its label ("500 m", "2 km").
double scaleBarMetres(double metresPerPixel, double maxPixels = 120.0);
QString scaleBarLabel(double metres);
