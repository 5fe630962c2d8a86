/*
 * Shows the photo map and turns mouse input into view changes and signals. Wheel, drag, fit and
 * centring all end in setView(), which stores the view, repaints and emits viewChanged. The
 * scene's photos and their mapped points are used as parallel lists: one index serves the
 * selection, the hit tests and the signals, so setScene() replaces both together. Until the view
 * has a valid projection, painting shows a hint and wheel and drag leave the view alone.
 */
#include "app/PhotoMapWidget.h"

#include "geo/Utm.h"
#include "map/MapBasemap.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {

// Closer than this the grid and the points say nothing more; farther the
// whole of a country is in view.
constexpr double minMetresPerPixel = 0.05;
constexpr double maxMetresPerPixel = 20000.0;

} // namespace

PhotoMapWidget::PhotoMapWidget(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the position under
    // the cursor would not be reported on a plain hover.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
    // rectangle itself, also when there is no map.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
    setCursor(Qt::OpenHandCursor);
}

void PhotoMapWidget::setScene(const PhotoMapScene &scene, const MappedPhotos &mapped)
{
    photos = scene;
    points = mapped;
    // The selection is an index, not a photo: one past the end of the new scene is dropped, one
    // still in range is kept as it is.
    if (selectedPhoto >= photos.photos.size())
        selectedPhoto = -1;
    update();
}

void PhotoMapWidget::setView(const MapView &view)
{
    current = view;
    update();
    emit viewChanged();
}

void PhotoMapWidget::setBasemap(const MapBasemap *map)
{
    // Only the pointer is kept and each map repaint passes it on, so the basemap must stay alive
    // until it is replaced here.
    basemap = map;
    update();
}

// Emits nothing, so code that sets the selection in answer to photoClicked does not trigger itself
// again.
void PhotoMapWidget::setSelected(int index)
{
    selectedPhoto = index;
    update();
}

void PhotoMapWidget::fitToPhotos()
{
    if (!points.projection.isValid())
        return;
    setView(fitPhotoMap(points, size()));
}

void PhotoMapWidget::centreOn(int index)
{
    if (index < 0 || index >= points.points.size())
        return;
    const QPointF at = points.points[index];
    // A point may have no finite position, and points mapped in another projection than the view's
    // would send the centre to an unrelated place. In both cases the view stays put.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || current.projection != points.projection)
        return;
    MapView moved = current;
    moved.centre = at;
    setView(moved);
}

QImage PhotoMapWidget::renderImage(const QSize &size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    MapRenderOptions options;
    options.selected = selectedPhoto;
    renderPhotoMap(&painter, QRectF(QPointF(0, 0), size), photos, points, current, basemap, options);
    return image;
}

// Uses only its arguments. Returns an empty text when the view has no projection or the pixel
// converts to no latitude and longitude.
QString PhotoMapWidget::positionText(const MapView &view, const QRectF &target, const QPointF &pixel)
{
    double latitude = 0.0;
    double longitude = 0.0;
    if (!view.projection.isValid() ||
        !view.projection.toLatLon(view.toMap(pixel, target), latitude, longitude))
        return QString();
    int zone = 0;
    char letter = 'N';
    double easting = 0.0;
    double northing = 0.0;
    latLonToUtm(latitude, longitude, zone, letter, easting, northing);
    // Metres are rounded to whole units; six decimals of a degree of latitude are about 0.1 m.
    return QStringLiteral("UTM %1%2 %3 E %4 N · Lat %5, Lon %6")
        .arg(zone)
        .arg(QLatin1Char(letter))
        .arg(qRound64(easting))
        .arg(qRound64(northing))
        .arg(latitude, 0, 'f', 6)
        .arg(longitude, 0, 'f', 6);
}

void PhotoMapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!current.projection.isValid()) {
        painter.fillRect(rect(), QColor(0xf4, 0xf2, 0xec));
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Seleccione una carpeta con fotos para ver su mapa."));
        return;
    }
    MapRenderOptions options;
    options.selected = selectedPhoto;
    renderPhotoMap(&painter, target(), photos, points, current, basemap, options);
}

void PhotoMapWidget::wheelEvent(QWheelEvent *event)
{
    if (!current.projection.isValid())
        return;
    // Qt reports 120 for one notch of a common wheel; finer devices send less, so 60 is half a
    // step and a factor of about 1.12. A purely horizontal scroll gives 0.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0)
        return;
    double factor = std::pow(1.25, steps);
    // A factor above 1 zooms in: from 1 m per pixel, one notch gives 0.8. Near a limit the factor
    // is cut to land exactly on it: from 0.06 a notch would give 0.048, so it becomes 0.06 / 0.05
    // = 1.2.
    const double metres = current.metresPerPixel() / factor;
    if (metres < minMetresPerPixel)
        factor = current.metresPerPixel() / minMetresPerPixel;
    else if (metres > maxMetresPerPixel)
        factor = current.metresPerPixel() / maxMetresPerPixel;
    setView(zoomedAbout(current, event->position(), target(), factor));
    event->accept();
}

void PhotoMapWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    dragged = false;
    // dragStart stays fixed to measure the travel since the press; lastPos follows the cursor to
    // give each pan its step.
    dragStart = lastPos = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void PhotoMapWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit cursorMoved(positionText(current, target(), event->position()));
    if (!dragging)
        return;
    // Up to 3 pixels of travel, horizontal plus vertical, still count as a click. Once passed,
    // dragged stays set even if the cursor returns. lastPos has not moved until then, so the first
    // pan includes those pixels and the map does not lag behind the cursor.
    if ((pos - dragStart).manhattanLength() > 3)
        dragged = true;
    if (dragged && current.projection.isValid()) {
        setView(panned(current, QPointF(pos - lastPos)));
        lastPos = pos;
    }
}

void PhotoMapWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !dragging)
        return;
    dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (dragged)
        return;
    // Photos are picked on release, not on press, since only then is it known that the press was
    // no drag.
    const int hit = photoAtPixel(points, current, target(), event->position());
    if (hit >= 0) {
        // Selected before the signal goes out, so a listener that reads selected() gets the new
        // index.
        setSelected(hit);
        emit photoClicked(hit);
    }
}

// Qt sends this in place of the second press, so dragging stays false and the release that follows
// is ignored: a double click emits photoClicked at most once.
void PhotoMapWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int hit = photoAtPixel(points, current, target(), event->position());
    if (hit >= 0)
        emit photoActivated(hit);
}

void PhotoMapWidget::leaveEvent(QEvent *event)
{
    // An empty text tells listeners that the cursor is no longer over the map.
    emit cursorMoved(QString());
    QWidget::leaveEvent(event);
}

bool PhotoMapWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int hit = photoAtPixel(points, current, target(), help->pos());
        if (hit >= 0)
            QToolTip::showText(help->globalPos(), mapPhotoDescription(photos.photos[hit]), this);
        else
            QToolTip::hideText();
        // Handled here whether or not a photo was hit, so QWidget's own tooltip handling does not
        // run.
        return true;
    }
    return QWidget::event(event);
}
