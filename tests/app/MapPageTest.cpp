/*
 * Drives the application's window through its widgets and checks what its map page shows and does.
 * The tests write a small folder of photos, choose a positioning mode, and wait in showMap until
 * the photos are planned and mapped. They then read the map widget's scene (photos and their
 * status), its mapped points and its view, or send it mouse events. Scene photos and mapped points
 * share one index, so a photo is found by name first and then turned into a pixel. Planning and
 * reading run on after a call returns, so results are awaited with a timeout rather than read at
 * once.
 */
#include "TestPhotos.h"
#include "TestRasters.h"
#include "WindowTestSupport.h"

#include "app/MapPage.h"
#include "app/PhotoMapWidget.h"
#include "geo/Utm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

using windowtest::TestWindow;

namespace {

// A photo with a GPS block at a UTM position of zone 19 south, looking east.
bool writePlacedPhoto(const QString &path, double easting, double northing)
{
    // The position goes out as latitude and longitude, since that is what a GPS block holds. The
    // tests compare eastings, so the code under test has to project it back.
    double latitude, longitude;
    utmToLatLon(19, 'H', easting, northing, latitude, longitude);
    QList<testphotos::Tag> tags = testphotos::gpsTags(latitude, longitude);
    // In EXIF, T means a direction from true north, and the value is a fraction in degrees: 90/1
    // is east.
    tags << testphotos::Tag{QStringLiteral("Exif.GPSInfo.GPSImgDirectionRef"), QStringLiteral("T"), {}};
    tags << testphotos::Tag{QStringLiteral("Exif.GPSInfo.GPSImgDirection"), QStringLiteral("90/1"), {}};
    tags << testphotos::cameraTags();
    // The photo has to exist before tags can be written into it, and the short circuit skips the
    // tags if the photo failed.
    return testphotos::writePhoto(path) && testphotos::writeTags(path, tags);
}

// Three placed photos 200 m apart on a line west to east, one without a
// position and a file that is no image.
void writeField(const QString &folder)
{
    // Easting grows from a to c, and c also lies 100 m further north, so both axes of the map have
    // a difference to test.
    QVERIFY(writePlacedPhoto(folder + QStringLiteral("/a.jpg"), 345000, 6297000));
    QVERIFY(writePlacedPhoto(folder + QStringLiteral("/b.jpg"), 345200, 6297000));
    QVERIFY(writePlacedPhoto(folder + QStringLiteral("/c.jpg"), 345400, 6297100));
    QVERIFY(testphotos::writePhoto(folder + QStringLiteral("/sin_gps.jpg")));
    // The jpg ending gets the file taken up with the photos although its bytes are text, so it
    // ends up in the list of unplaced ones.
    QFile text(folder + QStringLiteral("/notas.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope here, before a window reads the
    // folder.
    text.write("no es una imagen");
}

// The window on the folder with its map page shown and planned.
void showMap(TestWindow &t, const QString &folder)
{
    // Callers choose the positioning mode before this call, so the first plan already uses it.
    t.window()->setPhotoFolder(folder);
    QVERIFY(t.settlePreview());
    t.get<QTabWidget>("previewTabs")->setCurrentWidget(t.get<QWidget>("mapPage"));
    auto *page = t.get<MapPage>("mapPage");
    // Callers use mapped points right after this, so a settled page without points is not enough.
    // A folder with no placed photo would therefore run into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(page->settled() && !page->mapWidget()->mapped().byX.isEmpty(), 20000);
}

// Gives the index of a photo in the scene, which also serves for the mapped points, or -1 if no
// photo has that name. Callers hand the result straight to at(), so the name has to exist.
int photoNamed(const PhotoMapWidget *map, const QString &name)
{
    for (int i = 0; i < map->scene().photos.size(); ++i)
        if (map->scene().photos[i].name == name)
            return i;
    return -1;
}

// Sends the photo's mapped point through the current view and rounds it to a whole pixel. The
// result holds only until the view moves or zooms, so it is worked out again after such a step.
// The photo needs a finite point, which those without a position do not have.
QPoint pixelOf(const PhotoMapWidget *map, int index)
{
    return map->view().toPixel(map->mapped().points.at(index), QRectF(map->rect())).toPoint();
}

} // namespace

// Each private slot is a test with its own folder and window. The exception is init, which Qt Test
// runs before every one of them.
class MapPageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void plannedPhotosArePlacedAndTheOthersListed();
    void clickChoosesThePreviewPhotoAndThePreviewCentresTheMap();
    void wheelZoomsAboutTheCursorAndDragPans();
    void statusBarSaysWhereTheCursorIs();
    void optionsThatPlacePhotosPlanAgain();
    void aRunTurnsTheColoursToItsOutcomes();
    void exportWritesThePictureOfTheMap();
    void localRasterIsChosenAndRemembered();
};

void MapPageTest::init()
{
    // Removing a group also removes the keys below it, such as map/basemap and map/rasterPath, so
    // a raster chosen in one test does not reach the next.
    QSettings settings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
    settings.remove(QStringLiteral("map"));
}

void MapPageTest::plannedPhotosArePlacedAndTheOthersListed()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    const PhotoMapWidget *map = t.get<MapPage>("mapPage")->mapWidget();
    // The scene keeps all five files, while byX holds the indices of only the three that have a
    // point.
    QCOMPARE(map->scene().photos.size(), 5);
    QCOMPARE(map->mapped().byX.size(), 3);
    const MapPhoto &b = map->scene().photos.at(photoNamed(map, QStringLiteral("b.jpg")));
    QCOMPARE(b.status, MapPhotoStatus::Planned);
    // Rounded to the metre because the easting went through degrees and EXIF fractions and back.
    QCOMPARE(qRound(b.position.easting), 345200);
    QVERIFY(b.position.hasOrientation);
    QCOMPARE(b.captureDateTime.date(), QDate(2024, 5, 1));
    // "Ajustar a las fotos" was applied: every point is inside the map,
    // west to east in file order.
    const QPoint a = pixelOf(map, photoNamed(map, QStringLiteral("a.jpg")));
    const QPoint c = pixelOf(map, photoNamed(map, QStringLiteral("c.jpg")));
    QVERIFY(map->rect().contains(a) && map->rect().contains(c));
    // Pixel rows grow downwards, so c, being 100 m further north, has the smaller y.
    QVERIFY(a.x() < c.x() && a.y() > c.y());
    // The map paints its points in their colour where they are.
    const QImage picture = map->renderImage(map->size());
    // The picture has the size of the widget, so a widget pixel is the same pixel in it.
    QCOMPARE(picture.pixelColor(a).name(), mapStatusColour(MapPhotoStatus::Planned).name());

