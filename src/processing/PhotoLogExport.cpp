#include "processing/PhotoLogExport.h"

#include "geo/GdalRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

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

// GDAL's failures collected while this lives, instead of printed on stderr.
class GdalFailures
{
public:
    GdalFailures()
    {
        CPLPushErrorHandlerEx(&GdalFailures::handle, this);
        CPLErrorReset();
    }
    ~GdalFailures() { CPLPopErrorHandler(); }
    GdalFailures(const GdalFailures &) = delete;
    GdalFailures &operator=(const GdalFailures &) = delete;

    bool any() const { return !m_messages.isEmpty(); }
    QString text(const QString &fallback) const
    {
        return m_messages.isEmpty() ? fallback : m_messages.join(QStringLiteral("; "));
    }

private:
    static void CPL_STDCALL handle(CPLErr type, CPLErrorNum, const char *message)
    {
        if (type < CE_Failure)
            return;
        auto *self = static_cast<GdalFailures *>(CPLGetErrorHandlerUserData());
        self->m_messages.append(QString::fromUtf8(message).trimmed());
    }

    QStringList m_messages;
};

struct FieldSpec
{
    const char *name;
    OGRFieldType type;
    int width; // for the Shapefile's strings; 0 for the default
};

const FieldSpec fields[] = {
    {"archivo", OFTString, 254}, {"original", OFTString, 254}, {"ruta", OFTString, 254},
    {"zona_utm", OFTInteger, 0}, {"banda", OFTString, 1},      {"easting", OFTReal, 0},
    {"northing", OFTReal, 0},    {"latitud", OFTReal, 0},      {"longitud", OFTReal, 0},
    {"altitud", OFTReal, 0},     {"direccion", OFTReal, 0},    {"fecha_hora", OFTString, 19},
    {"fuente", OFTString, 20},   {"estado", OFTString, 20},
};

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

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

struct Target
{
    const char *driver = nullptr;
    bool kml = false;
    bool shapefile = false;
    CPLStringList datasetOptions;
    CPLStringList layerOptions;
};

bool targetFor(PhotoLogFormat format, Target &target)
{
    switch (format) {
    case PhotoLogFormat::GeoPackage:
        target.driver = "GPKG";
        return true;
    case PhotoLogFormat::GeoJson:
        target.driver = "GeoJSON";
        target.layerOptions.SetNameValue("RFC7946", "YES");
        // RFC 7946's default of 7 decimals is about a centimetre; the photos'
        // positions are kept as given.
        target.layerOptions.SetNameValue("COORDINATE_PRECISION", "12");
        return true;
    case PhotoLogFormat::Kml:
        target.kml = true;
        // LIBKML writes the icon's heading from the feature's style; the
        // plain KML driver has no heading and is the fallback.
        target.driver = GetGDALDriverManager()->GetDriverByName("LIBKML") ? "LIBKML" : "KML";
        if (qstrcmp(target.driver, "KML") == 0) {
            target.datasetOptions.SetNameValue("NameField", "name");
            target.datasetOptions.SetNameValue("DescriptionField", "description");
        }
        return true;
    case PhotoLogFormat::Shapefile:
        target.driver = "ESRI Shapefile";
        target.shapefile = true;
        target.layerOptions.SetNameValue("ENCODING", "UTF-8");
        return true;
    case PhotoLogFormat::Csv:
        break;
    }
    return false;
}

