/*
 * Composes still basemap images from a raster file or from tiles of a local test server and checks
 * sampled pixels against known colours. Each case turns text into a BasemapChoice, pairs it with a
 * view and a BasemapWait, and passes all three to composeBasemap. Temporary folders hold the
 * raster and the tile cache, so a run starts with nothing cached, and the server's request count
 * shows what came from the cache. Grey is expected wherever there is no raster or tile to show.
 */
#include "TestRasters.h"
#include "TestTileServer.h"

#include "map/MapView.h"
#include "map/StillBasemap.h"
#include "map/TileUrlTemplate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// Lets the enum be stored in a QVariant, which the test table needs. The macro has to stand
// outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(BasemapChoice::Kind)

namespace {

const QColor grey(0xdc, 0xdc, 0xdc);
constexpr double worldHalf = 20037508.342789244;

// A Web Mercator view of 512 × 512 pixels at zoom 3 exactly, centred on the
// corner of tiles (3..4, 2..3).
MapView mercatorView()
{
    MapView view;
    view.projection = MapProjection::webMercator();
    // Zoom 3 has 8 tiles across the world, so a tile spans 2 * worldHalf / 8 units, and 256 pixels
    // a tile make one image pixel equal one tile pixel.
    const double span = 2 * worldHalf / 8;
    view.unitsPerPixel = span / 256.0;
    // Columns count from the west edge and rows from the north, so the centre is 4 tiles right and
    // 3 down: x = 0 and y = worldHalf / 4.
    view.centre = QPointF(-worldHalf + 4 * span, worldHalf - 3 * span);
    return view;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

} // namespace

class StillBasemapTest : public QObject
{
    Q_OBJECT

private slots:
    void choiceFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BasemapChoice::Kind>("kind");
        QTest::addColumn<bool>("refused");
        // No basemap is a valid choice and leaves the error empty. The refused rows also give
        // None, and only the error text tells the two apart.
        QTest::newRow("empty") << QString() << BasemapChoice::Kind::None << false;
        QTest::newRow("ninguno") << "ninguno" << BasemapChoice::Kind::None << false;
        QTest::newRow("osm") << "osm" << BasemapChoice::Kind::Tiles << false;
        QTest::newRow("xyz") << "https://tiles.example.org/{z}/{x}/{y}.png" << BasemapChoice::Kind::Tiles
                             << false;
        QTest::newRow("file scheme") << "file:///tmp/{z}/{x}/{y}.png" << BasemapChoice::Kind::None << true;
        QTest::newRow("no placeholders")
            << "https://tiles.example.org/a.png" << BasemapChoice::Kind::None << true;
        QTest::newRow("missing raster") << "/no/such/orto.tif" << BasemapChoice::Kind::None << true;
        // The raster's path is not known until the test has its temporary folder, so "@" stands in
        // for it and choiceFromText replaces it.
        QTest::newRow("raster") << "@" << BasemapChoice::Kind::Raster << false;
    }
    void choiceFromText()
    {
        QFETCH(QString, text);
        QFETCH(BasemapChoice::Kind, kind);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        if (text == QLatin1String("@")) {
            text = dir.filePath(QStringLiteral("orto.tif"));
            QFile file(text);
            // Opening for writing creates the file but leaves it empty, so the choice of Raster
            // has to be made without relying on its contents.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString error;
        const BasemapChoice choice = basemapChoiceFromText(text, &error);
        QCOMPARE(choice.kind, kind);
        QCOMPARE(!error.isEmpty(), refused);
        if (text == QLatin1String("osm"))
            QCOMPARE(choice.attribution, openStreetMapAttribution());
    }

    // The raster read for the view, where it lies, at the asked sharpness;
    // grey around it.
    void rasterAtTheView()
    {
        QTemporaryDir dir;
        QImage halves(100, 100, QImage::Format_RGB32);
        halves.fill(QColor(220, 40, 40));
        // The painter is a temporary that ends with this statement, so the image is finished
        // before it is written out.
        QPainter(&halves).fillRect(50, 0, 50, 100, QColor(40, 40, 220));
        const QString path = dir.filePath(QStringLiteral("orto.tif"));
        QString error;
        QVERIFY2(testrasters::writeColourGeoTiff(path, halves, 32719, 340000, 6300000, 10.0, false, &error),
                 qPrintable(error));
        const BasemapChoice choice = basemapChoiceFromText(path, &error);
        QCOMPARE(choice.kind, BasemapChoice::Kind::Raster);
        MapView view;
        view.projection = basemapProjection(choice, &error);
        QVERIFY2(view.projection.isValid(), qPrintable(error));
        // The raster's 100 pixels of 10 m cover 1000 m, or 200 view pixels at 5 m each. Centred in
        // 300 pixels it runs from 50 to 250, with red turning to blue at 150, so (20, 20) and
        // (150, 270) fall outside it.
        view.centre = QPointF(340500, 6299500);
        view.unitsPerPixel = 5.0;
        for (const double scale : {1.0, 2.0}) {
            BasemapWait wait;
            wait.rasterScale = scale;
            const QImage image = composeBasemap(choice, view, QSize(300, 300), wait, &error);
            QVERIFY2(!image.isNull(), qPrintable(error));
            // The scale multiplies the pixels and not the area shown: at 2.0 the image is 600 ×
            // 600 and the same places are found at doubled coordinates.
            QCOMPARE(image.size(), QSize(300, 300) * scale);
            QVERIFY(near(image.pixelColor(QPoint(80, 150) * scale), QColor(220, 40, 40)));
            QVERIFY(near(image.pixelColor(QPoint(220, 150) * scale), QColor(40, 40, 220)));
            QVERIFY(near(image.pixelColor(QPoint(20, 20) * scale), grey));
            QVERIFY(near(image.pixelColor(QPoint(150, 270) * scale), grey));
        }
    }

    // Tiles fetched under the map's rules, then from the disk cache with
    // no request; a tile that fails is a grey square.
    void tilesFetchedThenCached()
    {
        QTemporaryDir cache;
        testtiles::TileServer server;
        // Column 4, row 3 is the lower right tile of mercatorView, so pixel (400, 400) must be the
        // grey one.
        server.failing << "3/4/3.png";
        const BasemapChoice choice = basemapChoiceFromText(server.urlTemplate(), nullptr);
        QCOMPARE(choice.kind, BasemapChoice::Kind::Tiles);
        BasemapWait wait;
        wait.cacheFolder = cache.path();
        QString error;
        const QImage image = composeBasemap(choice, mercatorView(), QSize(512, 512), wait, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.pixelColor(100, 100), server.colour);
        QCOMPARE(image.pixelColor(400, 100), server.colour);
        QCOMPARE(image.pixelColor(100, 400), server.colour);
        QCOMPARE(image.pixelColor(400, 400), grey);
        // The four tiles in view (a tile just beyond an edge may be asked too).
        const int first = server.requests;
        QVERIFY(first >= 4 && first <= 6);

        // as_const keeps the loop from detaching, and so copying, the shared list.
        for (const QByteArray &agent : std::as_const(server.userAgents))
            QVERIFY(agent.startsWith("Cartofolio/"));

        // The same wait, and so the same cache folder, is used again. With another folder all the
        // tiles would be asked for anew.
        const QImage again = composeBasemap(choice, mercatorView(), QSize(512, 512), wait, &error);
        QCOMPARE(again.pixelColor(100, 100), server.colour);
        // Only the failed tile is asked again: it was never cached.
        QCOMPARE(server.requests, first + 1);
    }

    // A service that cannot be reached leaves grey within the wait; a
    // cancelled wait gives no image.
    void unreachableOrCancelled()
    {
        QTemporaryDir cache;
        quint16 port = 0;
        {
            // The server lives only inside this block. Once it is destroyed its port is closed,
            // which gives an address where nothing should answer.
            testtiles::TileServer closed;
            port = closed.port();
        }
        const BasemapChoice choice =
            basemapChoiceFromText(QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port), nullptr);
        BasemapWait wait;
        wait.cacheFolder = cache.path();
        wait.timeoutMs = 3000;
        QElapsedTimer clock;
        clock.start();
        const QImage image = composeBasemap(choice, mercatorView(), QSize(256, 256), wait);
        // Leaves half a second above the 3000 ms timeout for the work around the wait.
        QVERIFY(clock.elapsed() < 3500);
        QCOMPARE(image.pixelColor(128, 128), grey);

        testtiles::TileServer server;
        const BasemapChoice slow = basemapChoiceFromText(server.urlTemplate(), nullptr);
        // Cancelled from the very first check. Unlike an unreachable service, which still gives a
        // grey image, this must give a null image and an error text.
        wait.cancelled = [] { return true; };
        QString error;
        QVERIFY(composeBasemap(slow, mercatorView(), QSize(256, 256), wait, &error).isNull());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(StillBasemapTest)
#include "StillBasemapTest.moc"