    auto *list = t.get<QListWidget>("unplacedPhotosList");
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed << list->item(i)->text();
    // Sorted so that the check does not depend on the order in which the files were listed.
    listed.sort();
    QCOMPARE(listed, QStringList({QStringLiteral("notas.jpg — No es una imagen"),
                                  QStringLiteral("sin_gps.jpg — Sin posición")}));
    QVERIFY(t.get<QLabel>("mapLegendLabel")->text().contains(QStringLiteral("Se procesará: 3")));
}

void MapPageTest::clickChoosesThePreviewPhotoAndThePreviewCentresTheMap()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    PhotoMapWidget *map = t.get<MapPage>("mapPage")->mapWidget();
    const int c = photoNamed(map, QStringLiteral("c.jpg"));
    // A copy, so it still holds the old centre after the click.
    const MapView before = map->view();
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, pixelOf(map, c));
    QCOMPARE(map->selected(), c);
    // The click selects on the map at once, but the preview follows later and has to be awaited.
    QVERIFY(t.settlePreview());
    QVERIFY2(t.get<QLabel>("previewInfoLabel")->text().startsWith(QStringLiteral("c.jpg")),
             qPrintable(t.get<QLabel>("previewInfoLabel")->text()));
    // The map stays where it was clicked.
    QCOMPARE(map->view().centre, before.centre);

    // Another photo chosen in the preview: ringed and centred on the map.
    t.get<QPushButton>("prevPreviewButton")->click();
    QVERIFY(t.settlePreview());
    // The label begins with the file name, then a dash and more details. The name is read from
    // there, so the test need not assume which photo comes before c.jpg.
    const QString name = t.get<QLabel>("previewInfoLabel")->text().section(QStringLiteral(" — "), 0, 0);
    const int chosen = photoNamed(map, name);
    QVERIFY(chosen >= 0 && chosen != c);
    // The previous photo may be one without a position. Its point is then not finite and there is
    // nothing to centre on.
    if (std::isfinite(map->mapped().points.at(chosen).x())) {
        QCOMPARE(map->selected(), chosen);
        QCOMPARE(map->view().centre, map->mapped().points.at(chosen));
    }
    // A photo without a point chosen in the list reaches the preview too.
    auto *list = t.get<QListWidget>("unplacedPhotosList");
    // Entries carry the reason after the name, as in "sin_gps.jpg — Sin posición", so only the
    // start is matched.
    const auto found = list->findItems(QStringLiteral("sin_gps.jpg"), Qt::MatchStartsWith);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
    QVERIFY(t.settlePreview());
    QVERIFY(t.get<QLabel>("previewInfoLabel")->text().startsWith(QStringLiteral("sin_gps.jpg")));
}

