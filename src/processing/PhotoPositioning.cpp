/*
 * Places a photo from one of three sources (a GPX track, its own EXIF GPS block or a row of the
 * UTM table) and logs the outcome in Spanish. positionFromSource picks the source, and the
 * position functions fill photo.facts and return true, or add a line saying why and return false
 * with the photo unplaced. Track mode needs prepareTrackPositioning to have succeeded first, since
 * matching uses the merged track and clock it builds. altitudeFromTerrainModel belongs after
 * placement, because it needs a latitude and longitude and fills the altitude only when the source
 * gave none.
 */
#include "processing/PhotoPositioning.h"

#include "geo/GpxReader.h"
#include "geo/TerrainModel.h"
#include "geo/Utm.h"
#include "photo/CaptureDate.h"
#include "photo/ExifGps.h"
#include "photo/PhotoMetadata.h"

namespace {

QString general(double value)
{
    // Six significant digits, for log text only: 40.416775 prints as 40.4168, while the photo
    // keeps the full double.
    return QString::number(value, 'g', 6);
}

// An EXIF block and a track fix spell their fields alike; either places the
// photo the same way.
template <typename Fix> void placeAt(PhotoContext &photo, const Fix &fix)
{
    // Direction and altitude are copied even when the fix lacks them, so read them only after
    // checking hasOrientation and hasAltitude.
    photo.facts.hasLatLon = true;
    photo.facts.latitude = fix.latitude;
    photo.facts.longitude = fix.longitude;
    PhotoPosition &position = photo.facts.position;
    // The UTM fields are derived from the same latitude and longitude stored above, so both forms
    // name one point. Callers run outsideUtmRange first, so a latitude with no UTM zone letter
    // does not get this far.
    latLonToUtm(fix.latitude, fix.longitude, position.zone, position.zoneLetter, position.easting,
                position.northing);
    position.orientation = fix.direction;
    position.hasOrientation = fix.hasDirection;
    position.altitude = fix.altitude;
    position.hasAltitude = fix.hasAltitude;
}

// Beyond 84 N or 80 S a photo gets no UTM name, stamp or row: it is left
// as it is, like one without a position.
bool outsideUtmRange(double latitude, const PhotoContext &photo, QStringList &lines)
{
    // Only the latitude decides. At 85 the line is added and true comes back, which callers must
    // take as a refusal and return before writing a position.
    if (isInUtmRange(latitude))
        return false;
    lines << QStringLiteral("Posición ") + QString::fromUtf8(outOfUtmRangeWords) + QStringLiteral(" para ") +
                 photo.fileName + QStringLiteral(" (Lat: ") + general(latitude) +
                 QStringLiteral("): la foto no se modifica.");
    return true;
}

} // namespace

bool positionFromExif(const PhotoMetadata &metadata, PhotoContext &photo, QStringList &lines)
{
    ExifGpsData gps;
    if (!readExifGps(metadata, gps)) {
        lines << QStringLiteral("Datos GPS no encontrados en EXIF para ") + photo.fileName +
                     QStringLiteral(": la foto no se modifica.");
        return false;
    }
    // The coordinates are logged before the range check, so a photo at 85 N leaves two lines: what
    // was read, then why it was refused.
    QString line =
        QStringLiteral("Lat: ") + general(gps.latitude) + QStringLiteral(", Lon: ") + general(gps.longitude);
    if (gps.hasDirection)
        line += QStringLiteral(", Orientación: ") + general(gps.direction);
    if (gps.hasAltitude)
        line += QStringLiteral(", Altitud: ") + general(gps.altitude);
    lines << line;
    if (outsideUtmRange(gps.latitude, photo, lines))
        return false;
    // Nothing in photo is written until both checks have passed, so a refused photo carries no
    // half-filled position.
    photo.positionSource = PositionSource::Exif;
    placeAt(photo, gps);
    return true;
}

