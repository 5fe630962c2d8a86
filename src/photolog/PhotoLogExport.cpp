#include "photolog/PhotoLogExport.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"
#include "geo/TableCells.h"
#include "photo/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const layerName = "registro_fotos";

// The sidecar files a Shapefile may have; an older set's extras would not
// match the new one.
const QStringList &shapefileExtensions()
{
    static const QStringList extensions{QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                        QStringLiteral("prj"), QStringLiteral("cpg"), QStringLiteral("qix"),
                                        QStringLiteral("sbn"), QStringLiteral("sbx")};
    return extensions;
}

QString sidecarPath(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + extension);
}

struct FieldSpec
{
    const char *name;
    PointFieldType type;
    int width; // for the Shapefile's strings; 0 for the default
};

const FieldSpec fields[] = {
    {"archivo", PointFieldType::String, 254}, {"original", PointFieldType::String, 254},
    {"ruta", PointFieldType::String, 254},    {"zona_utm", PointFieldType::Integer, 0},
    {"banda", PointFieldType::String, 1},     {"easting", PointFieldType::Real, 0},
    {"northing", PointFieldType::Real, 0},    {"latitud", PointFieldType::Real, 0},
    {"longitud", PointFieldType::Real, 0},    {"altitud", PointFieldType::Real, 0},
    {"direccion", PointFieldType::Real, 0},   {"fecha_hora", PointFieldType::String, 19},
    {"fuente", PointFieldType::String, 20},   {"estado", PointFieldType::String, 20},
};

QString decimal(double value, int decimals)
{
    return QString::number(value + 0.0, 'f', decimals);
}

