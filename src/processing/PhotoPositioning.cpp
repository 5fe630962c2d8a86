#include "processing/PhotoPositioning.h"

#include "geo/Utm.h"
#include "photo/ExifGps.h"
#include "photo/PhotoMetadata.h"

namespace {

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

bool positionFromExif(const PhotoMetadata &metadata, PhotoContext &photo, QStringList &lines)
{
    ExifGpsData gps;
    if (!readExifGps(metadata, gps)) {
        lines << QStringLiteral("Datos GPS no encontrados en EXIF para ") + photo.fileName +
                     QStringLiteral(". Usando coords fijas.");
        return false;
    }
    lines << QStringLiteral("Lat: ") + general(gps.latitude) + QStringLiteral(", Lon: ") +
                 general(gps.longitude) + QStringLiteral(", Orientación: ") + general(gps.direction) +
                 QStringLiteral(", Altitud: ") + general(gps.altitude);
    photo.positionSource = PositionSource::Exif;
    photo.facts.hasLatLon = true;
    photo.facts.latitude = gps.latitude;
    photo.facts.longitude = gps.longitude;
    PhotoPosition &position = photo.facts.position;
    latLonToUtm(gps.latitude, gps.longitude, position.zone, position.zoneLetter, position.easting,
                position.northing);
    position.orientation = gps.direction;
    position.hasOrientation = true;
    position.altitude = gps.altitude;
    position.hasAltitude = true;
    return true;
}

bool positionFromTable(const TxtDataMap &table, PhotoContext &photo, QStringList &lines)
{
    const auto row = table.constFind(photo.fileName);
    if (row == table.constEnd()) {
        lines << QStringLiteral("Coordenadas UTM no encontradas en archivo TXT para ") + photo.fileName;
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
    photo.facts.hasLatLon = true;
    utmToLatLon(position.zone, position.zoneLetter, position.easting, position.northing, photo.facts.latitude,
                photo.facts.longitude);

    if (row->hasDateTime) {
        photo.facts.captureDateTime = row->dateTime;
        lines << QStringLiteral("Usando fecha/hora del archivo TXT: ") +
                     row->dateTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return true;
}