void altitudeFromTerrainModel(const TerrainModel &model, PhotoContext &photo, QStringList &lines)
{
    // A reference, so the altitude set below lands in photo.facts itself.
    PhotoPosition &position = photo.facts.position;
    if (position.hasAltitude || !photo.facts.hasLatLon)
        return;
    const TerrainSample sample = model.elevationAt(photo.facts.latitude, photo.facts.longitude);
    switch (sample.status) {
    case TerrainStatus::Value:
        position.altitude = sample.elevation;
        position.hasAltitude = true;
        photo.altitudeFromModel = true;
        // trackFix holds its own copy of the altitude, made when the track placed the photo. Both
        // copies must be updated, or the fix and photo.facts would disagree about the height.
        if (photo.placedOnTrack) {
            photo.trackFix.altitude = sample.elevation;
            photo.trackFix.hasAltitude = true;
        }
        lines << QStringLiteral("Altitud desde el modelo local: ") +
                     QString::number(sample.elevation, 'f', 2) + QStringLiteral(" m");
        return;
    case TerrainStatus::NoData:
        lines << QStringLiteral("Sin dato de elevación del modelo local para ") + photo.fileName +
                     QStringLiteral(" (celda sin dato en el modelo)");
        return;
    case TerrainStatus::Outside:
        lines << QStringLiteral("Sin dato de elevación del modelo local para ") + photo.fileName +
                     QStringLiteral(" (fuera del área del modelo)");
        return;
    case TerrainStatus::ReadError:
        lines << QStringLiteral("Error al leer el modelo de elevación: ") + model.lastReadError();
        return;
    }
}

