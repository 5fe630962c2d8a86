#pragma once

#include "map/MapBasemap.h"
#include "map/MapProjection.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class MapRaster;
class QThreadPool;

// A local raster under the map (an orthophoto, a scanned sheet, an MBTiles
// or GeoPackage tile set), shown in its own coordinate system. Opening and
// every read run on a thread of its own, one at a time: painting draws the
// last image read, where it lies, and asks for the view's when it differs;
// the newest request wins. No network: the network drivers are refused.
class RasterBasemap : public QObject, public MapBasemap
{
    Q_OBJECT

public:
    explicit RasterBasemap(QObject *parent = nullptr);
    ~RasterBasemap() override;

    // Starts opening path; opened() or failed() follows.
    void open(const QString &path);
    QString path() const { return file; }
    bool isOpen() const { return bool(raster); }
    // The raster's system (valid once opened) and its extent in it.
    MapProjection projection() const { return system; }
    QRectF extent() const { return bounds; }

    void paint(QPainter *painter, const QRectF &target, const MapView &view) const override;
    QString attribution() const override { return credit; }

    // True when no read is running or waiting.
    bool idle() const { return !reading && !pending; }

signals:
    void opened();
    void failed(const QString &why);
    // A new image of the view can be painted.
    void imageArrived();
    // A read failed (one line each time it changes).
    void logLine(const QString &line);

private:
    struct Request
    {
        QRectF area;
        QSize size;
    };
    void startRead(const Request &request) const;

    QString file;
    QString credit;
    std::unique_ptr<QThreadPool> worker;
    std::shared_ptr<MapRaster> raster;
    MapProjection system;
    QRectF bounds;
    QImage image; // of imageArea
    QRectF imageArea;
    mutable bool reading = false;
    mutable bool pending = false;
    mutable Request next;
    mutable Request last;
    QString lastError;
};
