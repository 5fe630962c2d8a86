// Frames per second of the map's painter with 10,000 photos, panning and
// zooming at window sizes, as the "Mapa" page paints them; and, with
// --write-folder, a folder of field photos (GPS tags, directions, a GPX log)
// to look at the page with.
//
//   bench_map_render [--photos N] [--frames N]
//   bench_map_render --write-folder DIR [--photos N]
#include "TestPhotos.h"
#include "TestTracks.h"

#include "geo/Utm.h"
#include "map/PhotoMapRender.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

// Photos over 6 × 4 km around a survey's centre in zone 19 south, on a walk
// so that they cluster as field photos do, every status represented.
PhotoMapScene fieldScene(int count)
{
    PhotoMapScene scene;
    // A fixed seed gives the same scene on every run, so timings from different runs can be
    // compared.
    QRandomGenerator random(42);
    double e = 345000;
    double n = 6297000;
    QList<MapLatLon> track;
    for (int i = 0; i < count; ++i) {
        // Each step moves up to 30 m either way on each axis, and the clamp holds the walk at the
        // border of the area: from 347990 a step of +25 ends at 348000.
        e = std::clamp(e + random.bounded(60.0) - 30.0, 342000.0, 348000.0);
        n = std::clamp(n + random.bounded(60.0) - 30.0, 6295000.0, 6299000.0);
        MapPhoto photo;
        photo.number = i + 1;
        photo.name = QStringLiteral("IMG_%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
        photo.hasPosition = true;
        photo.position.zone = 19;
        photo.position.zoneLetter = 'H';
        photo.position.easting = e;
        photo.position.northing = n;
        // Photos 0, 3, 6 and so on have no orientation. An angle is still drawn for them, so the
        // random sequence does not depend on this choice.
        photo.position.hasOrientation = i % 3 != 0;
        photo.position.orientation = random.bounded(360.0);
        utmToLatLon(19, 'H', e, n, photo.latitude, photo.longitude);
        // One draw from 0 to 19 sets the shares: 14 values for Planned (70%), 3 for
        // AlreadyProcessed (15%), 1 for Failed (5%) and 2 for WithoutPosition (10%).
        const int kind = random.bounded(20);
        photo.status = kind < 14   ? MapPhotoStatus::Planned
                       : kind < 17 ? MapPhotoStatus::AlreadyProcessed
                       : kind < 18 ? MapPhotoStatus::Failed
                                   : MapPhotoStatus::WithoutPosition;
        scene.photos << photo;
        track << MapLatLon{photo.latitude, photo.longitude};
    }
    // All the positions form a single track in photo order, so the painter gets one line with as
    // many points as there are photos.
    scene.tracks << track;
    return scene;
}

// Keeps the slowest frame beside the mean speed, because a mean hides a stall: 120 frames in 2
// seconds are 60 fps even if one of them took 100 ms.
struct Timing
{
    double fps = 0.0;
    double worstMs = 0.0;
};

// Calls step with a new painter and the frame's index, count times over one image. The image is
// not cleared between frames, so step has to paint the whole area itself.
template <typename Step> Timing frames(const QSize &size, int count, Step step)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    Timing timing;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        QPainter painter(&image);
        step(painter, i);
        // Ended before the clock is read, so that the painter's closing work counts as part of the
        // frame.
        painter.end();
        timing.worstMs = std::max(timing.worstMs, one.nsecsElapsed() / 1e6);
    }
    // The total also covers making the painters and the loop itself: 120 frames in 1.5 seconds
    // give 80 fps.
    timing.fps = count / (total.nsecsElapsed() / 1e9);
    return timing;
}