bool writeLayer(const QList<PhotoLogRecord> &records, const QString &path, PhotoLogFormat format,
                QString *error)
{
    registerGdalDriversOnce();
    Target target;
    targetFor(format, target);
    GdalFailures failures;
    const auto fail = [&](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + failures.text(QStringLiteral("error desconocido"));
        return false;
    };

    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(target.driver);
    if (!driver)
        return fail(QStringLiteral("GDAL no tiene el formato ") + QString::fromLatin1(target.driver));
    GDALDataset *dataset = driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown,
                                          target.datasetOptions.List());
    if (!dataset)
        return fail(QStringLiteral("No se pudo crear el archivo"));

    bool ok = true;
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    bool anyAltitude = false;
    for (const PhotoLogRecord &record : records)
        anyAltitude = anyAltitude || record.position.hasAltitude;
    // A Shapefile's layer is named after its file.
    const QByteArray name =
        target.shapefile ? QFile::encodeName(QFileInfo(path).completeBaseName()) : QByteArray(layerName);
    OGRLayer *layer = dataset->CreateLayer(name.constData(), &wgs84, anyAltitude ? wkbPoint25D : wkbPoint,
                                           target.layerOptions.List());
    ok = layer != nullptr;
    if (ok && target.kml) {
        OGRFieldDefn placemarkName("name", OFTString);
        OGRFieldDefn description("description", OFTString);
        ok = layer->CreateField(&placemarkName) == OGRERR_NONE &&
             layer->CreateField(&description) == OGRERR_NONE;
    }
    for (const FieldSpec &spec : fields) {
        if (!ok)
            break;
        OGRFieldDefn definition(spec.name, spec.type);
        if (target.shapefile && spec.width > 0)
            definition.SetWidth(spec.width);
        ok = layer->CreateField(&definition) == OGRERR_NONE;
    }
    // One transaction: a GeoPackage is written in one go or not at all.
    const bool transaction = ok && dataset->StartTransaction() == OGRERR_NONE;
    for (const PhotoLogRecord &record : records) {
        if (!ok)
            break;
        OGRFeature *feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        if (target.kml) {
            feature->SetField("name", utf8(record.fileName).constData());
            feature->SetField("description", utf8(kmlDescription(record)).constData());
            QByteArray style = "SYMBOL(id:\"http://maps.google.com/mapfiles/kml/shapes/arrow.png\"";
            if (record.position.hasDirection)
                style += ",a:" + QByteArray::number(record.position.direction, 'f', 2);
            style += ')';
            feature->SetStyleString(style.constData());
        }
        feature->SetField("archivo", utf8(record.fileName).constData());
        feature->SetField("original", utf8(record.originalName).constData());
        feature->SetField("ruta", utf8(record.relativePath).constData());
        feature->SetField("zona_utm", record.position.zone);
        feature->SetField("banda", utf8(QString(record.position.band)).constData());
        feature->SetField("easting", record.position.easting);
        feature->SetField("northing", record.position.northing);
        feature->SetField("latitud", record.position.latitude);
        feature->SetField("longitud", record.position.longitude);
        if (record.position.hasAltitude)
            feature->SetField("altitud", record.position.altitude);
        else
            feature->SetFieldNull(feature->GetFieldIndex("altitud"));
        if (record.position.hasDirection)
            feature->SetField("direccion", record.position.direction);
        else
            feature->SetFieldNull(feature->GetFieldIndex("direccion"));
        if (record.captureDateTime.isValid())
            feature->SetField(
                "fecha_hora",
                utf8(record.captureDateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))).constData());
        else
            feature->SetFieldNull(feature->GetFieldIndex("fecha_hora"));
        feature->SetField("fuente", utf8(record.positionSource).constData());
        feature->SetField("estado", utf8(record.status).constData());
        OGRPoint point(record.position.longitude, record.position.latitude);
        if (record.position.hasAltitude)
            point.setZ(record.position.altitude);
        else if (anyAltitude && target.shapefile)
            point.setZ(0.0); // a PointZ file has a Z for every point; the altitud field stays empty
        feature->SetGeometry(&point);
        ok = layer->CreateFeature(feature) == OGRERR_NONE;
        OGRFeature::DestroyFeature(feature);
    }
    if (ok && transaction)
        ok = dataset->CommitTransaction() == OGRERR_NONE;
    else if (transaction)
        dataset->RollbackTransaction();
    GDALClose(dataset);
    if (!ok || failures.any())
        return fail(QStringLiteral("No se pudo escribir el registro"));

    // Read back before it takes the place of anything: not every driver
    // reports a write that fell short (a full disk).
    GDALDataset *written =
        GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
    const bool whole = written && written->GetLayerCount() == 1 &&
                       written->GetLayer(0)->GetFeatureCount() == GIntBig(records.size());
    if (written)
        GDALClose(written);
    if (!whole || failures.any())
        return fail(QStringLiteral("El registro escrito no se puede leer"));
    return true;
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
            record.fileName,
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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("No se pudo escribir el registro: ") + file.errorString();
        return false;
    }
    return true;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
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
    for (const QString &part : parts) {
        if (!syncFile(work.filePath(part)))
            return fail(QStringLiteral("No se pudo escribir el registro: ") + part);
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
    syncFile(target.absolutePath());
    return true;
}
