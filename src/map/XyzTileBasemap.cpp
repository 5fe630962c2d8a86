/*
 * Draws Web Mercator tiles from memory and fetches the missing ones in the background. paint()
 * records the tiles in view and queues those it lacks; sendNext() turns the queue into requests;
 * received() checks each reply and hands its bytes to the decoder thread; the result enters the
 * memory cache and tilesArrived() calls for a new paint. A tile's packed key moves from queue to
 * inFlight and then to tiles or failedTiles, and these sets keep it from being asked for twice.
 * Their upkeep stays on the object's own thread; only decodeTile() runs elsewhere.
 */
#include "map/XyzTileBasemap.h"

#include "map/MapView.h"
#include "processing/AppVersion.h"

#include <QBuffer>
#include <QDir>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

constexpr double worldHalf = 20037508.342789244; // Web Mercator's x at 180°
constexpr int maxConnections = 2;
// The decoded tiles kept in memory, in KiB.
constexpr int memoryCacheKiB = 96 * 1024;
constexpr int maxLoggedFailures = 10;

// Decodes a tile within the budget: only bitmap formats, a side no tile
// has, and the reader's own allocation limit against a lying header.
QImage decodeTile(const QByteArray &bytes, QString *why)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the bytes themselves, so the test below judges what was really
    // sent.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(16); // MiB
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "webp" && format != "gif") {
        *why = QStringLiteral("no es una imagen PNG, JPEG o WebP");
        return QImage();
    }
    // size() comes from the image header without decoding the pixels, so an oversized tile is
    // refused before memory is spent on it. A header that gives no size is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > XyzTileBasemap::maxTileSide ||
        size.height() > XyzTileBasemap::maxTileSide) {
        *why = QStringLiteral("dimensiones impropias de una tesela (%1 × %2)")
                   .arg(size.width())
                   .arg(size.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *why = reader.errorString();
        return QImage();
    }
    // The format QPainter draws fastest, converted here on the decoder thread so that painting
    // does not pay for it.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Tells a network that cannot be reached from a server that answered with an error: a 404 does not
// count as offline.
bool unreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace

XyzTileBasemap::XyzTileBasemap(const TileUrlTemplate &url, const QString &attribution,
                               const QString &cacheFolder, qint64 cacheBytes, QObject *parent)
    : QObject(parent), url(url), credit(attribution), network(new QNetworkAccessManager(this)),
      decoders(std::make_unique<QThreadPool>()), tiles(memoryCacheKiB)
{
    // One thread decodes one tile at a time, which also bounds the memory in use for decoding.
    decoders->setMaxThreadCount(1);
    QDir().mkpath(cacheFolder);
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(cacheFolder);
    cache->setMaximumCacheSize(cacheBytes);
    network->setCache(cache);
    // Redirects from https to http are refused; from http to https they are followed.
    network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

XyzTileBasemap::~XyzTileBasemap()
{
    // Replies belong to the manager; decoding jobs hold only a weak pointer.
    decoders->clear();
    // clear() drops the jobs not yet begun and this waits for the one running, so no decoding
    // outlives the object.
    decoders->waitForDone();
}

// Picks the level whose 256-pixel tiles come nearest to the view's scale. At 10 units a pixel,
// 40075016.7 / 2560 is about 15654, whose log2 is 13.93, so level 14. Rounding means tiles are
// drawn somewhat enlarged or reduced.
int XyzTileBasemap::zoomFor(double unitsPerPixel, int maxZoom)
{
    if (!(unitsPerPixel > 0.0))
        return 0;
    const double z = std::log2(2 * worldHalf / (256.0 * unitsPerPixel));
    return std::clamp(int(std::lround(z)), 0, maxZoom);
}

// The cache keeps ownership. The pointer holds until an insertion evicts or replaces the tile, so
// use it at once and do not store it.
const QImage *XyzTileBasemap::tile(int z, int x, int y) const
{
    return tiles.object(Key{z, x, y}.packed());
}

// Failed tiles count as settled, otherwise one bad tile would keep a waiting caller until its
// timeout. Before the first paint nothing is wanted and the answer is true.
bool XyzTileBasemap::idle() const
{
    for (quint64 key : wanted)
        if (!tiles.contains(key) && !failedTiles.contains(key))
            return false;
    return true;
}

// Const towards the caller, yet it rewrites wanted and queue, which are mutable: each full paint
// replaces the previous view's demands. It sends nothing itself, and leaves that to want()'s
// timer.
void XyzTileBasemap::paint(QPainter *painter, const QRectF &target, const MapView &view) const
{
    painter->fillRect(target, QColor(0xdc, 0xdc, 0xdc));
    if (!view.projection.isWebMercator() || !(view.unitsPerPixel > 0.0))
        return;
    const int z = zoomFor(view.unitsPerPixel);
    const int n = 1 << z;
    const double span = 2 * worldHalf / n;
    const QRectF area = view.visibleArea(target);
    // Columns may run below 0 or past n - 1 where the view crosses the 180° meridian; they are
    // wrapped further down. Rows are clamped instead, as the world does not repeat northwards.
    const int x0 = int(std::floor((area.left() + worldHalf) / span));
    // A view edge on a tile edge does not take in the next tile.
    const int x1 = int(std::ceil((area.right() + worldHalf) / span)) - 1;
    // Rows count from the north while map y grows northwards, so the first row comes from
    // bottom(), the larger y.
    const int y0 = std::max(0, int(std::floor((worldHalf - area.bottom()) / span)));
    const int y1 = std::min(n - 1, int(std::ceil((worldHalf - area.top()) / span)) - 1);
    // Bounds the work at 65 columns by 65 rows. A larger view stays grey, and wanted and queue
    // keep their earlier contents.
    if (x1 - x0 > 64 || y1 - y0 > 64)
        return;
    QSet<quint64> nowWanted;
    QList<Key> missing;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            // C++'s % keeps the sign, hence the second step: with n = 4, column -1 gives -1, then
            // 3, the world's last column. The cell is still placed by the unwrapped tx.
            const int wrapped = ((tx % n) + n) % n;
            const QPointF topLeft =
                view.toPixel(QPointF(-worldHalf + tx * span, worldHalf - ty * span), target);
            const QPointF bottomRight =
                view.toPixel(QPointF(-worldHalf + (tx + 1) * span, worldHalf - (ty + 1) * span), target);
            const QRectF cell(topLeft, bottomRight);
            const Key key{z, wrapped, ty};
            nowWanted.insert(key.packed());
            if (const QImage *image = tile(z, wrapped, ty)) {
                painter->drawImage(cell, *image);
                continue;
            }
            // Meanwhile a coarser tile at hand, enlarged.
            for (int up = 1; up <= 4 && z - up >= 0; ++up) {
                // Each level up halves the column and row: from tile 13, 6 two levels up is tile
                // 3, 1.
                const QImage *parent = tile(z - up, wrapped >> up, ty >> up);
                if (!parent)
                    continue;
                // The parent covers part × part cells of this level. For tile 13, 6 with part 4
                // and a 256-pixel parent, side is 64 and the source square starts at 64, 128.
                const int part = 1 << up;
                const double side = double(parent->width()) / part;
                const QRectF source((wrapped % part) * side, (ty % part) * side, side, side);
                painter->drawImage(cell, *parent, source);
                break;
            }
            if (!failedTiles.contains(key.packed()) && !inFlight.contains(key.packed()))
                missing << key;
        }
    }
    painter->restore();
    wanted = nowWanted;
    // Tiles no longer in view are not asked for; the centre's first.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Key &k) { return !wanted.contains(k.packed()); }),
                queue.end());
    // The view's centre in tile units, so that distances compare with tile middles at +0.5. At
    // level 2 a centre at map 0, 0 gives 2, 2, and tile 1, 1 lies 0.71 away.
    const double cx = (view.centre.x() + worldHalf) / span;
    const double cy = (worldHalf - view.centre.y()) / span;
    std::sort(missing.begin(), missing.end(), [&](const Key &a, const Key &b) {
        return std::hypot(a.x + 0.5 - cx, a.y + 0.5 - cy) < std::hypot(b.x + 0.5 - cx, b.y + 0.5 - cy);
    });
    for (const Key &key : missing)
        want(key);
}