void MapPageTest::wheelZoomsAboutTheCursorAndDragPans()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    PhotoMapWidget *map = t.get<MapPage>("mapPage")->mapWidget();
    const QRectF target(map->rect());
    // Away from the middle on purpose: a zoom about the centre of the widget would move the ground
    // under this point and fail below.
    const QPointF cursor(map->width() * 0.3, map->height() * 0.6);
    const MapView before = map->view();
    const QPointF under = before.toMap(cursor, target);
    QWheelEvent wheel(cursor, map->mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    // A wheel notch counts 120, so 240 is two notches. The expected factor is 1.25 for each: 1.25
    // × 1.25 = 1.5625.
    QVERIFY(std::abs(map->view().unitsPerPixel - before.unitsPerPixel / 1.5625) < 1e-9);
    // The ground that was under the cursor, sent through the new view, has to land on the cursor
    // again.
    const QPointF still = map->view().toPixel(under, target);
    QVERIFY(std::abs(still.x() - cursor.x()) < 1e-6 && std::abs(still.y() - cursor.y()) < 1e-6);

    const MapView zoomed = map->view();
    const QPoint from(50, 50);
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, from);
    // In a move no button changes, hence NoButton, but the left one is given as held, which makes
    // it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(40, 25)),
                     map->mapToGlobal(QPointF(from + QPoint(40, 25))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 25));
    // The ground under the pointer came along with it.
    const QPointF moved = map->view().toPixel(zoomed.toMap(QPointF(from), target), target);
    QVERIFY(std::abs(moved.x() - (from.x() + 40)) < 1e-6 && std::abs(moved.y() - (from.y() + 25)) < 1e-6);
    // A drag selects nothing.
    QCOMPARE(map->selected(), -1);

    // "Ajustar a las fotos" brings them all back.
    t.get<QPushButton>("fitPhotosButton")->click();
    for (int i : map->mapped().byX)
        QVERIFY(map->rect().contains(pixelOf(map, i)));
}