bool positionFromTable(const TxtDataMap &table, PhotoContext &photo, QStringList &lines)
{
    // The key is photo.fileName exactly as it stands, without trimming or case folding here, and
    // constFind adds no entry to the table on a miss.
    const auto row = table.constFind(photo.fileName);
    if (row == table.constEnd()) {
        lines << QStringLiteral("Coordenadas UTM no encontradas en archivo TXT para ") + photo.fileName +
                     QStringLiteral(": la foto no se modifica.");
        return false;
    }
    PhotoPosition &position = photo.facts.position;
    position.zone = row->zone;
    position.zoneLetter = row->zoneLetter;
    position.easting = row->easting;
    position.northing = row->northing;
    position.orientation = row->orientation;
    position.hasOrientation = row->hasOrientation;
    position.altitude = row->altitude;
    position.hasAltitude = row->hasAltitude;

    QString line = QStringLiteral("Usando datos TXT: Zona %1%2, Easting: %3, Northing: %4")
                       .arg(position.zone)
                       .arg(QLatin1Char(position.zoneLetter))
                       .arg(general(position.easting), general(position.northing));
    if (position.hasOrientation)
        line += QStringLiteral(", Orientación: ") + general(position.orientation);
    if (position.hasAltitude)
        line += QStringLiteral(", Altitud: ") + general(position.altitude);
    lines << line;
    photo.positionSource = PositionSource::Table;
    // The conversion runs the opposite way to placeAt, from UTM to latitude and longitude. Setting
    // hasLatLon is what lets altitudeFromTerrainModel look up a height for a row without one.
    photo.facts.hasLatLon = true;
    utmToLatLon(position.zone, position.zoneLetter, position.easting, position.northing, photo.facts.latitude,
                photo.facts.longitude);

    // A row without a date-time leaves the capture date already in photo.facts as it was.
    if (row->hasDateTime) {
        photo.facts.captureDateTime = row->dateTime;
        lines << QStringLiteral("Usando fecha/hora del archivo TXT: ") +
                     row->dateTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return true;
}

bool cameraZoneOf(const QString &id, QTimeZone &zone)
{
    // An id of spaces only counts as empty and selects the machine's zone.
    if (id.trimmed().isEmpty()) {
        zone = QTimeZone::systemTimeZone();
        return true;
    }
    const QTimeZone named(id.trimmed().toUtf8());
    if (!named.isValid())
        return false;
    // zone is assigned only once the id has proved valid, so on false the caller's value is
    // unchanged.
    zone = named;
    return true;
}

bool prepareTrackPositioning(const ProcessingOptions &options, TrackPositioning &positioning, QString &error)
{
    // Everything is built in a local and moved out at the end, so a failure at any step leaves the
    // caller's positioning as it was. The two settings checks come before the GPX files are read.
    TrackPositioning prepared;
    if (!cameraZoneOf(options.cameraTimeZone, prepared.clock.zone)) {
        error = QStringLiteral("Zona horaria de la cámara no válida: ") + options.cameraTimeZone;
        return false;
    }
    if (options.trackMaxGapSeconds <= 0) {
        error = QStringLiteral("El hueco máximo del track debe ser de al menos 1 s.");
        return false;
    }
    prepared.clock.offsetSeconds = options.clockOffsetSeconds;
    prepared.matching.maxGapSeconds = options.trackMaxGapSeconds;
    prepared.orientationFromTrack = options.orientationFromTrack;
    QList<TrackPoint> points;
    if (!readGpxFiles(options.trackPaths, points, error))
        return false;
    // points is moved from here and must not be used afterwards.
    prepared.track = makeGpsTrack(std::move(points));
    positioning = std::move(prepared);
    return true;
}

bool positionFromTrack(const TrackPositioning &positioning, const PhotoMetadata &metadata,
                       PhotoContext &photo, QStringList &lines)
{
    ExifCaptureTime capture;
    if (!readExifCaptureTime(metadata, capture)) {
        lines << QStringLiteral("Fecha de captura no encontrada en EXIF para ") + photo.fileName +
                     QStringLiteral(": sin posición desde el track, la foto no se modifica.");
        return false;
    }
    // The zone and offset in positioning.clock turn the camera's reading into UTC milliseconds,
    // the scale on which the track is searched.
    const qint64 timeMs = captureTimeUtcMs(capture, positioning.clock);
    const QDateTime fixTime = QDateTime::fromMSecsSinceEpoch(timeMs, QTimeZone::utc());
    const TrackMatch match = matchGpsTrack(positioning.track, timeMs, positioning.matching);
    if (!match.found) {
        lines << QStringLiteral("Foto fuera del track: ") + photo.fileName + QStringLiteral(" (") +
                     fixTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                     QStringLiteral(" UTC), la foto no se modifica.");
        return false;
    }

    if (outsideUtmRange(match.latitude, photo, lines))
        return false;
    ExifGpsFix &fix = photo.trackFix;
    // Starting from an empty fix keeps a direction or altitude flag from an earlier fix from
    // surviving into this one.
    fix = ExifGpsFix();
    fix.latitude = match.latitude;
    fix.longitude = match.longitude;
    fix.altitude = match.elevation;
    fix.hasAltitude = match.hasElevation;
    // Only the direction is taken from the photo's own block. Its coordinates play no part in
    // track mode, so the return value is not checked.
    ExifGpsData own;
    readExifGps(metadata, own);
    // The photo's own direction wins even when orientationFromTrack is on. The course is used only
    // if the option is set and the match has one, otherwise the fix stays without a direction.
    if (own.hasDirection) {
        fix.direction = own.direction;
        fix.hasDirection = true;
    } else if (positioning.orientationFromTrack && match.hasCourse) {
        fix.direction = match.course;
        fix.hasDirection = true;
    }
    photo.placedOnTrack = true;
    photo.positionSource = PositionSource::Track;
    photo.trackFixTime = fixTime;
    // The stamp and the report show the time the photo was placed at: the
    // camera's clock corrected by the offset. DateTimeOriginal is never
    // rewritten, so the camera's own reading stays in the file.
    if (positioning.clock.offsetSeconds != 0 && photo.facts.captureDateTime.isValid())
        photo.facts.captureDateTime = photo.facts.captureDateTime.addSecs(positioning.clock.offsetSeconds);

    // fix must be complete by now: placeAt copies its values, so later changes to it would not
    // reach photo.facts.
    placeAt(photo, fix);

    // Seven decimals of a degree resolve about one centimetre of latitude, finer than the six
    // significant digits of general.
    QString line = QStringLiteral("Posición desde el track (%1 UTC): Lat: %2, Lon: %3")
                       .arg(fixTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                            QString::number(fix.latitude, 'f', 7), QString::number(fix.longitude, 'f', 7));
    if (fix.hasDirection)
        line += QStringLiteral(", Orientación: ") + general(fix.direction) +
                (own.hasDirection ? QString() : QStringLiteral(" (rumbo del track)"));
    if (fix.hasAltitude)
        line += QStringLiteral(", Altitud: ") + general(fix.altitude);
    lines << line;
    return true;
}

bool positionFromSource(const ProcessingOptions &options, const TxtDataMap &table,
                        const TrackPositioning &track, const PhotoMetadata &metadata, PhotoContext &photo,
                        QStringList &lines)
{
    // The track takes precedence when useTrack and useExif are both set, and the table serves when
    // neither is. A source that fails is final: its false is returned without trying another.
    if (options.useTrack)
        return positionFromTrack(track, metadata, photo, lines);
    if (options.useExif)
        return positionFromExif(metadata, photo, lines);
    return positionFromTable(table, photo, lines);
}