// Drops a key already queued, which happens when paints follow each other before sending, or when
// a wide view shows the same wrapped tile twice.
void XyzTileBasemap::want(const Key &key) const
{
    for (const Key &k : queue)
        if (k.packed() == key.packed())
            return;
    queue.append(key);
    // Sent from the event loop, never from inside a paint.
    if (!sendScheduled) {
        // One timer serves all the tiles of a paint; sendNext() clears the flag, so later paints
        // can schedule another.
        sendScheduled = true;
        QTimer::singleShot(0, const_cast<XyzTileBasemap *>(this), &XyzTileBasemap::sendNext);
    }
}

// Fills the free request slots from the front of the queue. It is run by want()'s timer and again
// by received() whenever a reply ends, which keeps the queue moving without further paints.
void XyzTileBasemap::sendNext()
{
    sendScheduled = false;
    while (running < maxConnections && !queue.isEmpty()) {
        const Key key = queue.takeFirst();
        const quint64 packed = key.packed();
        // Checked again here because the tile may have arrived, failed or been sent since it was
        // queued.
        if (tiles.contains(packed) || inFlight.contains(packed) || failedTiles.contains(packed))
            continue;
        QNetworkRequest request(url.tileUrl(key.z, key.x, key.y));
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Cartofolio/%1 (mapa de fotos de campo)").arg(cartofolioVersion()));
        // The default: a fresh cached tile is used as it is, a stale one
        // revalidated, as the response's caching headers say.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(20000);
        request.setMaximumRedirectsAllowed(3);
        QNetworkReply *reply = network->get(request);
        ++running;
        // Stays set through decoding, not just the transfer, so that a paint in between does not
        // ask for the tile again.
        inFlight.insert(packed);
        // A crafted answer is cut off as soon as it grows past a tile.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            // total is -1 when the server gives no length, and then the received count alone
            // decides. abort() leads to finished, so received() still runs and frees the slot.
            if (received > maxTileBytes || total > maxTileBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { received(reply, key); });
    }
}

