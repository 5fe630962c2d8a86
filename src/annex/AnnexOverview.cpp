/*
 * Draws the numbered overview map by turning annex entries into the map's own scene and giving
 * that to the map renderer. The projection is settled first, since the mapped points, the view and
 * the basemap image all depend on it. A missing basemap is reported but still leaves a map; a
 * missing projection leaves a framed message.
 */
#include "annex/AnnexOverview.h"

#include "map/PhotoMapRender.h"

#include <QPainter>

#include <memory>

PhotoMapScene annexMapScene(const QList<AnnexEntry> &photos)
{
    PhotoMapScene scene;
    for (int i = 0; i < photos.size(); ++i) {
        const AnnexEntry &entry = photos[i];
        MapPhoto photo;
        // The same count from 1 that the captions get, so the order of photos must not change
        // between the map and the photo pages.
        photo.number = i + 1;
        photo.path = entry.path;
        photo.name = entry.fileName;
        photo.hasPosition = entry.hasPosition;
        photo.position.zone = entry.position.zone;
        photo.position.zoneLetter = char(entry.position.band.toLatin1());
        photo.position.easting = entry.position.easting;
        photo.position.northing = entry.position.northing;
        photo.position.hasOrientation = entry.position.hasDirection;
        photo.position.orientation = entry.position.direction;
        photo.position.hasAltitude = entry.position.hasAltitude;
        photo.position.altitude = entry.position.altitude;
        photo.latitude = entry.position.latitude;
        photo.longitude = entry.position.longitude;
        photo.captureDateTime = entry.captureDateTime;
        photo.status = MapPhotoStatus::Done;
        scene.photos.append(photo);
    }
    return scene;
}

MapView annexMapView(const MappedPhotos &mapped, const QSizeF &size)
{
    // A few metres a pixel at least: one photo, or a handful a few steps
    // apart, still show the grid around them.
    return fittedView(mapped.projection, mapped.bounds, size, 60.0, 0.5);
}

bool paintAnnexOverview(QPainter *painter, const QRectF &target, const QList<AnnexEntry> &photos,
                        QString *error, const BasemapChoice &basemap, const BasemapWait &wait,
                        QString *basemapError)
{
    const PhotoMapScene scene = annexMapScene(photos);
    QString problem;
    QString basemapProblem;
    MapProjection projection;
    // A basemap brings its own projection. If that one is not valid, the photos' projection takes
    // its place and basemapProblem keeps the reason.
    if (basemap.kind != BasemapChoice::Kind::None)
        projection = basemapProjection(basemap, &basemapProblem);
    if (!projection.isValid())
        projection = photoMapProjection(scene, &problem);
    if (!projection.isValid()) {
        painter->save();
        painter->setPen(QPen(QColor(150, 150, 150), 1.0));
        painter->drawRect(target);
        painter->drawText(target, Qt::AlignCenter | Qt::TextWordWrap,
                          QStringLiteral("Mapa no disponible: ") + problem);
        painter->restore();
        if (error)
            *error = problem;
        return false;
    }
    const MappedPhotos mapped = mapPhotos(scene, projection);
    const MapView view = annexMapView(mapped, target.size());
    MapRenderOptions options;
    options.numbers = true;
    options.pointRadius = 6.0;
    std::unique_ptr<StillBasemap> under;
    // After a problem above, the view may be in the photos' projection, where the basemap's image
    // would not line up, so none is composed.
    if (basemap.kind != BasemapChoice::Kind::None && basemapProblem.isEmpty()) {
        const QImage image = composeBasemap(basemap, view, target.size().toSize(), wait, &basemapProblem);
        if (!image.isNull())
            under = std::make_unique<StillBasemap>(image, basemap.attribution);
    }
    if (basemapError)
        *basemapError = basemapProblem;
    // The renderer gets a plain pointer, so under has to stay alive until this call returns.
    renderPhotoMap(painter, target, scene, mapped, view, under.get(), options);
    painter->save();
    painter->setPen(QPen(QColor(120, 120, 120), 1.0));
    // Without this, a brush left in the painter would fill the frame and cover the map.
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(target);
    painter->restore();
    return true;
}