void MapPageTest::statusBarSaysWhereTheCursorIs()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    PhotoMapWidget *map = t.get<MapPage>("mapPage")->mapWidget();
    const QPoint at = pixelOf(map, photoNamed(map, QStringLiteral("a.jpg")));
    // No button is held, so this is plain hovering and not a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), map->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    const QString text = t.window()->statusBar()->currentMessage();
    // Within a few metres of the photo (a pixel is a few metres here).
    const QRegularExpression form(
        QStringLiteral("^UTM 19H (\\d+) E (\\d+) N · Lat (-?\\d+\\.\\d{6}), Lon (-?\\d+\\.\\d{6})$"));
    const QRegularExpressionMatch match = form.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const double metres = map->view().metresPerPixel();
    // The photo's pixel was rounded and so is the text, hence a tolerance of one pixel in metres
    // plus one metre.
    QVERIFY(std::abs(match.captured(1).toDouble() - 345000) <= metres + 1);
    QVERIFY(std::abs(match.captured(2).toDouble() - 6297000) <= metres + 1);
    // Southern latitudes are negative, so about -33.44 plus 33.44 is near zero. The margin of 0.05
    // degrees is over 5 km, which makes this a check of sign and rough place only.
    QVERIFY(std::abs(match.captured(3).toDouble() + 33.44) < 0.05);
    QVERIFY(PhotoMapWidget::positionText(map->view(), QRectF(map->rect()), QPointF(at)) == text);
}

void MapPageTest::optionsThatPlacePhotosPlanAgain()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    auto *page = t.get<MapPage>("mapPage");
    QCOMPARE(page->mapWidget()->mapped().byX.size(), 3);
    // Table mode with a table naming only b.jpg, at another place.
    const QString table = dir.filePath(QStringLiteral("tabla.txt"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("b.jpg;19;H;346000;6298000;45;;\n");
    // Closed before the path is set, so that the window finds the whole line on disk.
    file.close();
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    t.get<QLineEdit>("txtPathEdit")->setText(table);
    // The old plan had three points, so waiting for exactly one cannot be met by it.
    QTRY_VERIFY_WITH_TIMEOUT(page->settled() && page->mapWidget()->mapped().byX.size() == 1, 20000);
    const PhotoMapWidget *map = page->mapWidget();
    const MapPhoto &b = map->scene().photos.at(photoNamed(map, QStringLiteral("b.jpg")));
    QCOMPARE(qRound(b.position.easting), 346000);
    QCOMPARE(b.position.orientation, 45.0);
    // a.jpg still has its GPS block, but in table mode a photo that the table does not name has no
    // position.
    QCOMPARE(map->scene().photos.at(photoNamed(map, QStringLiteral("a.jpg"))).status,
             MapPhotoStatus::WithoutPosition);
}

void MapPageTest::aRunTurnsTheColoursToItsOutcomes()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    PhotoMapWidget *map = t.get<MapPage>("mapPage")->mapWidget();
    // This index is used again after the run, which relies on the run keeping the order of the
    // scene's photos.
    const int a = photoNamed(map, QStringLiteral("a.jpg"));
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    t.get<QPushButton>("startButton")->click();
    // The box shown at the end is the sign that the run is over. If its title is not the one for
    // success, its text is printed with the failure.
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 60000);
    QVERIFY2(t.dialogs().boxes.first().title == QStringLiteral("Completado"),
             qPrintable(t.dialogs().boxes.first().text));
    // The map may take up the outcomes after the box has appeared, so both the new status and a
    // settled page are awaited.
    QTRY_VERIFY_WITH_TIMEOUT(map->scene().photos.at(a).status == MapPhotoStatus::Done &&
                                 t.get<MapPage>("mapPage")->settled(),
                             20000);
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")})
        QCOMPARE(map->scene().photos.at(photoNamed(map, name)).status, MapPhotoStatus::Done);
    QCOMPARE(map->scene().photos.at(photoNamed(map, QStringLiteral("sin_gps.jpg"))).status,
             MapPhotoStatus::WithoutPosition);
    // Processing changes the colours but not which photos have a point.
    QCOMPARE(map->mapped().byX.size(), 3);
    const QImage picture = map->renderImage(map->size());
    QCOMPARE(picture.pixelColor(pixelOf(map, a)).name(), mapStatusColour(MapPhotoStatus::Done).name());
    QVERIFY(t.get<QLabel>("mapLegendLabel")->text().contains(QStringLiteral("Procesada: 3")));
}