// Follows one random walk and adds a tagged photo and a GPX fix at each step, 90 seconds apart, so
// that photo and fix agree in time and place. The first photo that cannot be written ends it with
// 1 and leaves the earlier ones in the folder.
int writeFolder(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    double latitude = -33.4420;
    double longitude = -70.6530;
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    QList<testtracks::Fix> fixes;
    for (int i = 0; i < count; ++i) {
        // The factor runs from -0.6 to 1.4 and averages 0.4, so the walk wanders but drifts north
        // by about 0.00016 degrees a step. The next line drifts east in the same way, by about
        // 0.00015.
        latitude += (random.bounded(2.0) - 0.6) * 0.0004;
        longitude += (random.bounded(2.0) - 0.7) * 0.0005;
        const QString path =
            QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0')));
        // 37 and 360 share no factor, so the hue repeats only after 360 photos, and neighbours are
        // 37 degrees apart.
        const QColor colour = QColor::fromHsv((i * 37) % 360, 120, 200);
        QList<testphotos::Tag> tags =
            testphotos::cameraTags(start.addSecs(i * 90).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        // A few photos carry no position: listed beside the map.
        if (i % 17 != 5) {
            // Among the default 60 photos, those at i = 5, 22, 39 and 56 miss this branch and get
            // neither position nor direction. Their fixes still go into the track.
            tags << testphotos::gpsTags(latitude, longitude);
            tags << testphotos::Tag{
                QStringLiteral("Exif.GPSInfo.GPSImgDirectionRef"), QStringLiteral("T"), {}};
            // EXIF stores the direction as a fraction, so 275 degrees is written as 275/1.
            tags << testphotos::Tag{QStringLiteral("Exif.GPSInfo.GPSImgDirection"),
                                    QStringLiteral("%1/1").arg(random.bounded(360)),
                                    {}};
        }
        // The photo is written first because the tags go into the existing file.
        if (!testphotos::writePhoto(path, QSize(640, 480), colour) || !testphotos::writeTags(path, tags)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        fixes << testtracks::Fix{latitude, longitude, start.addSecs(i * 90), 600.0 + i};
    }
    // Not a photo: listed too.
    testtracks::writeFile(QDir(folder).filePath(QStringLiteral("notas.jpg")), "no es una imagen");
    testtracks::writeFile(QDir(folder).filePath(QStringLiteral("recorrido.gpx")), testtracks::gpx11(fixes));
    std::printf("%d photos and recorrido.gpx in %s\n", count, qPrintable(folder));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Gives the number after an option, or the fallback when the option is absent or has nothing
    // after it. Text that is not a number gives 0.
    const auto value = [&](const QString &name, int fallback) {
        const int at = int(args.indexOf(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int count = value(QStringLiteral("--photos"), 10000);
    const int frameCount = value(QStringLiteral("--frames"), 120);
    const int folderAt = int(args.indexOf(QStringLiteral("--write-folder")));
    // Writing a folder ends the program before anything is timed, and --photos then defaults to 60
    // instead of 10,000. Without a folder name after it the option is ignored and the benchmark
    // runs.
    if (folderAt >= 0 && folderAt + 1 < args.size())
        return writeFolder(args.at(folderAt + 1), value(QStringLiteral("--photos"), 60));

    const PhotoMapScene scene = fieldScene(count);
    QElapsedTimer timer;
    timer.start();
    QString error;
    const MapProjection projection = photoMapProjection(scene, &error);
    if (!projection.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double projectionMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // Mapping is done once and the result is shared by the frames below, which change only the
    // view. The frame rates therefore leave out this cost, which is printed on its own.
    const MappedPhotos mapped = mapPhotos(scene, projection);
    const double mappingMs = timer.nsecsElapsed() / 1e6;
    std::printf("%d photos: projection made in %.1f ms, mapped in %.1f ms\n", count, projectionMs, mappingMs);

    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        // The map area of the page: the window less its controls.
        const QSize mapSize(size.width() * 6 / 10, size.height() - 140);
        // A 1366 x 768 window gives a map of 819 x 628, with the width rounded down, and a 1920 x
        // 1080 one gives 1152 x 940.
        const QRectF target(QPointF(0, 0), mapSize);
        const MapView fitted = fitPhotoMap(mapped, mapSize);
        MapView close = fitted;
        // Only the scale differs from the fitted view. At one metre a pixel, a map 819 pixels wide
        // shows 819 m of the 6 km area, so most photos fall outside it.
        close.unitsPerPixel = 1.0;
        const auto pan = [&](const MapView &start) {
            return frames(mapSize, frameCount, [&](QPainter &painter, int i) {
                // Each offset is counted from the start view, so the pan does not drift away. It
                // goes from -140 to 133 pixels across in steps of 7, and from 0 to 57 down in
                // steps of 3, then jumps back.
                const MapView view = panned(start, QPointF(7.0 * (i % 40) - 140, 3.0 * (i % 20)));
                renderPhotoMap(&painter, target, scene, mapped, view, nullptr);
            });
        };
        const auto zoom = [&](const MapView &start) {
            return frames(mapSize, frameCount, [&](QPainter &painter, int i) {
                // Over 16 frames the exponent climbs from 0 to 8 and comes back down to 1, so the
                // factor goes from 1 to about 5.96 and back without a jump.
                const double factor = std::pow(1.25, (i % 16) < 8 ? (i % 8) : 8 - (i % 8));
                const MapView view = zoomedAbout(
                    start, QPointF(mapSize.width() * 0.4, mapSize.height() * 0.6), target, factor);
                renderPhotoMap(&painter, target, scene, mapped, view, nullptr);
            });
        };
        {
            // What each layer costs, over the fitted view.
            PhotoMapScene noTrack = scene;
            noTrack.tracks.clear();
            // The painter takes a scene together with its mapping, so a scene without tracks has
            // to be mapped again.
            const MappedPhotos noTrackMapped = mapPhotos(noTrack, projection);
            PhotoMapScene empty;
            const MappedPhotos emptyMapped = mapPhotos(empty, projection);
            MapRenderOptions bare;
            bare.grid = false;
            bare.scaleBar = false;
            // Each figure is the speed of a whole frame, not the cost of one layer, which comes
            // from comparing two of them: 200 fps for the background and 100 with the grid put the
            // grid at 5 ms. The track figure uses the full scene and so includes the points.
            const auto layer = [&](const PhotoMapScene &s, const MappedPhotos &m, const MapRenderOptions &o) {
                // A quarter of the frames is enough for this side table, 30 of the default 120.
                // With fewer than 4 frames asked for, none is drawn and the speed shows as 0.
                return frames(mapSize, frameCount / 4, [&](QPainter &painter, int) {
                    renderPhotoMap(&painter, target, s, m, fitted, nullptr, o);
                });
            };
            std::printf("  layers (fps): background %.0f, grid %.0f, track %.0f, points %.0f\n",
                        layer(empty, emptyMapped, bare).fps, layer(empty, emptyMapped, {}).fps,
                        layer(scene, mapped, bare).fps - 0.0, layer(noTrack, noTrackMapped, bare).fps);
        }
        const Timing panAll = pan(fitted);
        const Timing zoomAll = zoom(fitted);
        const Timing panClose = pan(close);
        const Timing zoomClose = zoom(close);
        std::printf("map %dx%d (window %dx%d):\n", mapSize.width(), mapSize.height(), size.width(),
                    size.height());
        std::printf("  all photos in view: pan %.0f fps (worst %.1f ms), zoom %.0f fps (worst %.1f ms)\n",
                    panAll.fps, panAll.worstMs, zoomAll.fps, zoomAll.worstMs);
        std::printf("  1 m a pixel:        pan %.0f fps (worst %.1f ms), zoom %.0f fps (worst %.1f ms)\n",
                    panClose.fps, panClose.worstMs, zoomClose.fps, zoomClose.worstMs);
    }
    return 0;
}
