/*
 * Turns the plans and outcomes of a batch into the photos a map shows, and gives their statuses a
 * colour, a name and a place in the hover text. Both conversions take the same path: statusOf
 * translates the batch's status, photos outside the track are told apart, and placePhoto fills in
 * the position. The functions share no state. The status switches have no default branch, so the
 * return after each one answers for the values that have none of their own.
 */
#include "map/PhotoMapScene.h"

#include "geo/Utm.h"
#include "processing/BatchPlan.h"
#include "processing/PhotoOutcome.h"

#include <QFileInfo>

// Looks at the status alone: a Failed photo gives true even when no position was found for it, so
// code that needs coordinates must also check hasPosition.
bool hasMapPoint(MapPhotoStatus status)
{
    switch (status) {
    case MapPhotoStatus::Planned:
    case MapPhotoStatus::Done:
    case MapPhotoStatus::AlreadyProcessed:
    case MapPhotoStatus::Failed:
    case MapPhotoStatus::LeftUntouched:
        return true;
    case MapPhotoStatus::WithoutPosition:
    case MapPhotoStatus::OutsideTrack:
    case MapPhotoStatus::NotAnImage:
        break;
    }
    return false;
}

QColor mapStatusColour(MapPhotoStatus status)
{
    switch (status) {
    case MapPhotoStatus::Planned:
        return QColor(0x1f, 0x6f, 0xd0);
    case MapPhotoStatus::Done:
        return QColor(0x1e, 0x9e, 0x3a);
    case MapPhotoStatus::AlreadyProcessed:
        return QColor(0x80, 0x80, 0x80);
    case MapPhotoStatus::Failed:
        return QColor(0xd6, 0x27, 0x28);
    case MapPhotoStatus::LeftUntouched:
        return QColor(0xf0, 0x90, 0x10);
    case MapPhotoStatus::WithoutPosition:
    case MapPhotoStatus::OutsideTrack:
    case MapPhotoStatus::NotAnImage:
        break;
    }
    // Shared by the three statuses without a point; darker than the grey of AlreadyProcessed.
    return QColor(0x60, 0x60, 0x60);
}

QString mapStatusName(MapPhotoStatus status)
{
    switch (status) {
    case MapPhotoStatus::Planned:
        return QStringLiteral("Se procesará");
    case MapPhotoStatus::Done:
        return QStringLiteral("Procesada");
    case MapPhotoStatus::AlreadyProcessed:
        return QStringLiteral("Ya procesada");
    case MapPhotoStatus::Failed:
        return QStringLiteral("Con error");
    case MapPhotoStatus::LeftUntouched:
        return QStringLiteral("No iniciada");
    case MapPhotoStatus::WithoutPosition:
        return QStringLiteral("Sin posición");
    case MapPhotoStatus::OutsideTrack:
        return QStringLiteral("Fuera del track");
    case MapPhotoStatus::NotAnImage:
        return QStringLiteral("No es una imagen");
    }
    return QString();
}

namespace {

// Fills both forms of the position. Latitude and longitude that came with the photo are kept as
// they are; otherwise they are computed from the UTM coordinates.
void placePhoto(MapPhoto &photo, const PhotoPosition &position, bool hasLatLon, double latitude,
                double longitude)
{
    photo.hasPosition = true;
    photo.position = position;
    if (hasLatLon) {
        photo.latitude = latitude;
        photo.longitude = longitude;
    } else {
        utmToLatLon(position.zone, position.zoneLetter, position.easting, position.northing, photo.latitude,
                    photo.longitude);
    }
}

// planned tells the two callers apart: Done in a plan means the photo would be written and becomes
// Planned, while in an outcome it stays Done. The other statuses translate alike for both.
MapPhotoStatus statusOf(PhotoStatus status, bool planned)
{
    switch (status) {
    case PhotoStatus::Done:
        return planned ? MapPhotoStatus::Planned : MapPhotoStatus::Done;
    case PhotoStatus::Failed:
        return MapPhotoStatus::Failed;
    case PhotoStatus::WithoutPosition:
        return MapPhotoStatus::WithoutPosition;
    case PhotoStatus::AlreadyProcessed:
        return MapPhotoStatus::AlreadyProcessed;
    case PhotoStatus::NotAnImage:
        return MapPhotoStatus::NotAnImage;
    case PhotoStatus::LeftUntouched:
        return MapPhotoStatus::LeftUntouched;
    }
    // Reached only by a value that no case names; it is shown as an error rather than as a
    // success.
    return MapPhotoStatus::Failed;
}

} // namespace

MapPhoto mapPhotoFromPlan(const PhotoPlan &plan)
{
    MapPhoto photo;
    photo.path = plan.listedPath;
    photo.name = QFileInfo(plan.listedPath).fileName();
    // The flag wins over the plan's status, whatever that is.
    photo.status = plan.outsideTrack ? MapPhotoStatus::OutsideTrack : statusOf(plan.status, true);
    photo.reason = plan.reason;
    photo.captureDateTime = plan.captureDateTime;
    if (plan.placed)
        placePhoto(photo, plan.position, plan.hasLatLon, plan.latitude, plan.longitude);
    return photo;
}

MapPhoto mapPhotoFromOutcome(const PhotoOutcome &outcome)
{
    MapPhoto photo;
    photo.path = outcome.sourcePath;
    photo.name = QFileInfo(outcome.sourcePath).fileName();
    photo.status = statusOf(outcome.status, false);
    // An outcome is recognised by its message, not by a flag, so this text must go on matching the
    // wording of the messages. Only WithoutPosition is refined; a failure that mentions the track
    // stays Failed.
    if (photo.status == MapPhotoStatus::WithoutPosition &&
        outcome.message.contains(QStringLiteral("fuera del track"), Qt::CaseInsensitive))
        photo.status = MapPhotoStatus::OutsideTrack;
    photo.reason = outcome.message;
    photo.captureDateTime = outcome.captureDateTime;
    if (outcome.hasPosition)
        placePhoto(photo, outcome.position, outcome.hasLatLon, outcome.latitude, outcome.longitude);
    return photo;
}

QString mapPhotoDescription(const MapPhoto &photo)
{
    QStringList lines{photo.name};
    if (photo.hasPosition) {
        const PhotoPosition &p = photo.position;
        // Whole metres are enough here: an easting of 345678.6 shows as 345679.
        lines << QStringLiteral("UTM %1%2 %3 E %4 N")
                     .arg(p.zone)
                     .arg(QLatin1Char(p.zoneLetter))
                     .arg(qRound64(p.easting))
                     .arg(qRound64(p.northing));
        lines << QStringLiteral("Lat %1, Lon %2")
                     .arg(photo.latitude, 0, 'f', 6)
                     .arg(photo.longitude, 0, 'f', 6);
    }
    if (photo.captureDateTime.isValid())
        lines << photo.captureDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The direction is part of the position, so it means nothing without one.
    if (photo.hasPosition && photo.position.hasOrientation)
        lines << QStringLiteral("Dirección %1°").arg(qRound(photo.position.orientation));
    lines << mapStatusName(photo.status);
    // The reason is added only for statuses without a point; for the others the status name closes
    // the text.
    if (!photo.reason.isEmpty() && !hasMapPoint(photo.status))
        lines << photo.reason;
    return lines.join(QLatin1Char('\n'));
}
