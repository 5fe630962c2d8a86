/*
 * Turns the user's basemap text into a finished picture for one view. basemapChoiceFromText sorts
 * the text into a kind and a source; basemapProjection gives the system in which the caller must
 * build the MapView; composeBasemap then blocks until the image is ready, and StillBasemap draws
 * that image. A raster is opened, read once at the wanted resolution and closed, while tiles run
 * through an XyzTileBasemap inside a local event loop. Failures come back as a null image, an
 * invalid projection or a choice of kind None, with the reason in error when the caller passes
 * one.
 */
#include "map/StillBasemap.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"
#include "map/MapView.h"
#include "map/TileUrlTemplate.h"
#include "map/XyzTileBasemap.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

namespace {

// The same grey that XyzTileBasemap::paint fills with, so gaps look alike under a raster and under
// tiles.
const QColor missingGrey(0xdc, 0xdc, 0xdc);

// Draws the part of the raster inside the view on grey ground. Cancellation and the timeout are
// not looked at in here: composeBasemap asks cancelled once before calling, and the read then runs
// to its end.
QImage composeRaster(const BasemapChoice &choice, const MapView &view, const QSize &size,
                     const BasemapWait &wait, QString *error)
{
    GisLibrary *gis = gisLibrary(error);
    if (!gis)
        return QImage();
    std::unique_ptr<MapRaster> raster = gis->openMapRaster(choice.source, error);
    if (!raster)
        return QImage();
    // Scales below 1 are raised to 1. With 2.0, a size of 800 × 600 gives an image of 1600 × 1200.
    const double scale = std::max(1.0, wait.rasterScale);
    QImage image(QSize(std::lround(size.width() * scale), std::lround(size.height() * scale)),
                 QImage::Format_RGB32);
    image.fill(missingGrey);
    const QRectF target(QPointF(0, 0), QSizeF(size));
    // Clipping to the raster's extent keeps the read, and the pixels asked for, to what can be
    // seen.
    const QRectF area = view.visibleArea(target).intersected(raster->extent());
    // A view that misses the raster is no failure: the plain grey image is returned and not a null
    // one.
    if (area.isEmpty())
        return image;
    // Asks for as many pixels as the area covers in the image: 5000 map units at 10 units a pixel
    // and scale 2 make 1000. At least 1 each way, so that a sliver of raster does not round to an
    // empty read.
    const QSize pixels(std::max(1, int(std::lround(area.width() / view.unitsPerPixel * scale))),
                       std::max(1, int(std::lround(area.height() / view.unitsPerPixel * scale))));
    const QImage read = raster->read(area, pixels, error);
    if (read.isNull())
        return QImage();
    // Map y grows northwards, so QRectF's bottom() is the north edge and gives the top left corner
    // in pixels. toPixel works in view pixels, hence the factor to reach image pixels.
    const QRectF where(view.toPixel(QPointF(area.left(), area.bottom()), target) * scale,
                       view.toPixel(QPointF(area.right(), area.top()), target) * scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(where, read);
    return image;
}

// Paints twice: the first pass tells the tile source what the view needs, the second draws what
// has come. The image has exactly size pixels, as rasterScale does not apply to tiles. The
// QObjects belong to the calling thread, and the loop run here delivers their network replies.
QImage composeTiles(const BasemapChoice &choice, const MapView &view, const QSize &size,
                    const BasemapWait &wait, QString *error)
{
    // The map's own tile source, in an event loop of this thread: its rules
    // for the service and the cache hold here as in the window.
    XyzTileBasemap tiles(TileUrlTemplate{choice.source}, choice.attribution,
                         wait.cacheFolder.isEmpty() ? mapTileCacheFolder() : wait.cacheFolder);
    QImage image(size, QImage::Format_RGB32);
    const QRectF target(QPointF(0, 0), QSizeF(size));
    const auto paint = [&] {
        QPainter painter(&image);
        tiles.paint(&painter, target, view);
    };
    // This pass queues the missing tiles, but the requests leave from a zero timer, so nothing is
    // sent until the loop below runs.
    paint();
    QEventLoop loop;
    const QDeadlineTimer deadline(wait.timeoutMs);
    bool stopped = false;
    // tilesArrived is emitted for failed tiles too, so the loop also ends when some or all of them
    // fail.
    QObject::connect(&tiles, &XyzTileBasemap::tilesArrived, &loop, [&] {
        if (tiles.idle())
            loop.quit();
    });
    // Polls because neither cancelled nor the deadline raises an event; either is noticed within
    // about 50 ms.
    QTimer check;
    check.setInterval(50);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (wait.cancelled && wait.cancelled()) {
            stopped = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    });
    // A view that wants no tiles, such as one outside Web Mercator, is idle at once. Entering the
    // loop then would mean waiting for a signal that does not come, until the deadline.
    if (!tiles.idle()) {
        check.start();
        loop.exec();
    }
    // Only a cancellation discards the picture. When the deadline passes, the tiles that did
    // arrive are still painted.
    if (stopped) {
        if (error)
            *error = QStringLiteral("cancelado");
        return QImage();
    }
    // Tiles still missing stay grey, and are not asked for again.
    paint();
    return image;
}

} // namespace

