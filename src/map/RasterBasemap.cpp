/*
 * Opens a raster file in the background and paints it under the map, reading just the part around
 * the view. Until open has succeeded, paint gives a plain grey. After that it draws the image at
 * hand at once and, when that no longer suits the view, has startRead fetch another; imageArrived
 * then tells that a repaint is worthwhile. Jobs run on the object's own pool, but their results
 * are stored by handlers in the object's thread, so the members need no lock.
 */
#include "map/RasterBasemap.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"
#include "map/MapView.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// A null raster marks failure, and error then says why.
struct Opened
{
    std::shared_ptr<MapRaster> raster;
    MapProjection projection;
    QRectF extent;
    QString error;
};

// area is the one requested; it must travel with the image, since the view may have moved on
// meanwhile.
struct Read
{
    QImage image;
    QRectF area;
    QString error;
};

// A view's area read with a margin around it, so that a pan shows the
// raster at once, not a blank edge.
constexpr double readMargin = 0.25;

} // namespace

RasterBasemap::RasterBasemap(QObject *parent) : QObject(parent), worker(std::make_unique<QThreadPool>())
{
    // With a single thread, opening and reading never overlap, so the raster is not read by two
    // jobs at once.
    worker->setMaxThreadCount(1);
}

RasterBasemap::~RasterBasemap()
{
    // Drops the jobs not yet started, then waits for the running one, so destruction can take as
    // long as one read.
    worker->clear();
    worker->waitForDone();
}

void RasterBasemap::open(const QString &path)
{
    file = path;
    credit = QFileInfo(path).fileName();
    auto *watcher = new QFutureWatcher<Opened>(this);
    connect(watcher, &QFutureWatcher<Opened>::finished, this, [this, watcher] {
        const Opened result = watcher->result();
        watcher->deleteLater();
        if (!result.raster) {
            emit failed(result.error);
            return;
        }
        raster = result.raster;
        system = result.projection;
        bounds = result.extent;
        emit opened();
    });
    // The job captures the path by value and touches no member. The watcher is connected before it
    // gets the future, so that finished cannot be missed.
    watcher->setFuture(QtConcurrent::run(worker.get(), [path] {
        Opened result;
        GisLibrary *gis = gisLibrary(&result.error);
        if (!gis)
            return result;
        std::unique_ptr<MapRaster> raster = gis->openMapRaster(path, &result.error);
        if (!raster)
            return result;
        result.projection = MapProjection::fromSystem(raster->coordinateSystem(), &result.error);
        if (!result.projection.isValid())
            return result;
        result.extent = raster->extent();
        // Set last, after the projection proved valid and the extent was read: every earlier
        // return leaves it null.
        result.raster = std::move(raster);
        return result;
    }));
}

void RasterBasemap::paint(QPainter *painter, const QRectF &target, const MapView &view) const
{
    painter->fillRect(target, QColor(0xdc, 0xdc, 0xdc));
    // Nothing is reprojected here, so the view must use the raster's own system. The negated
    // comparison also turns away NaN.
    if (!raster || view.projection != system || !(view.unitsPerPixel > 0.0))
        return;
    if (!image.isNull()) {
        // Map y grows upwards but QRectF's bottom is its largest y, so left and bottom give the
        // image's top left pixel.
        const QRectF pixels(view.toPixel(QPointF(imageArea.left(), imageArea.bottom()), target),
                            view.toPixel(QPointF(imageArea.right(), imageArea.top()), target));
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(pixels, image);
        painter->restore();
    }
    // Wanted: the view plus a margin, at the view's resolution (in whole
    // device pixels of the target).
    const QRectF area = view.visibleArea(target);
    // A view of 1000 by 800 units asks for 1500 by 1200, less whatever lies beyond the raster.
    const QRectF wantedArea = area.adjusted(-area.width() * readMargin, -area.height() * readMargin,
                                            area.width() * readMargin, area.height() * readMargin)
                                  .intersected(bounds);
    if (wantedArea.isEmpty())
        return;
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // 1500 units at 2 units per pixel on a screen of ratio 2 make 1500 pixels. The minimum of 1
    // keeps the divisions below from dividing by zero.
    const QSize size(std::max(1, int(std::lround(wantedArea.width() / view.unitsPerPixel * scale))),
                     std::max(1, int(std::lround(wantedArea.height() / view.unitsPerPixel * scale))));
    // The image at hand does if it covers the view at nearly this resolution.
    const QRectF shown = area.intersected(bounds);
    const double have = image.isNull() ? 0.0 : imageArea.width() / std::max(1, image.width());
    const double need = wantedArea.width() / size.width();
    // Both figures are units per image pixel. With 2.0 at hand, a need of 1.6 gives 1.25 and the
    // image stays; a need of 1.5 gives 1.33 and a new read.
    const bool covers = !image.isNull() && imageArea.contains(shown) && std::abs(have / need - 1.0) < 0.3;
    // Keeps repeated paints from asking again for what is on its way. A waiting request is judged
    // before the running one, since its image will be the one that remains.
    const bool asked =
        (reading || pending) && (pending ? next : last).area.contains(shown) &&
        std::abs(((pending ? next : last).area.width() / (pending ? next : last).size.width()) / need - 1.0) <
            0.3;
    if (!covers && !asked)
        startRead(Request{wantedArea, size});
}

void RasterBasemap::startRead(const Request &request) const
{
    // One read runs and one waits. A newer request replaces the waiting one, so the views passed
    // through during a long drag are not all read.
    if (reading) {
        pending = true;
        next = request;
        return;
    }
    reading = true;
    last = request;
    auto *self = const_cast<RasterBasemap *>(this);
    auto *watcher = new QFutureWatcher<Read>(self);
    connect(watcher, &QFutureWatcher<Read>::finished, self, [self, watcher] {
        const Read result = watcher->result();
        watcher->deleteLater();
        self->reading = false;
        if (result.image.isNull()) {
            // The same error is logged once, until a read succeeds or the error changes.
            if (result.error != self->lastError)
                emit self->logLine(
                    QStringLiteral("Mapa: no se pudo leer el ráster %1: %2").arg(self->credit, result.error));
            self->lastError = result.error;
        } else {
            self->image = result.image;
            self->imageArea = result.area;
            self->lastError.clear();
        }
        // reading is already false here, so this call starts the waiting request instead of
        // queueing it again.
        if (self->pending) {
            self->pending = false;
            self->startRead(self->next);
        }
        emit self->imageArrived();
    });
    // The job's own share keeps the raster alive while it reads, even if open puts another in its
    // place.
    const std::shared_ptr<MapRaster> source = raster;
    watcher->setFuture(QtConcurrent::run(worker.get(), [source, request] {
        Read result;
        result.area = request.area;
        result.image = source->read(request.area, request.size, &result.error);
        return result;
    }));
}
