#pragma once

#include "photolog/PhotoLog.h"

#include <QList>
#include <QString>
#include <QStringList>

// The photo log as a GIS layer, written through GDAL: one point per photo in
// WGS 84 (longitude, latitude and, when known, altitude), layer
// "registro_fotos", fields (10 characters at most, for the Shapefile)
// archivo, original, ruta, zona_utm, banda, easting, northing, latitud,
// longitud, altitud, direccion, fecha_hora (ISO 8601), fuente, estado.
// The CSV is a coordinate table instead, readable by the next batch:
// "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud".

enum class PhotoLogFormat
{
    GeoPackage,
    GeoJson,   // RFC 7946
    Kml,       // a placemark per photo, its icon turned to the photo's direction
    Shapefile, // .shp with .shx, .dbf, .prj and a UTF-8 .cpg
    Csv,
};

// From a path's extension (.gpkg, .geojson/.json, .kml, .shp, .csv, any
// case); false when it is none of them.
bool photoLogFormatOfPath(const QString &path, PhotoLogFormat &format);

// From a format's short name: "gpkg", "geojson", "kml", "shp", "csv".
bool photoLogFormatNamed(const QString &name, PhotoLogFormat &format);

// "gpkg", "geojson", "kml", "shp", "csv".
QString photoLogFormatName(PhotoLogFormat format);

// True when writing path would replace a file (for a Shapefile, any of its
// sidecar files).
bool photoLogTargetExists(const QString &path, PhotoLogFormat format);

// Writes the log to path, all or nothing: built in a temporary folder beside
// it and then moved into place, so a failure leaves what was there before.
// An existing file is replaced only with replaceExisting. False with error
// set (in Spanish) on failure. Photos the format cannot hold (a CSV row for a
// name with ';' or a line break) are left out and named in warnings.
bool exportPhotoLog(const QList<PhotoLogRecord> &records, const QString &path, PhotoLogFormat format,
                    bool replaceExisting, QString *error, QStringList *warnings = nullptr);
