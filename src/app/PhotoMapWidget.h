#pragma once

#include "map/MapView.h"
#include "map/PhotoMapRender.h"
#include "map/PhotoMapScene.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class MapBasemap;

// The map itself: paints the scene through renderPhotoMap, zooms with the
// wheel about the cursor, pans by dragging, tells the photo under a click
// and the position under the cursor. Holds no work of its own: the scene
// comes mapped, the basemap paints what it has.
class PhotoMapWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PhotoMapWidget(QWidget *parent = nullptr);

    // mapped: scene in view's projection. The view is kept (a new plan
    // does not move the map) unless fit.
    void setScene(const PhotoMapScene &scene, const MappedPhotos &mapped);
    const PhotoMapScene &scene() const { return photos; }
    const MappedPhotos &mapped() const { return points; }
    void setView(const MapView &view);
    const MapView &view() const { return current; }
    bool hasView() const { return current.projection.isValid(); }
    void setBasemap(const MapBasemap *basemap);

    void setSelected(int index);
    int selected() const { return selectedPhoto; }
    // "Ajustar a las fotos".
    void fitToPhotos();
    // Centres the photo's point, keeping the scale.
    void centreOn(int index);

    // The map at size as painted now, for "Exportar mapa…".
    QImage renderImage(const QSize &size) const;

    // The cursor's position as the status bar says it.
    static QString positionText(const MapView &view, const QRectF &target, const QPointF &pixel);

signals:
    void photoClicked(int index);
    void photoActivated(int index);
    void cursorMoved(const QString &text);
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF target() const { return QRectF(rect()); }

    PhotoMapScene photos;
    MappedPhotos points;
    MapView current;
    const MapBasemap *basemap = nullptr;
    int selectedPhoto = -1;
    bool dragging = false;
    bool dragged = false;
    QPoint dragStart;
    QPoint lastPos;
};
