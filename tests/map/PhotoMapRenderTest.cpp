/*
 * Paints small photo scenes into images in memory and compares single pixels, positions and labels
 * with values worked out by hand. Most fixtures share one setting: UTM zone 19 south at one metre
 * a pixel, with the view's centre on pixel (200, 150) of a 400 × 300 target, so metres from the
 * centre can be read as pixels. A typical test builds a scene, projects it with mapPhotos or
 * paints it through render, and checks the outcome. Tests that look for points, tracks or wedges
 * switch the grid and scale bar off, since those could cover the sampled pixels.
 */
#include "map/PhotoMapRender.h"
#include "geo/Utm.h"
#include "processing/BatchPlan.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// A photo at a UTM position of zone 19 south (Santiago), as the batch
// names it.
MapPhoto photoAt(double easting, double northing, MapPhotoStatus status = MapPhotoStatus::Planned)
{
    MapPhoto photo;
    photo.name = QStringLiteral("foto.jpg");
    photo.hasPosition = true;
    photo.position.zone = 19;
    photo.position.zoneLetter = 'H';
    photo.position.easting = easting;
    photo.position.northing = northing;
    // Latitude and longitude are worked out from the same easting and northing, so both forms of
    // the position name one place. hasPosition stays true whatever the status, which lets a test
    // show that the status alone keeps a photo off the map.
    utmToLatLon(19, 'H', easting, northing, photo.latitude, photo.longitude);
    photo.status = status;
    return photo;
}

// The true argument selects the southern hemisphere. A failure is only logged and the invalid
// projection is returned all the same, so a test that depends on it has to check isValid() itself.
MapProjection utm19South()
{
    QString error;
    const MapProjection projection = MapProjection::utm(19, true, &error);
    if (!projection.isValid())
        qWarning("%s", qPrintable(error));
    return projection;
}

// One metre a pixel, centred on 345000 E 6297000 N.
MapView metreView()
{
    MapView view;
    view.projection = utm19South();
    view.centre = QPointF(345000, 6297000);
    view.unitsPerPixel = 1.0;
    return view;
}

// With both off, only the background and the scene itself remain, so a pixel beside a point can be
// compared with the plain background colour.
MapRenderOptions bareOptions()
{
    MapRenderOptions options;
    options.grid = false;
    options.scaleBar = false;
    return options;
}

QImage render(const PhotoMapScene &scene, const MapView &view, const MapRenderOptions &options,
              QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // White differs from the background colour the tests expect, 0xf4f2ec, so an exact match with
    // that colour also shows that renderPhotoMap painted its own background.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderPhotoMap(&painter, QRectF(QPointF(0, 0), size), scene, view, nullptr, options);
    // The painter is ended first so that the image is no longer being painted on when it is handed
    // back.
    painter.end();
    return image;
}

// Compares channel by channel and ignores alpha. With the default tolerance a red of 100 is near
// 108 but not 109, and one channel too far off is enough to fail.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Qt Test finds its tests by slot name. A slot ending in _data fills a table for the slot of the
// same name, which then runs once per row, so the two names have to be changed together.
class PhotoMapRenderTest : public QObject
{
    Q_OBJECT

private slots:
    void pointsLandOnTheirPixel_data();
    void pointsLandOnTheirPixel();
    void eachStatusHasItsColourAndOnlyPlacedOnesAPoint_data();
    void eachStatusHasItsColourAndOnlyPlacedOnesAPoint();
    void trackIsDrawnAsALine();
    void wedgePointsTowardTheDirection();
    void photoAtPixelFindsTheNearestPoint();
    void zoomKeepsThePointUnderTheCursor();
    void fittingShowsEveryPhoto();
    void webMercatorPlacesKnownPoints();
    void gridAndScaleBarFollowTheZoom_data();
    void gridAndScaleBarFollowTheZoom();
    void gridIsLabelledInUtm();
    void planGivesTheMapItsStatuses();
};