QString kmlDescription(const PhotoLogRecord &record)
{
    QStringList lines;
    lines << QStringLiteral("Fecha de captura: ") +
                 (record.captureDateTime.isValid()
                      ? record.captureDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                      : QStringLiteral("desconocida"));
    lines << QStringLiteral("Altitud: ") +
                 (record.position.hasAltitude
                      ? decimal(record.position.altitude, 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
                            QStringLiteral(" m")
                      : QStringLiteral("desconocida"));
    if (record.position.hasDirection)
        lines << QStringLiteral("Dirección: ") +
                     decimal(record.position.direction, 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
                     QStringLiteral("°");
    return lines.join(QLatin1Char('\n'));
}

// The drivers to write format with, the preferred first.
QList<PointLayerDriver> driversFor(PhotoLogFormat format)
{
    switch (format) {
    case PhotoLogFormat::GeoPackage:
        return {{"GPKG", {}, {}}};
    case PhotoLogFormat::GeoJson:
        // RFC 7946's default of 7 decimals is about a centimetre; the photos'
        // positions are kept as given.
        return {{"GeoJSON", {}, {"RFC7946=YES", "COORDINATE_PRECISION=12"}}};
    case PhotoLogFormat::Kml:
        // LIBKML writes the icon's heading from the feature's style; the
        // plain KML driver has no heading and is the fallback.
        return {{"LIBKML", {}, {}}, {"KML", {"NameField=name", "DescriptionField=description"}, {}}};
    case PhotoLogFormat::Shapefile:
        return {{"ESRI Shapefile", {}, {"ENCODING=UTF-8"}}};
    case PhotoLogFormat::Csv:
        break;
    }
    return {};
}

QVariant optional(bool known, const QVariant &value)
{
    return known ? value : QVariant();
}

PointLayer layerOf(const QList<PhotoLogRecord> &records, const QString &path, PhotoLogFormat format)
{
    const bool kml = format == PhotoLogFormat::Kml;
    const bool shapefile = format == PhotoLogFormat::Shapefile;
    PointLayer layer;
    // A Shapefile's layer is named after its file.
    layer.name = shapefile ? QFile::encodeName(QFileInfo(path).completeBaseName()) : QByteArray(layerName);
    // A Z only where the altitude is known: no invented sea level.
    int withAltitude = 0;
    for (const PhotoLogRecord &record : records)
        withAltitude += record.position.hasAltitude;
    const bool everyAltitude = !records.isEmpty() && withAltitude == records.size();
    // A Shapefile's points all have a Z or none has; with some altitudes
    // unknown it is 2-D, and the altitud field holds what is known.
    layer.hasZ = shapefile ? everyAltitude : withAltitude > 0;
    layer.zOptional = layer.hasZ && !everyAltitude;
    if (kml)
        layer.fields << PointField{"name", PointFieldType::String, 0}
                     << PointField{"description", PointFieldType::String, 0}
                     << PointField{"altitudeMode", PointFieldType::String, 0};
    for (const FieldSpec &spec : fields)
        layer.fields << PointField{spec.name, spec.type, shapefile ? spec.width : 0};

    for (const PhotoLogRecord &record : records) {
        const JournalPosition &position = record.position;
        PointFeature feature;
        feature.longitude = position.longitude;
        feature.latitude = position.latitude;
        feature.hasZ = layer.hasZ && position.hasAltitude;
        feature.z = position.altitude;
        if (kml) {
            // A placemark with its altitude stands at it; one without lies on
            // the ground of whatever map shows it.
            feature.values << record.fileName << kmlDescription(record)
                           << (feature.hasZ ? QStringLiteral("absolute") : QStringLiteral("clampToGround"));
            feature.style = "SYMBOL(id:\"http://maps.google.com/mapfiles/kml/shapes/arrow.png\"";
            if (position.hasDirection)
                feature.style += ",a:" + QByteArray::number(position.direction, 'f', 2);
            feature.style += ')';
        }
        feature.values << record.fileName << record.originalName << record.relativePath << position.zone
                       << QString(position.band) << position.easting << position.northing << position.latitude
                       << position.longitude << optional(position.hasAltitude, position.altitude)
                       << optional(position.hasDirection, position.direction)
                       << optional(record.captureDateTime.isValid(),
                                   record.captureDateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")))
                       << record.positionSource << record.status;
        layer.features << feature;
    }
    return layer;
}

bool writeLayer(const QList<PhotoLogRecord> &records, const QString &path, PhotoLogFormat format,
                QString *error)
{
    QString problem;
    GisLibrary *gis = gisLibrary(&problem);
    if (!gis) {
        if (error)
            *error = QStringLiteral("No se puede escribir un registro para SIG: ") + problem;
        return false;
    }
    return gis->writePointLayer(layerOf(records, path, format), driversFor(format), path, error);
}

// A table row holds no quoting; such a name would split into wrong cells.
bool fitsTableCell(const QString &name)
{
    return !name.contains(QLatin1Char(';')) && !name.contains(QLatin1Char('\n')) &&
           !name.contains(QLatin1Char('\r'));
}

bool writeTable(const QList<PhotoLogRecord> &records, const QString &path, QString *error,
                QStringList *warnings)
{
    QByteArray content = QByteArrayLiteral(
        "nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n");
    for (const PhotoLogRecord &record : records) {
        if (!fitsTableCell(record.fileName)) {
            if (warnings)
                warnings->append(
                    QStringLiteral("Nombre no válido para una tabla de coordenadas (omitido): ") +
                    record.fileName);
            continue;
        }
        const QStringList cells{
            spreadsheetSafeText(record.fileName),
            QString::number(record.position.zone),
            QString(record.position.band),
            decimal(record.position.easting, 3),
            decimal(record.position.northing, 3),
            record.position.hasDirection ? decimal(record.position.direction, 2) : QString(),
            record.captureDateTime.isValid()
                ? record.captureDateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                : QString(),
            record.position.hasAltitude ? decimal(record.position.altitude, 2) : QString(),
        };
        content += cells.join(QLatin1Char(';')).toUtf8() + '\n';
    }
    QString cause;
    if (!writeWholeFile(path, content, &cause)) {
        if (error)
            *error = QStringLiteral("No se pudo escribir el registro: ") + cause;
        return false;
    }
    return true;
}

bool moveInto(const QString &from, const QString &to, bool replaceExisting)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), replaceExisting ? 0 : RENAME_NOREPLACE) == 0;
}

} // namespace

