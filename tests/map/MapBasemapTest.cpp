/*
 * Checks the backgrounds of the map: templates for tile addresses, tiles fetched over HTTP and
 * kept on disk, and georeferenced rasters opened from a file. Most tests paint once to start the
 * loading, wait until the basemap is idle, then paint again and look at single pixels. The tile
 * server lives in the same thread as the client, so nothing is answered unless the event loop
 * runs, which QTRY_ and qWait see to. mercatorView() fixes which tiles are needed, and the grey
 * 0xdc marks places with no picture.
 */
#include "TestRasters.h"

#include "geo/Utm.h"
#include "map/MapView.h"
#include "map/PhotoMapRender.h"
#include "map/RasterBasemap.h"
#include "map/TileUrlTemplate.h"
#include "map/XyzTileBasemap.h"
#include "processing/AppVersion.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// An XYZ tile server of our own on 127.0.0.1: every tile a plain colour
// PNG that its path picks, cached for an hour; a few paths answer badly.
// Answers each request after a short delay, so that requests overlap and
// the client's limit on them shows.
class TileServer : public QObject
{
public:
    // Port 0 lets the system pick a free one, which port() then reports, so tests running side by
    // side don't clash. One signal may stand for several connections, hence the loop.
    TileServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    // Requests are counted once their head is complete, and outstanding ones until the answer is
    // sent. mostOutstanding keeps the peak, which shows how many the client sends at a time.
    int requests = 0;
    int outstanding = 0;
    int mostOutstanding = 0;
    QList<QByteArray> userAgents;
    QList<QByteArray> paths;
    // Path -> body and content type; others get a tile of tileColour.
    QHash<QByteArray, QByteArray> bodies;
    QColor tileColour = QColor(30, 160, 90);

private:
    // A request may arrive in pieces, so bytes are gathered for each socket until the blank line
    // that ends the head. Until then nothing is counted or answered.
    void readRequest(QTcpSocket *socket)
    {
        QByteArray &buffer = pendingBytes[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        // From "GET /3/4/2.png HTTP/1.1" this takes the second word. value() gives an empty array
        // when a part is missing, where an index would be out of range.
        const QByteArray path = lines.value(0).split(' ').value(1);
        // Header names ignore case, so the line is lowered before comparing. 11 is the length of
        // "user-agent:", and trimmed() also removes the carriage return left by splitting at the
        // line feed.
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("user-agent:"))
                userAgents << line.mid(11).trimmed();
        paths << path;
        ++requests;
        mostOutstanding = std::max(mostOutstanding, ++outstanding);
        // The socket is the timer's context: if it is deleted within the 30 ms, the callback is
        // dropped and doesn't write to a dead object.
        QTimer::singleShot(30, socket, [this, socket, path] {
            --outstanding;
            QByteArray body;
            QByteArray status = "200 OK";
            if (path.contains("/missing/") || path.endsWith("/404.png")) {
                status = "404 Not Found";
            } else if (bodies.contains(path)) {
                body = bodies.value(path);
            } else {
                QImage tile(256, 256, QImage::Format_RGB32);
                tile.fill(tileColour);
                QBuffer out(&body);
                out.open(QIODevice::WriteOnly);
                tile.save(&out, "PNG");
            }
            // The content type says PNG for every answer, bad bodies included, so the client has
            // to judge the bytes themselves. max-age is what allows the tiles to be kept in the
            // cache.
            socket->write("HTTP/1.1 " + status +
                          "\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n" +
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pendingBytes;
};

// The checksum that PNG uses for its chunks, worked out bit by bit without a table; speed doesn't
// matter for 17 bytes.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up could be negative as a char and would flip the
        // upper 24 bits as well.
        crc ^= uchar(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // polynomial is mixed in only in the first case.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header declares 100000 × 100000 pixels: 40 GB
// once decoded.
QByteArray bombPng()
{
    // Starts from a real PNG of one pixel and rewrites only the size. The checksum is renewed too,
    // as otherwise a decoder could refuse the file for that and the declared size would go
    // untested.
    QImage small(1, 1, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    small.save(&out, "PNG");
    // IHDR's width and height follow the signature and the chunk header.
    const auto put = [&png](int at, quint32 value) {
        // PNG numbers have the high byte first: 100000 is 0x000186A0, stored as 00 01 86 A0.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    // 8 bytes of signature, 4 of length and 4 of type put the width at 16 and the height at 20.
    // Type and data are 17 bytes from 12 on, so the checksum sits at 29.
    put(16, 100000);
    put(20, 100000);
    // The header chunk's CRC covers its type and data.
    put(29, crc32(png.mid(12, 17)));
    return png;
}

// A Web Mercator view of 512 × 256 pixels at zoom 3 exactly: two tiles
// across, one down, their corner at the centre.
MapView mercatorView(int zoom = 3)
{
    MapView view;
    view.projection = MapProjection::webMercator();
    // The world is 2 × 20037508 m wide, so at zoom 3 one of 8 tiles spans about 5009377 m, or
    // 19568 m a pixel. Zoom 4 halves both and centres on the same tile numbers, which are then
    // different tiles.
    const double span = 2 * 20037508.342789244 / (1 << zoom);
    view.unitsPerPixel = span / 256.0;
    // The corner between tiles (3, 2), (4, 2), (3, 3), (4, 3) of zoom 3.
    view.centre = QPointF(-20037508.342789244 + 4 * span, 20037508.342789244 - 3 * span);
    return view;
}

// Painting is also what makes a basemap ask for its data, so tests call this for that effect as
// well as for the picture. It doesn't wait: the image shows only what has arrived.
QImage paintBasemap(const MapBasemap &basemap, const MapView &view, QSize size = QSize(512, 256))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // White differs from the basemap's grey, so a grey pixel proves that the basemap painted
    // there.
    image.fill(Qt::white);
    QPainter painter(&image);
    basemap.paint(&painter, QRectF(QPointF(0, 0), size), view);
    return image;
}

} // namespace

class MapBasemapTest : public QObject
{
    Q_OBJECT

private slots:
    void tileTemplatesAreChecked_data();
    void tileTemplatesAreChecked();
    void tilesComeFromTheServerThenFromTheCache();
    void badTilesLeaveAGreySquareAndOneLine();
    void unreachableServiceIsSaidOnce();
    void localGeoTiffIsShownInItsOwnSystem_data();
    void localGeoTiffIsShownInItsOwnSystem();
    void rasterWithoutSystemIsRefused();
};

// The valid rows show that placeholders may stand in the path or the query and that {s} is
// optional. The others break one rule each: scheme, host, a placeholder missing, repeated or
// unknown, a stray character, or a login in the address.
void MapBasemapTest::tileTemplatesAreChecked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("OpenStreetMap") << openStreetMapTileTemplate() << true;
    QTest::newRow("http with servers") << "http://{s}.tiles.example.org/base/{z}/{x}/{y}.jpg" << true;
    QTest::newRow("query") << "https://example.org/t?z={z}&x={x}&y={y}&key=abc" << true;
    QTest::newRow("port") << "http://127.0.0.1:8080/{z}/{x}/{y}.png" << true;
    QTest::newRow("file scheme") << "file:///tmp/{z}/{x}/{y}.png" << false;
    QTest::newRow("javascript") << "javascript:alert({z}{x}{y})" << false;
    QTest::newRow("ftp") << "ftp://example.org/{z}/{x}/{y}.png" << false;
    QTest::newRow("no scheme") << "example.org/{z}/{x}/{y}.png" << false;
    // The third slash begins the path, so the host is empty.
    QTest::newRow("no host") << "https:///{z}/{x}/{y}.png" << false;
    QTest::newRow("without y") << "https://example.org/{z}/{x}.png" << false;
    QTest::newRow("x twice") << "https://example.org/{z}/{x}/{x}/{y}.png" << false;
    QTest::newRow("unknown placeholder") << "https://example.org/{z}/{x}/{y}.png?k={apikey}" << false;
    QTest::newRow("quadkey") << "https://example.org/{q}.png" << false;
    QTest::newRow("stray brace") << "https://example.org/{z}/{x}/{y}.png}" << false;
    QTest::newRow("space") << "https://example.org/{z}/{x}/{y} .png" << false;
    QTest::newRow("credentials") << "https://user:pw@example.org/{z}/{x}/{y}.png" << false;
    QTest::newRow("empty") << "" << false;
}

// A valid template must yield a usable address with its placeholders filled in. A refused one must
// give a reason, which problem() holds.
void MapBasemapTest::tileTemplatesAreChecked()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const TileUrlTemplate url{text};
    QCOMPARE(url.isValid(), valid);
    if (valid) {
        const QUrl tile = url.tileUrl(12, 1234, 2345);
        QVERIFY(tile.isValid());
        QVERIFY(tile.toString().contains(QStringLiteral("12")) &&
                tile.toString().contains(QStringLiteral("2345")));
        QVERIFY(!tile.toString().contains(QLatin1Char('{')));
    } else {
        QVERIFY(!url.problem().isEmpty());
    }
}

void MapBasemapTest::tilesComeFromTheServerThenFromTheCache()
{
    TileServer server;
    QTemporaryDir cache;
    const TileUrlTemplate url{QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server.port())};
    const MapView view = mercatorView();
    {
        // Lives only in this block, so the second basemap can share nothing with it but the cache
        // folder.
        XyzTileBasemap basemap(url, QStringLiteral("© prueba"), cache.path());
        QCOMPARE(basemap.attribution(), QStringLiteral("© prueba"));
        // Before it is painted it asks for nothing.
        QTest::qWait(20);
        QCOMPARE(server.requests, 0);
        QImage image = paintBasemap(basemap, view);
        // Grey until the tiles are in.
        QCOMPARE(image.pixelColor(256, 128), QColor(0xdc, 0xdc, 0xdc));
        // Runs the event loop until the tiles are in; the server answers from this same loop, so a
        // plain sleep would never get there.
        QTRY_VERIFY(basemap.idle());
        image = paintBasemap(basemap, view);
        // The view's centre, pixel (256, 128), is the corner of four tiles: (100, 100) lies in
        // tile (3, 2) and (400, 200) in tile (4, 3).
        QCOMPARE(image.pixelColor(100, 100), server.tileColour);
        QCOMPARE(image.pixelColor(400, 200), server.tileColour);
        // Still four after two paints, one for each tile in view: the second paint used what the
        // first had fetched.
        QCOMPARE(server.requests, 4);
        QCOMPARE(basemap.requestsSent(), 4);
        QVERIFY2(server.mostOutstanding <= 2, qPrintable(QString::number(server.mostOutstanding)));
        QVERIFY(server.paths.contains("/3/3/2.png") && server.paths.contains("/3/4/3.png"));
        for (const QByteArray &agent : std::as_const(server.userAgents))
            QVERIFY2(agent.startsWith("Cartofolio/" + cartofolioVersion().toUtf8()), agent.constData());
        QCOMPARE(server.userAgents.size(), 4);
    }
    // A new map (the next start of the program) finds them on disk.
    XyzTileBasemap again(url, QString(), cache.path());
    paintBasemap(again, view);
    QTRY_VERIFY(again.idle());
    // The server's count stays at the four of the first basemap, and the cache accounts for all
    // four tiles.
    QCOMPARE(server.requests, 4);
    QCOMPARE(again.cacheHits(), 4);
    QCOMPARE(paintBasemap(again, view).pixelColor(300, 50), server.tileColour);
}

// Gives each of the four tiles in view another kind of bad body: a huge declared size, an SVG, 3
// MB of junk and nothing at all. All come with status 200, so it is the content that has to be
// refused.
void MapBasemapTest::badTilesLeaveAGreySquareAndOneLine()
{
    TileServer server;
    server.bodies.insert("/3/3/2.png", bombPng());
    server.bodies.insert("/3/4/2.png", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"));
    server.bodies.insert("/3/3/3.png", QByteArray(3 * 1024 * 1024, 'x'));
    QTemporaryDir cache;
    // Tile (4, 3) is a 404.
    server.bodies.insert("/3/4/3.png", QByteArray());
    const TileUrlTemplate url{QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server.port())};
    XyzTileBasemap basemap(url, QString(), cache.path());
    // The spies must exist before the first paint, since they record only signals sent after they
    // are connected.
    QSignalSpy lines(&basemap, &XyzTileBasemap::logLine);
    QSignalSpy offline(&basemap, &XyzTileBasemap::offline);
    const MapView view = mercatorView();
    paintBasemap(basemap, view);
    QTRY_VERIFY(basemap.idle());
    const QImage image = paintBasemap(basemap, view);
    const QColor grey(0xdc, 0xdc, 0xdc);
    // The four pixels lie in tiles (3, 2), (4, 2), (3, 3) and (4, 3), so each bad body is checked
    // in its own place.
    QCOMPARE(image.pixelColor(100, 100), grey);
    QCOMPARE(image.pixelColor(400, 100), grey);
    QCOMPARE(image.pixelColor(100, 200), grey);
    // The empty body is no image either.
    QCOMPARE(image.pixelColor(400, 200), grey);
    QCOMPARE(lines.size(), 4);
    // A bad answer is still an answer, so the service doesn't count as offline.
    QVERIFY(offline.isEmpty());
    // Failed tiles are not asked for again.
    const int asked = server.requests;
    paintBasemap(basemap, view);
    // Gives the event loop time to deliver a repeated request, which would otherwise go unseen by
    // the count.
    QTest::qWait(50);
    QCOMPARE(server.requests, asked);
    QCOMPARE(lines.size(), 4);
}

void MapBasemapTest::unreachableServiceIsSaidOnce()
{
    quint16 port = 0;
    {
        // Takes a free port and closes it again at the end of the block, so that connections to it
        // are refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    QTemporaryDir cache;
    XyzTileBasemap basemap(TileUrlTemplate{QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port)},
                           QString(), cache.path());
    QSignalSpy offline(&basemap, &XyzTileBasemap::offline);
    paintBasemap(basemap, mercatorView());
    QTRY_VERIFY(basemap.idle());
    // The other zoom needs tiles that have not failed yet, so there are new failures; the signal
    // must still have come only once.
    paintBasemap(basemap, mercatorView(4));
    QTRY_VERIFY(basemap.idle());
    QCOMPARE(offline.size(), 1);
}

void MapBasemapTest::localGeoTiffIsShownInItsOwnSystem_data()
{
    QTest::addColumn<bool>("sixteenBits");
    QTest::newRow("8 bits") << false;
    // A 16-bit orthophoto is stretched from its range, not clipped white.
    QTest::newRow("16 bits") << true;
}

// Writes a small raster with known colours and coordinates, opens it and checks its place on the
// ground through single pixels at two scales.
void MapBasemapTest::localGeoTiffIsShownInItsOwnSystem()
{
    QFETCH(bool, sixteenBits);
    // 200 × 100 pixels of 2 m in UTM 19 south: west half red, east half blue.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            picture.setPixelColor(x, y, QColor(30, 30, 200));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orto.tif"));
    QString error;
    QVERIFY2(testrasters::writeColourGeoTiff(path, picture, 32719, 344800, 6297100, 2.0, true, &error,
                                             sixteenBits),
             qPrintable(error));

    RasterBasemap basemap;
    QSignalSpy opened(&basemap, &RasterBasemap::opened);
    basemap.open(path);
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(basemap.projection().isValid());
    // 200 × 100 pixels of 2 m make 400 × 200 m. The file is placed by its top left corner at
    // northing 6297100; the rectangle starts from the south edge, 200 m lower.
    QCOMPARE(basemap.extent(), QRectF(344800, 6296900, 400, 200));
    QCOMPARE(basemap.attribution(), QStringLiteral("orto.tif"));
    // Photos land in the raster's system as in their own UTM zone.
    double latitude, longitude;
    // The raster's centre: 200 m east and 100 m south of its corner. Going to degrees and back
    // must land within a centimetre.
    utmToLatLon(19, 'H', 345000, 6297000, latitude, longitude);
    const QPointF at = basemap.projection().fromLatLon(latitude, longitude);
    QVERIFY(std::abs(at.x() - 345000) < 0.01 && std::abs(at.y() - 6297000) < 0.01);

    // A metre a pixel, centred on the raster: 400 × 200 pixels of it.
    MapView view;
    view.projection = basemap.projection();
    view.centre = QPointF(345000, 6297000);
    view.unitsPerPixel = 1.0;
    QSignalSpy arrived(&basemap, &RasterBasemap::imageArrived);
    QImage image = paintBasemap(basemap, view, QSize(600, 300));
    QTRY_VERIFY(basemap.idle() && !arrived.isEmpty());
    image = paintBasemap(basemap, view, QSize(600, 300));
    // 8 bits as written; 16 stretched over their range, the hue kept.
    const auto close = [sixteenBits](const QColor &a, const QColor &b) {
        if (sixteenBits)
            return (a.red() > a.blue() + 100) == (b.red() > b.blue() + 100) &&
                   std::abs(a.green() - b.green()) < 40;
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.blue() - b.blue()) < 12;
    };
    // At 1 m a pixel with the centre at 300, pixel 150 is easting 344850 in the red half and 450
    // is 345150 in the blue. Pixel 50 falls at 344750, west of the edge at 344800.
    QVERIFY2(close(image.pixelColor(150, 150), QColor(200, 30, 30)),
             qPrintable(image.pixelColor(150, 150).name()));
    QVERIFY2(close(image.pixelColor(450, 150), QColor(30, 30, 200)),
             qPrintable(image.pixelColor(450, 150).name()));
    // Outside the raster: the grey of nothing.
    QCOMPARE(image.pixelColor(50, 150), QColor(0xdc, 0xdc, 0xdc));
    // Zoomed far out, the read takes an overview and stays small.
    view.unitsPerPixel = 16.0;
    paintBasemap(basemap, view, QSize(600, 300));
    QTRY_VERIFY(basemap.idle());
    image = paintBasemap(basemap, view, QSize(600, 300));
    // At 16 m a pixel the raster is only 25 pixels wide. Pixels 296 and 304 are 64 m either side
    // of the border between the colours, near enough to show a shift of a few pixels.
    QVERIFY(close(image.pixelColor(296, 150), QColor(200, 30, 30)));
    QVERIFY(close(image.pixelColor(304, 150), QColor(30, 30, 200)));
}

// The picture itself can be read but has no coordinate system, so it can't be placed on a map.
// open() must report that through failed and leave the basemap closed.
void MapBasemapTest::rasterWithoutSystemIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plano.png"));
    QImage plain(20, 20, QImage::Format_RGB32);
    plain.fill(Qt::green);
    QVERIFY(plain.save(path));
    RasterBasemap basemap;
    QSignalSpy failed(&basemap, &RasterBasemap::failed);
    basemap.open(path);
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("georreferenciado")),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!basemap.isOpen());
}

// The full main and not the guiless one, as these tests paint images and load picture formats.
QTEST_MAIN(MapBasemapTest)
#include "MapBasemapTest.moc"