void PhotoMapRenderTest::pointsLandOnTheirPixel_data()
{
    QTest::addColumn<double>("easting");
    QTest::addColumn<double>("northing");
    QTest::addColumn<double>("unitsPerPixel");
    QTest::addColumn<QPoint>("pixel");
    // The centre of a 400 × 300 target is (200, 150); north is up.
    QTest::newRow("centre") << 345000.0 << 6297000.0 << 1.0 << QPoint(200, 150);
    // 80 m east at 1 m a pixel gives x = 200 + 80 = 280. Pixel rows grow downward, so 50 m north
    // gives y = 150 - 50 = 100.
    QTest::newRow("80 m east, 50 m north") << 345080.0 << 6297050.0 << 1.0 << QPoint(280, 100);
    QTest::newRow("120 m west, 90 m south") << 344880.0 << 6296910.0 << 1.0 << QPoint(80, 240);
    // 1500 m east and 1000 m south shrink to 150 and 100 pixels at 10 m a pixel, which gives (200
    // + 150, 150 + 100).
    QTest::newRow("10 m a pixel") << 346500.0 << 6296000.0 << 10.0 << QPoint(350, 250);
}

void PhotoMapRenderTest::pointsLandOnTheirPixel()
{
    QFETCH(double, easting);
    QFETCH(double, northing);
    QFETCH(double, unitsPerPixel);
    QFETCH(QPoint, pixel);
    PhotoMapScene scene;
    scene.photos << photoAt(easting, northing);
    MapView view = metreView();
    QVERIFY(view.projection.isValid());
    view.unitsPerPixel = unitsPerPixel;
    // The position is checked as arithmetic first, through mapPhotos and toPixel, and only then in
    // the painted image, so a failure tells whether the projection or the drawing is off.
    const MappedPhotos mapped = mapPhotos(scene, view.projection);
    const QPointF at = view.toPixel(mapped.points.at(0), QRectF(0, 0, 400, 300));
    QVERIFY2(std::abs(at.x() - pixel.x()) < 0.01 && std::abs(at.y() - pixel.y()) < 0.01,
             qPrintable(QStringLiteral("%1, %2").arg(at.x()).arg(at.y())));

    const QImage image = render(scene, view, bareOptions());
    const QColor colour = mapStatusColour(MapPhotoStatus::Planned);
    QVERIFY(near(image.pixelColor(pixel), colour));
    // The point is a few pixels wide and no more.
    QVERIFY(near(image.pixelColor(pixel + QPoint(2, 2)), colour));
    // (3, 3) lies about 4.2 pixels from the centre. Together with the check 9 pixels to the right,
    // this brackets the size of the dot without fixing it exactly.
    QVERIFY(near(image.pixelColor(pixel - QPoint(3, 3)), colour));
    QVERIFY(!near(image.pixelColor(pixel + QPoint(9, 0)), colour));
}

void PhotoMapRenderTest::eachStatusHasItsColourAndOnlyPlacedOnesAPoint_data()
{
    // The status travels as an int and is cast back in the test, so the enum needs no metatype
    // declaration.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("will be written") << int(MapPhotoStatus::Planned) << true;
    QTest::newRow("written") << int(MapPhotoStatus::Done) << true;
    QTest::newRow("already processed") << int(MapPhotoStatus::AlreadyProcessed) << true;
    QTest::newRow("failed") << int(MapPhotoStatus::Failed) << true;
    QTest::newRow("no position") << int(MapPhotoStatus::WithoutPosition) << false;
    QTest::newRow("outside the track") << int(MapPhotoStatus::OutsideTrack) << false;
    QTest::newRow("not an image") << int(MapPhotoStatus::NotAnImage) << false;
}

void PhotoMapRenderTest::eachStatusHasItsColourAndOnlyPlacedOnesAPoint()
{
    QFETCH(int, status);
    QFETCH(bool, drawn);
    PhotoMapScene scene;
    scene.photos << photoAt(345000, 6297000, MapPhotoStatus(status));
    const QImage image = render(scene, metreView(), bareOptions());
    // Comparing the two booleans covers both cases: a drawn status must show its colour at the
    // centre, and an undrawn one must not, even though photoAt gave it a position.
    QCOMPARE(near(image.pixelColor(200, 150), mapStatusColour(MapPhotoStatus(status))), drawn);
    if (!drawn)
        QCOMPARE(image.pixelColor(200, 150), QColor(0xf4, 0xf2, 0xec));
    // Statuses of points differ from each other at a glance.
    if (drawn)
        for (MapPhotoStatus other : {MapPhotoStatus::Planned, MapPhotoStatus::Done,
                                     MapPhotoStatus::AlreadyProcessed, MapPhotoStatus::Failed})
            if (int(other) != status)
                QVERIFY(!near(mapStatusColour(other), mapStatusColour(MapPhotoStatus(status)), 40));
}