// Runs once for each reply, whether it succeeded, failed or was aborted. The slot is released
// first so that the sendNext() calls below can use it.
void XyzTileBasemap::received(QNetworkReply *reply, Key key)
{
    // Deferred because the reply is still emitting its finished signal.
    reply->deleteLater();
    --running;
    const quint64 packed = key.packed();
    const QVariant fromDisk = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute);
    if (fromDisk.toBool())
        ++fromCache;
    else
        ++sent;
    // Without an HTTP status the value is 0, which is not taken as an error; reply->error()
    // decides then.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status && status != 200)) {
        inFlight.remove(packed);
        if (unreachable(reply->error()) && !saidOffline) {
            saidOffline = true;
            emit offline();
        }
        const QString why =
            reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("respuesta demasiado grande")
                : (status && status != 200 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
        failed(key, why);
        sendNext();
        return;
    }
    // Asking for one byte over the limit is enough to detect an oversized answer without reading
    // it all.
    const QByteArray bytes = reply->read(maxTileBytes + 1);
    // The next request goes out before this tile is decoded: decoding does not hold a network
    // slot.
    sendNext();
    if (bytes.size() > maxTileBytes) {
        inFlight.remove(packed);
        failed(key, QStringLiteral("respuesta demasiado grande"));
        return;
    }
    auto *watcher = new QFutureWatcher<QPair<QImage, QString>>(this);
    // Connected before setFuture() so that a job ending quickly is not missed. The handler runs on
    // this object's thread, where the caches may be changed without locks.
    connect(watcher, &QFutureWatcher<QPair<QImage, QString>>::finished, this, [this, watcher, key, packed] {
        const QPair<QImage, QString> result = watcher->result();
        watcher->deleteLater();
        inFlight.remove(packed);
        if (result.first.isNull()) {
            failed(key, result.second);
            return;
        }
        // The cache takes ownership and counts the cost in KiB, at least 1. A 256 × 256 tile at 4
        // bytes a pixel costs 256, so 384 of them fill the 96 MiB before the least recently used
        // are evicted.
        tiles.insert(packed, new QImage(result.first),
                     int(std::max<qint64>(1, result.first.sizeInBytes() / 1024)));
        emit tilesArrived();
    });
    // The job holds its own copy of bytes and does not touch the object, so it shares no state
    // with the GUI thread.
    watcher->setFuture(QtConcurrent::run(decoders.get(), [bytes] {
        QString why;
        QImage image = decodeTile(bytes, &why);
        return qMakePair(image, why);
    }));
}

// Callers take the key out of inFlight first. It is recorded here before any signal goes out, so a
// repaint set off by one finds it failed and does not queue it again.
void XyzTileBasemap::failed(const Key &key, const QString &why)
{
    failedTiles.insert(key.packed());
    ++failures;
    // Failures 1 to 10 get a line each, the 11th gets the closing notice, and later ones are just
    // counted.
    if (failures <= maxLoggedFailures)
        emit logLine(QStringLiteral("Mapa: no se pudo cargar la tesela %1/%2/%3: %4")
                         .arg(key.z)
                         .arg(key.x)
                         .arg(key.y)
                         .arg(why));
    else if (failures == maxLoggedFailures + 1)
        emit logLine(QStringLiteral("Mapa: más teselas fallidas; no se registran más."));
    // The grey square is painted anew.
    emit tilesArrived();
}
