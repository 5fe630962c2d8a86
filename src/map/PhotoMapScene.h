#pragma once

#include "geo/PhotoPosition.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

struct PhotoOutcome;
struct PhotoPlan;

// What the map shows of a photo: what the batch will do with it or, after a
// run, what it did.
enum class MapPhotoStatus
{
    Planned,          // would be written
    Done,             // written by the last run
    AlreadyProcessed, // carries the batch's mark
    Failed,           // would stop, or stopped, with an error
    LeftUntouched,    // the run was cancelled before it
    // Without a point on the map: listed beside it.
    WithoutPosition,
    OutsideTrack,
    NotAnImage,
};

// One photo of the map. A photo with hasPosition has both forms of it.
struct MapPhoto
{
    int number = 0; // from 1, in the batch's order; drawn beside the point when asked
    QString path;   // as the batch listed it
    QString name;   // the file name shown
    bool hasPosition = false;
    PhotoPosition position; // UTM zone, letter, easting, northing; direction
    double latitude = 0.0;  // WGS 84 degrees
    double longitude = 0.0;
    QDateTime captureDateTime; // invalid when unknown
    MapPhotoStatus status = MapPhotoStatus::Planned;
    QString reason; // why it is left alone, in the log's words
};

struct MapLatLon
{
    double latitude = 0.0;
    double longitude = 0.0;
};

// Everything a map of a batch draws: its photos and its GPS log.
struct PhotoMapScene
{
    QList<MapPhoto> photos;
    QList<QList<MapLatLon>> tracks; // each a line through the log's fixes
};

// Whether a photo of this status is drawn as a point (the others have none).
bool hasMapPoint(MapPhotoStatus status);

// The point's fill colour.
QColor mapStatusColour(MapPhotoStatus status);

// "Se procesará", "Procesada", ... as the legend and the hover show them.
QString mapStatusName(MapPhotoStatus status);

// The photo as a plan or an outcome gives it (number left 0).
MapPhoto mapPhotoFromPlan(const PhotoPlan &plan);
MapPhoto mapPhotoFromOutcome(const PhotoOutcome &outcome);

// The hover text: name, UTM, date, direction and status.
QString mapPhotoDescription(const MapPhoto &photo);
