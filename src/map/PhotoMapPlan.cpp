/*
 * Builds the map scene before a batch from its dry run, and brings it up to date afterwards from
 * the outcomes. Photos are joined by path, and their numbers come from their place in the list, so
 * a number given at planning stays with its photo through the run.
 */
#include "map/PhotoMapPlan.h"

#include "geo/GpxReader.h"
#include "geo/TrackMatching.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoProcessor.h"

#include <QHash>

QList<QList<MapLatLon>> trackLines(const ProcessingOptions &options)
{
    QList<QList<MapLatLon>> lines;
    if (!options.useTrack || options.trackPaths.isEmpty())
        return lines;
    QList<TrackPoint> points;
    QString error;
    if (!readGpxFiles(options.trackPaths, points, error))
        return lines;
    const GpsTrack track = makeGpsTrack(std::move(points));
    const qint64 gapMs = qint64(std::max(1, options.trackMaxGapSeconds)) * 1000;
    QList<MapLatLon> line;
    qint64 last = 0;
    for (const TrackPoint &p : track.points) {
        // With a limit of 30 s, fixes at 0, 10 and 50 s end a line after the second, since 40 s is
        // over the limit; the third starts a new one. A gap of exactly the limit does not break
        // it.
        if (!line.isEmpty() && p.timeMs - last > gapMs) {
            // A lone fix between two gaps draws nothing and is dropped.
            if (line.size() >= 2)
                lines << line;
            line.clear();
        }
        line << MapLatLon{p.latitude, p.longitude};
        last = p.timeMs;
    }
    if (line.size() >= 2)
        lines << line;
    return lines;
}

PhotoMapScene planPhotoMap(const ProcessingOptions &options, const QString &folder, const LogCallback &log,
                           QThreadPool *pool)
{
    PhotoMapScene scene;
    const QStringList paths = listBatchPhotos(folder, options, nullptr);
    const QList<PhotoPlan> plans = planBatch(options, folder, paths, log, pool);
    scene.photos.reserve(plans.size());
    for (const PhotoPlan &plan : plans) {
        MapPhoto photo = mapPhotoFromPlan(plan);
        photo.number = int(scene.photos.size()) + 1;
        scene.photos << photo;
    }
    scene.tracks = trackLines(options);
    return scene;
}

void applyOutcomes(PhotoMapScene &scene, const QList<MapPhoto> &outcomes)
{
    QHash<QString, int> index;
    for (int i = 0; i < scene.photos.size(); ++i)
        index.insert(scene.photos[i].path, i);
    for (const MapPhoto &outcome : outcomes) {
        const auto it = index.constFind(outcome.path);
        if (it == index.constEnd()) {
            // An outcome the plan did not list is added at the end with the next number.
            MapPhoto added = outcome;
            added.number = int(scene.photos.size()) + 1;
            scene.photos << added;
            continue;
        }
        MapPhoto &photo = scene.photos[*it];
        const int number = photo.number;
        // Copied before the outcome overwrites it, as photo refers to the same element.
        const MapPhoto planned = photo;
        photo = outcome;
        photo.number = number;
        // A photo left alone keeps where the plan saw it and its date.
        if (!photo.hasPosition && planned.hasPosition) {
            photo.hasPosition = true;
            photo.position = planned.position;
            photo.latitude = planned.latitude;
            photo.longitude = planned.longitude;
        }
        if (!photo.captureDateTime.isValid())
            photo.captureDateTime = planned.captureDateTime;
    }
}