bool photoLogFormatOfPath(const QString &path, PhotoLogFormat &format)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("json"))
        return photoLogFormatNamed(QStringLiteral("geojson"), format);
    return photoLogFormatNamed(suffix, format);
}

bool photoLogFormatNamed(const QString &name, PhotoLogFormat &format)
{
    static const PhotoLogFormat all[] = {PhotoLogFormat::GeoPackage, PhotoLogFormat::GeoJson,
                                         PhotoLogFormat::Kml, PhotoLogFormat::Shapefile, PhotoLogFormat::Csv};
    for (PhotoLogFormat candidate : all) {
        if (name.compare(photoLogFormatName(candidate), Qt::CaseInsensitive) == 0) {
            format = candidate;
            return true;
        }
    }
    return false;
}

QString photoLogFormatName(PhotoLogFormat format)
{
    switch (format) {
    case PhotoLogFormat::GeoPackage:
        return QStringLiteral("gpkg");
    case PhotoLogFormat::GeoJson:
        return QStringLiteral("geojson");
    case PhotoLogFormat::Kml:
        return QStringLiteral("kml");
    case PhotoLogFormat::Shapefile:
        return QStringLiteral("shp");
    case PhotoLogFormat::Csv:
        break;
    }
    return QStringLiteral("csv");
}

bool photoLogTargetExists(const QString &path, PhotoLogFormat format)
{
    if (format != PhotoLogFormat::Shapefile)
        return QFileInfo::exists(path);
    for (const QString &extension : shapefileExtensions()) {
        if (QFileInfo::exists(sidecarPath(path, extension)))
            return true;
    }
    return false;
}

bool exportPhotoLog(const QList<PhotoLogRecord> &records, const QString &path, PhotoLogFormat format,
                    bool replaceExisting, QString *error, QStringList *warnings)
{
    const auto fail = [error](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    const QFileInfo target(path);
    if (!replaceExisting && photoLogTargetExists(path, format))
        return fail(QStringLiteral("El archivo ya existe: ") + target.fileName());

    // Built beside the target, on the same file system, so that moving it
    // into place is a rename.
    QTemporaryDir work(target.absoluteDir().filePath(QStringLiteral(".registro-XXXXXX")));
    if (!work.isValid())
        return fail(QStringLiteral("No se pudo escribir en la carpeta ") + target.absolutePath());
    const QString built = work.filePath(target.fileName());
    const bool written = format == PhotoLogFormat::Csv ? writeTable(records, built, error, warnings)
                                                       : writeLayer(records, built, format, error);
    if (!written)
        return false;

    QStringList parts{target.fileName()};
    if (format == PhotoLogFormat::Shapefile) {
        parts.clear();
        for (const QString &extension : shapefileExtensions()) {
            if (QFileInfo::exists(sidecarPath(built, extension)))
                parts << QFileInfo(sidecarPath(built, extension)).fileName();
        }
    }
    // What the library wrote is synced, so that a full disk it did not
    // report is found before the older set is replaced.
    for (const QString &part : parts) {
        QString cause;
        if (!syncPath(work.filePath(part), &cause))
            return fail(QStringLiteral("No se pudo escribir el registro: ") + cause);
    }
    // The main file last: until it is in place the older set still opens.
    std::stable_partition(parts.begin(), parts.end(),
                          [&target](const QString &part) { return part != target.fileName(); });
    for (const QString &part : parts) {
        if (!moveInto(work.filePath(part), target.absoluteDir().filePath(part), replaceExisting))
            return fail(QStringLiteral("No se pudo reemplazar ") + part);
    }
    if (format == PhotoLogFormat::Shapefile) {
        for (const QString &extension : shapefileExtensions()) {
            const QString old = sidecarPath(path, extension);
            if (!parts.contains(QFileInfo(old).fileName()))
                QFile::remove(old);
        }
    }
    syncPath(target.absolutePath());
    return true;
}
