#pragma once

#include "map/MapBasemap.h"
#include "map/TileUrlTemplate.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;

// Tiles of an XYZ service (OpenStreetMap's standard ones by default) under
// a Web Mercator view, as their usage policy asks: a User-Agent naming
// Cartofolio and its version, at most two requests at a time, HTTP caching
// honoured through a disk cache of capped size, only the tiles in view
// asked for, none asked twice after failing. Lives on the GUI thread; the
// network is asynchronous and tiles are decoded on a thread of their own,
// within a memory budget, so painting never waits. Nothing is fetched
// before the first paint.
class XyzTileBasemap : public QObject, public MapBasemap
{
    Q_OBJECT

public:
    // cacheFolder: where the disk cache lives (created when missing).
    XyzTileBasemap(const TileUrlTemplate &url, const QString &attribution, const QString &cacheFolder,
                   qint64 cacheBytes = defaultCacheBytes, QObject *parent = nullptr);
    ~XyzTileBasemap() override;

    void paint(QPainter *painter, const QRectF &target, const MapView &view) const override;
    QString attribution() const override { return credit; }

    // The zoom level paint uses at a view's scale (map units a pixel).
    static int zoomFor(double unitsPerPixel, int maxZoom = 19);

    // Requests that reached the network layer, and tiles answered from the
    // disk cache without one (for the curious and for tests).
    int requestsSent() const { return sent; }
    int cacheHits() const { return fromCache; }
    // Whether every tile wanted at the last paint is at hand or failed.
    bool idle() const;

    static constexpr qint64 defaultCacheBytes = 256LL * 1024 * 1024;
    // A tile's encoded bytes and decoded side are capped: a crafted answer
    // is refused before it is decoded.
    static constexpr qint64 maxTileBytes = 2 * 1024 * 1024;
    static constexpr int maxTileSide = 1024;

signals:
    // Something new can be painted.
    void tilesArrived();
    // The service could not be reached at all (said once).
    void offline();
    // One line per failed tile, and a last one when they are too many.
    void logLine(const QString &line);

private:
    struct Key
    {
        int z, x, y;
        quint64 packed() const { return (quint64(z) << 48) | (quint64(x) << 24) | quint64(y); }
    };
    void want(const Key &key) const;
    void sendNext();
    void received(QNetworkReply *reply, Key key);
    void failed(const Key &key, const QString &why);
    const QImage *tile(int z, int x, int y) const;

    TileUrlTemplate url;
    QString credit;
    QNetworkAccessManager *network = nullptr;
    std::unique_ptr<QThreadPool> decoders;
    mutable QCache<quint64, QImage> tiles;
    mutable QList<Key> queue;     // wanted, not yet sent; newest first
    mutable QSet<quint64> wanted; // at the last paint
    QSet<quint64> inFlight;       // sent or decoding
    QSet<quint64> failedTiles;
    int running = 0;
    int sent = 0;
    int fromCache = 0;
    int failures = 0;
    bool saidOffline = false;
    mutable bool sendScheduled = false;
};