void PhotoMapRenderTest::trackIsDrawnAsALine()
{
    PhotoMapScene scene;
    double lat1, lon1, lat2, lon2;
    // The two ends share a northing and lie 100 m either side of the centre, so the line runs
    // along pixel row 150 from x = 100 to x = 300.
    utmToLatLon(19, 'H', 344900, 6297000, lat1, lon1);
    utmToLatLon(19, 'H', 345100, 6297000, lat2, lon2);
    scene.tracks << QList<MapLatLon>{{lat1, lon1}, {lat2, lon2}};
    const QImage image = render(scene, metreView(), bareOptions());
    const QColor line = image.pixelColor(200, 150);
    QVERIFY2(line.red() > 140 && line.green() < 100 && line.blue() > 120, qPrintable(line.name()));
    // Both samples lie well inside the line, so they have to match exactly and not just roughly.
    QCOMPARE(image.pixelColor(150, 150), line);
    // Beyond its ends and beside it: nothing.
    QCOMPARE(image.pixelColor(350, 150), QColor(0xf4, 0xf2, 0xec));
    QCOMPARE(image.pixelColor(200, 140), QColor(0xf4, 0xf2, 0xec));
    // The track counts for fitting too.
    const MappedPhotos mapped = mapPhotos(scene, metreView().projection);
    // The scene holds no photos, so the bounds come from the track alone: 345100 - 344900 = 200
    // map units, which are metres in UTM.
    QVERIFY(std::abs(mapped.bounds.width() - 200) < 0.5);
}

void PhotoMapRenderTest::wedgePointsTowardTheDirection()
{
    PhotoMapScene scene;
    MapPhoto photo = photoAt(345000, 6297000);
    photo.position.hasOrientation = true;
    photo.position.orientation = 90.0; // east
    scene.photos << photo;
    const QImage image = render(scene, metreView(), bareOptions());
    const QColor colour = mapStatusColour(MapPhotoStatus::Planned);
    // The wedge reaches past the point eastward, not westward.
    const auto tinted = [&](int x, int y) {
        // Judges the hue and not an exact colour. The bare background has red 244 and blue 236, so
        // it fails the first condition and cannot pass for the wedge.
        const QColor c = image.pixelColor(x, y);
        return c.blue() > c.red() + 40 && c.blue() > 120;
    };
    // pointsLandOnTheirPixel shows that the dot has ended 9 pixels from its centre, so a tint 12
    // pixels away can only come from the wedge.
    QVERIFY(tinted(200 + 12, 150));
    QVERIFY(!tinted(200 - 12, 150));
    QVERIFY(!tinted(200, 150 - 12));
    QVERIFY(near(image.pixelColor(200, 150), colour));
}

void PhotoMapRenderTest::photoAtPixelFindsTheNearestPoint()
{
    PhotoMapScene scene;
    // At this view the photos fall at x = 200, 230 and 210 on row 150, but the third has a status
    // that gets no point, so it must never be found.
    scene.photos << photoAt(345000, 6297000) << photoAt(345030, 6297000)
                 << photoAt(345010, 6297000, MapPhotoStatus::WithoutPosition);
    const MapView view = metreView();
    const MappedPhotos mapped = mapPhotos(scene, view.projection);
    const QRectF target(0, 0, 400, 300);
    // (203, 151) is about 3.2 pixels from the first point, and (228, 149) about 2.2 from the
    // second. The result is an index into the scene's photos, or -1 when no point is close enough.
    QCOMPARE(photoAtPixel(mapped, view, target, QPointF(203, 151)), 0);
    QCOMPARE(photoAtPixel(mapped, view, target, QPointF(228, 149)), 1);
    // Where only the photo without a point would be, and far from all.
    QCOMPARE(photoAtPixel(mapped, view, target, QPointF(215, 150), 4.0), -1);
    QCOMPARE(photoAtPixel(mapped, view, target, QPointF(50, 50)), -1);
}