// The tests go from keywords to addresses to files, so a raster named osm has to be given as
// ./osm. A refusal returns kind None, just as "ninguno" does; only error tells them apart.
BasemapChoice basemapChoiceFromText(const QString &text, QString *error)
{
    BasemapChoice choice;
    const QString value = text.trimmed();
    if (value.isEmpty() || value == QLatin1String("ninguno"))
        return choice;
    if (value == QLatin1String("osm")) {
        choice.kind = BasemapChoice::Kind::Tiles;
        choice.source = openStreetMapTileTemplate();
        choice.attribution = openStreetMapAttribution();
        return choice;
    }
    if (value.contains(QLatin1String("://"))) {
        const TileUrlTemplate url{value};
        if (!url.isValid()) {
            if (error)
                *error = url.problem();
            return BasemapChoice();
        }
        choice.kind = BasemapChoice::Kind::Tiles;
        choice.source = value;
        // OpenStreetMap's template typed in full gets the same credit as "osm"; other services are
        // left without one.
        if (value == openStreetMapTileTemplate())
            choice.attribution = openStreetMapAttribution();
        return choice;
    }
    if (!QFileInfo(value).isFile()) {
        if (error)
            *error = QStringLiteral("no existe el ráster %1").arg(value);
        return BasemapChoice();
    }
    choice.kind = BasemapChoice::Kind::Raster;
    choice.source = value;
    choice.attribution = QFileInfo(value).fileName();
    return choice;
}

// For kind None the result is invalid and error is left untouched. A raster is opened here just to
// read its system and closed on return; composeBasemap opens it again.
MapProjection basemapProjection(const BasemapChoice &choice, QString *error)
{
    switch (choice.kind) {
    case BasemapChoice::Kind::None:
        break;
    case BasemapChoice::Kind::Tiles:
        return MapProjection::webMercator(error);
    case BasemapChoice::Kind::Raster: {
        GisLibrary *gis = gisLibrary(error);
        if (!gis)
            break;
        std::unique_ptr<MapRaster> raster = gis->openMapRaster(choice.source, error);
        if (!raster)
            break;
        return MapProjection::fromSystem(raster->coordinateSystem(), error);
    }
    }
    return MapProjection();
}

QString mapTileCacheFolder()
{
    // The window's cache location (organisation and application both
    // "Cartofolio"), so that the command finds the tiles it already has.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Cartofolio/Cartofolio/teselas"));
}

QImage composeBasemap(const BasemapChoice &choice, const MapView &view, const QSize &size,
                      const BasemapWait &wait, QString *error)
{
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones. error is not set here.
    if (size.isEmpty() || !(view.unitsPerPixel > 0.0))
        return QImage();
    if (wait.cancelled && wait.cancelled()) {
        if (error)
            *error = QStringLiteral("cancelado");
        return QImage();
    }
    switch (choice.kind) {
    case BasemapChoice::Kind::None:
        return QImage();
    case BasemapChoice::Kind::Raster:
        return composeRaster(choice, view, size, wait, error);
    case BasemapChoice::Kind::Tiles:
        return composeTiles(choice, view, size, wait, error);
    }
    return QImage();
}

// The view is ignored: the image is stretched over target, so it lies right only for the view it
// was composed for. save and restore keep the smoothing hint from reaching later drawing.
void StillBasemap::paint(QPainter *painter, const QRectF &target, const MapView &) const
{
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image);
    painter->restore();
}
