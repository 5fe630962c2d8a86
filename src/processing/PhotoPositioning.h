#pragma once

#include "geo/CameraClock.h"
#include "geo/TrackMatching.h"
#include "geo/TxtData.h"
#include "processing/PhotoContext.h"
#include "processing/ProcessingOptions.h"

#include <QString>
#include <QStringList>

class PhotoMetadata;
class TerrainModel;

// EXIF mode: the position, and the direction and altitude it holds, from the
// GPS block of the listed (untouched) source's metadata. False (with the line
// added) when it has no position: such a photo is left as it is.
bool positionFromExif(const PhotoMetadata &metadata, PhotoContext &photo, QStringList &lines);

// The altitude of a position that has none (EXIF, row or track without
// one), from the batch's terrain model; a photo's own altitude always wins.
// Fixed coordinates get none. A point the model cannot answer is reported in
// lines and keeps no altitude.
void altitudeFromTerrainModel(const TerrainModel &model, PhotoContext &photo, QStringList &lines);

// Table mode: the photo's row, looked up by file name, and its date-time when
// the row has one; the latitude and longitude follow from the UTM values.
// False (with the line added) when the name has no row: such a photo is left
// as it is.
bool positionFromTable(const TxtDataMap &table, PhotoContext &photo, QStringList &lines);

// What track mode needs, prepared once per batch: the merged log and how to
// read the camera's clock.
struct TrackPositioning
{
    GpsTrack track;
    CameraClock clock;
    TrackMatchOptions matching;
    bool orientationFromTrack = false;
};

// The camera zone of the options: empty is the machine's zone. False for an
// id no zone answers to.
bool cameraZoneOf(const QString &id, QTimeZone &zone);

// Reads the GPX files and the camera settings of options. False with a
// message for the user (nothing of the batch may start then).
bool prepareTrackPositioning(const ProcessingOptions &options, TrackPositioning &positioning, QString &error);

// Track mode: the photo's EXIF capture time, read through the camera clock,
// placed on the track; the direction from the photo's own GPS block, else
// from the track's course when asked. False (with the line added) when the
// photo has no capture time or falls outside the track.
bool positionFromTrack(const TrackPositioning &positioning, const PhotoMetadata &metadata,
                       PhotoContext &photo, QStringList &lines);

// The position from the source options name: the track, the photo's own GPS
// block or its table row. False (with the line added) when it has none there:
// a photo is never given a position it does not have. The batch and its dry
// run both place photos through this.
bool positionFromSource(const ProcessingOptions &options, const TxtDataMap &table,
                        const TrackPositioning &track, const PhotoMetadata &metadata, PhotoContext &photo,
                        QStringList &lines);