void PhotoMapRenderTest::zoomKeepsThePointUnderTheCursor()
{
    const MapView view = metreView();
    const QRectF target(0, 0, 400, 300);
    const QPointF cursor(90, 70);
    const QPointF under = view.toMap(cursor, target);
    const MapView zoomed = zoomedAbout(view, cursor, target, 2.0);
    // A factor of 2 halves the units per pixel. The cursor stands over (344890, 6297080), so the
    // centre has to move to (344945, 6297040) for that place to stay at (90, 70).
    QCOMPARE(zoomed.unitsPerPixel, 0.5);
    const QPointF still = zoomed.toPixel(under, target);
    QVERIFY(std::abs(still.x() - cursor.x()) < 1e-6 && std::abs(still.y() - cursor.y()) < 1e-6);
    // Dragging right and down moves the map with the pointer.
    const MapView moved = panned(view, QPointF(10, 20));
    // The old centre goes from (200, 150) to (210, 170), which means the view's own centre moved
    // the opposite way, to (344990, 6297020).
    QCOMPARE(moved.toPixel(view.centre, target), QPointF(210, 170));
}

void PhotoMapRenderTest::fittingShowsEveryPhoto()
{
    PhotoMapScene scene;
    scene.photos << photoAt(344000, 6296000) << photoAt(348000, 6297500) << photoAt(346000, 6299000);
    // No zone is passed in: it has to come from the photos of the scene.
    const MapProjection projection = photoMapProjection(scene);
    QCOMPARE(projection.utmZone(), 19);
    QVERIFY(projection.utmSouth());
    const QSizeF size(800, 600);
    const MappedPhotos mapped = mapPhotos(scene, projection);
    const MapView view = fitPhotoMap(mapped, size);
    for (const QPointF &p : mapped.points) {
        // The limit of 20 pixels is a little looser than the 24 pixel margin, so rounding in the
        // fit does not fail the check.
        const QPointF at = view.toPixel(p, QRectF(QPointF(0, 0), size));
        QVERIFY(at.x() >= 20 && at.x() <= 780 && at.y() >= 20 && at.y() <= 580);
    }
    // Tight: the side that needs more room fills the size but for the
    // margin (3000 m into 600 - 2 × 24 pixels).
    QVERIFY(std::abs(view.unitsPerPixel - 3000.0 / 552.0) < 0.01);
}

void PhotoMapRenderTest::webMercatorPlacesKnownPoints()
{
    QString error;
    const MapProjection mercator = MapProjection::webMercator(&error);
    QVERIFY2(mercator.isValid(), qPrintable(error));
    QVERIFY(mercator.isWebMercator());
    const QPointF origin = mercator.fromLatLon(0.0, 0.0);
    QVERIFY(std::abs(origin.x()) < 1e-6 && std::abs(origin.y()) < 1e-6);
    const QPointF edge = mercator.fromLatLon(0.0, 180.0);
    // Half the width of the Web Mercator square: pi times the sphere's radius of 6378137 m.
    QVERIFY(std::abs(edge.x() - 20037508.342789244) < 1e-3);
    double latitude = 0, longitude = 0;
    // Going there and back must return the same degrees. The 1e-9 allowed is about a tenth of a
    // millimetre on the ground.
    QVERIFY(mercator.toLatLon(mercator.fromLatLon(-33.4489, -70.6693), latitude, longitude));
    QVERIFY(std::abs(latitude + 33.4489) < 1e-9 && std::abs(longitude + 70.6693) < 1e-9);
    // A Mercator metre at 60° is half a metre on the ground.
    QVERIFY(std::abs(mercator.metresPerUnit(mercator.fromLatLon(60.0, 0.0)) - 0.5) < 0.005);
}

void PhotoMapRenderTest::gridAndScaleBarFollowTheZoom_data()
{
    QTest::addColumn<double>("metresPerPixel");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<QString>("bar");
    // In these rows the grid lines end up 100 to 250 pixels apart and the bar 50 to 100 pixels
    // long. At 40 m a pixel, for example, 10000 m is 250 pixels and 2 km is 50.
    QTest::newRow("close") << 0.5 << 100.0 << "50 m";
    QTest::newRow("a metre a pixel") << 1.0 << 100.0 << "100 m";
    QTest::newRow("5 m") << 5.0 << 1000.0 << "500 m";
    QTest::newRow("40 m") << 40.0 << 10000.0 << "2 km";
    QTest::newRow("far") << 400.0 << 100000.0 << "20 km";
}