void MapPageTest::exportWritesThePictureOfTheMap()
{
    QTemporaryDir dir;
    writeField(dir.path());
    TestWindow t;
    t.get<QRadioButton>("exifModeRadio")->setChecked(true);
    showMap(t, dir.path());
    // Given without an ending: the export adds .png, as the name read below shows.
    const QString path = dir.filePath(QStringLiteral("mapa"));
    // The answer is queued before the click, because the button opens the dialog and uses the
    // answer within that call.
    t.dialogs().saveFiles << path;
    t.get<QPushButton>("exportMapButton")->click();
    const QImage written(path + QStringLiteral(".png"));
    QVERIFY(!written.isNull());
    QCOMPARE(written.size(), t.get<MapPage>("mapPage")->mapWidget()->size());
    QVERIFY(t.logText().contains(QStringLiteral("Mapa exportado: ") + path + QStringLiteral(".png")));
    // Cancelled: nothing more.
    t.get<QPushButton>("exportMapButton")->click();
    QCOMPARE(t.dialogs().count(QStringLiteral("critical")), 0);
}

void MapPageTest::localRasterIsChosenAndRemembered()
{
    QTemporaryDir dir;
    writeField(dir.path());
    // An orthophoto under the photos: 1 km square of 5 m pixels, green.
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 170, 60));
    const QString raster = dir.filePath(QStringLiteral("orto.tif"));
    QString error;
    // EPSG 32719 is WGS 84 / UTM zone 19 south, the zone of the photos. 200 pixels of 5 m make
    // 1000 m, so the raster spans 344700 to 345700 east and 6296500 to 6297500 north, around all
    // three photos.
    QVERIFY2(testrasters::writeColourGeoTiff(raster, picture, 32719, 344700, 6297500, 5.0, true, &error),
             qPrintable(error));
    {
        TestWindow t;
        t.get<QRadioButton>("exifModeRadio")->setChecked(true);
        showMap(t, dir.path());
        auto *page = t.get<MapPage>("mapPage");
        t.dialogs().openFiles << raster;
        page->findChild<QAction *>(QStringLiteral("basemapRasterAction"))->trigger();
        QCOMPARE(page->basemap(), MapPage::Basemap::Raster);
        PhotoMapWidget *map = page->mapWidget();
        // The view and the mapped points both have to be in the new projection. Until they agree,
        // pixelOf would send old points through a new view.
        QTRY_VERIFY_WITH_TIMEOUT(page->settled() && map->view().projection.utmZone() == 0 &&
                                     map->mapped().projection == map->view().projection,
                                 20000);
        // The raster is painted under the photos once it is read.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Painted again on each attempt, since the raster can only show in a paint made
                // after it was read.
                map->repaint();
                const QImage shown = map->renderImage(map->size());
                // Below the middle photo, clear of the grid's labels.
                const QPoint b = pixelOf(map, photoNamed(map, QStringLiteral("b.jpg")));
                // Fifteen pixels below the point, so that the colour read is ground and not the
                // photo's marker.
                const QColor ground = shown.pixelColor(b + QPoint(0, 15));
                // The fill is (40, 170, 60). The limits leave room for blending, and a white or
                // grey ground fails them because its red is as strong as its green.
                return ground.green() > 140 && ground.red() < 80;
            }(),
            20000);
        QCOMPARE(QSettings().value(QStringLiteral("map/basemap")).toString(), QStringLiteral("raster"));
    }
    // The first window is gone by now. This one is built with true, since it has to start from the
    // settings that window left.
    TestWindow again(true);
    QCOMPARE(again.get<MapPage>("mapPage")->basemap(), MapPage::Basemap::Raster);
    QCOMPARE(QSettings().value(QStringLiteral("map/rasterPath")).toString(), raster);
}

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp needs its
// generated code in the same unit.
WINDOW_TEST_MAIN(MapPageTest)
#include "MapPageTest.moc"