void PhotoMapRenderTest::gridAndScaleBarFollowTheZoom()
{
    QFETCH(double, metresPerPixel);
    QFETCH(double, spacing);
    QFETCH(QString, bar);
    QCOMPARE(gridSpacingMetres(metresPerPixel), spacing);
    // The length is compared as its label, so the change from metres to kilometres is tested along
    // with the choice of length.
    QCOMPARE(scaleBarLabel(scaleBarMetres(metresPerPixel)), bar);
}

void PhotoMapRenderTest::gridIsLabelledInUtm()
{
    // At a metre a pixel lines 100 m apart: 344900 lies 100 px left of the
    // centre, 6297100 100 px above it.
    MapRenderOptions options;
    // The grid is left at its default, and the checks below need that default to be on.
    options.scaleBar = false;
    const QImage image = render(PhotoMapScene(), metreView(), options);
    const QColor line = image.pixelColor(100, 20);
    QVERIFY2(line != QColor(0xf4, 0xf2, 0xec), qPrintable(line.name()));
    QCOMPARE(image.pixelColor(100, 200), line);
    // x = 120 lies between the vertical lines at 100 and 200, and y = 200 between the horizontal
    // ones at 150 and 250, so only background may show here.
    QCOMPARE(image.pixelColor(120, 200), QColor(0xf4, 0xf2, 0xec));
    QVERIFY(image.pixelColor(250, 50) != QColor(0xf4, 0xf2, 0xec));
    // In Web Mercator the same grid is drawn, converted.
    MapView mercator;
    mercator.projection = MapProjection::webMercator();
    double latitude, longitude;
    utmToLatLon(19, 'H', 345000, 6297000, latitude, longitude);
    mercator.centre = mercator.projection.fromLatLon(latitude, longitude);
    // A Mercator unit is shorter than a metre away from the equator, so one ground metre takes
    // about 1.2 units at this latitude. Dividing by metresPerUnit keeps the scale, and with it the
    // 100 m grid spacing, equal to the UTM view.
    mercator.unitsPerPixel = 1.0 / mercator.projection.metresPerUnit(mercator.centre);
    const QImage converted = render(PhotoMapScene(), mercator, options);
    int darker = 0;
    // UTM grid lines run at a slight angle to the Mercator axes, so the line expected near x = 100
    // is searched for over a few pixels. Row 200 keeps clear of the horizontal lines.
    for (int x = 95; x <= 105; ++x)
        darker += converted.pixelColor(x, 200) != QColor(0xf4, 0xf2, 0xec);
    QVERIFY(darker > 0);
}

void PhotoMapRenderTest::planGivesTheMapItsStatuses()
{
    PhotoPlan plan;
    plan.listedPath = QStringLiteral("/campo/IMG_1.jpg");
    plan.status = PhotoStatus::Done;
    plan.placed = true;
    plan.position.zone = 19;
    plan.position.zoneLetter = 'H';
    plan.position.easting = 345000;
    plan.position.northing = 6297000;
    MapPhoto photo = mapPhotoFromPlan(plan);
    // Done in a plan becomes Planned on the map: the plan says the photo can be written, not that
    // it has been.
    QCOMPARE(photo.status, MapPhotoStatus::Planned);
    QCOMPARE(photo.name, QStringLiteral("IMG_1.jpg"));
    QVERIFY(photo.hasPosition);
    // Only UTM numbers were set above, so a latitude near -33.44 shows that mapPhotoFromPlan
    // converted them.
    QVERIFY(std::abs(photo.latitude + 33.44) < 0.05);
    QVERIFY(mapPhotoDescription(photo).contains(QStringLiteral("UTM 19H 345000 E 6297000 N")));

    plan.status = PhotoStatus::WithoutPosition;
    plan.placed = false;
    // The flag refines the status: WithoutPosition together with outsideTrack must come out as
    // OutsideTrack.
    plan.outsideTrack = true;
    photo = mapPhotoFromPlan(plan);
    QCOMPARE(photo.status, MapPhotoStatus::OutsideTrack);
    QVERIFY(!photo.hasPosition);
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it for the test to link.
QTEST_MAIN(PhotoMapRenderTest)
#include "PhotoMapRenderTest.moc"
