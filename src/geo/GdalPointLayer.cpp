/*
 * Writes a layer of points to a vector file through GDAL and reports success only after opening
 * the file again and counting its features. writeGdalPointLayer picks a driver, creates the
 * dataset, its layer and its fields, then adds the features; one ok flag skips the remaining
 * writes after the first failure. The small helpers turn the program's field types, options and
 * values into GDAL's. A GdalFailures object lives through the whole call, so an error that GDAL
 * reports only to its handler also fails the write and supplies the message's text.
 */
#include "geo/GdalPointLayer.h"

#include "geo/GdalRegistration.h"

#include <QFile>
#include <QStringList>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace {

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
    // A copy would pop the handler a second time when destroyed, and GDAL would still hold the
    // address of the first object.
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
        // Debug messages and warnings rank below CE_Failure; keeping them would make any() true
        // and fail a write that worked.
        if (type < CE_Failure)
            return;
        auto *self = static_cast<GdalFailures *>(CPLGetErrorHandlerUserData());
        self->m_messages.append(QString::fromUtf8(message).trimmed());
    }

    QStringList m_messages;
};

OGRFieldType ogrType(PointFieldType type)
{
    switch (type) {
    case PointFieldType::Integer:
        return OFTInteger;
    case PointFieldType::Real:
        return OFTReal;
    case PointFieldType::String:
        break;
    }
    return OFTString;
}

CPLStringList optionList(const QByteArrayList &options)
{
    CPLStringList list;
    for (const QByteArray &option : options)
        list.AddString(option.constData());
    return list;
}

void setField(OGRFeature &feature, int index, PointFieldType type, const QVariant &value)
{
    if (value.isNull()) {
        feature.SetFieldNull(index);
        return;
    }
    switch (type) {
    case PointFieldType::Integer:
        feature.SetField(index, value.toInt());
        return;
    case PointFieldType::Real:
        feature.SetField(index, value.toDouble());
        return;
    case PointFieldType::String:
        break;
    }
    feature.SetField(index, value.toString().toUtf8().constData());
}

} // namespace

bool writeGdalPointLayer(const PointLayer &layer, const QList<PointLayerDriver> &drivers, const QString &path,
                         QString *error)
{
    registerGdalDriversOnce();
    GdalFailures failures;
    const auto fail = [&](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + failures.text(QStringLiteral("error desconocido"));
        return false;
    };

    GDALDriver *driver = nullptr;
    const PointLayerDriver *chosen = nullptr;
    // driver and chosen advance together, because the options used below belong to the driver that
    // was found. When none is available chosen is left at the last candidate, which the message
    // names; with an empty list it stays null.
    for (const PointLayerDriver &candidate : drivers) {
        driver = GetGDALDriverManager()->GetDriverByName(candidate.name.constData());
        chosen = &candidate;
        if (driver)
            break;
    }
    if (!driver)
        return fail(QStringLiteral("GDAL no tiene el formato ") +
                    (chosen ? QString::fromLatin1(chosen->name) : QString()));
    CPLStringList datasetOptions = optionList(chosen->datasetOptions);
    CPLStringList layerOptions = optionList(chosen->layerOptions);
    // No width, height or bands and an unknown data type is how GDAL is asked for a dataset with
    // vector layers only.
    GDALDataset *dataset =
        driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, datasetOptions.List());
    if (!dataset)
        return fail(QStringLiteral("No se pudo crear el archivo"));

    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // EPSG:4326 itself puts latitude first; this keeps longitude as x, matching the points built
    // below.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer *written = dataset->CreateLayer(layer.name.constData(), &wgs84,
                                             layer.hasZ ? wkbPoint25D : wkbPoint, layerOptions.List());
    // From here a failure is noted in ok instead of returned, so that control still reaches the
    // rollback and GDALClose.
    bool ok = written != nullptr;
    for (const PointField &field : layer.fields) {
        if (!ok)
            break;
        OGRFieldDefn definition(field.name.constData(), ogrType(field.type));
        if (field.width > 0)
            definition.SetWidth(field.width);
        ok = written->CreateField(&definition) == OGRERR_NONE;
    }
    // One transaction: a GeoPackage is written in one go or not at all.
    const bool transaction = ok && dataset->StartTransaction() == OGRERR_NONE;
    for (const PointFeature &point : layer.features) {
        if (!ok)
            break;
        OGRFeature *feature = OGRFeature::CreateFeature(written->GetLayerDefn());
        if (!point.style.isEmpty())
            feature->SetStyleString(point.style.constData());
        // By name: a driver may hold fields of its own before ours.
        for (int i = 0; i < layer.fields.size() && i < point.values.size(); ++i)
            setField(*feature, feature->GetFieldIndex(layer.fields[i].name.constData()), layer.fields[i].type,
                     point.values[i]);
        // Starts without a Z, so a point with no height in a layer that has them is not written at
        // height 0.
        OGRPoint geometry(point.longitude, point.latitude);
        if (layer.hasZ && point.hasZ)
            geometry.setZ(point.z);
        feature->SetGeometry(&geometry);
        ok = written->CreateFeature(feature) == OGRERR_NONE;
        OGRFeature::DestroyFeature(feature);
    }
    if (ok && transaction)
        ok = dataset->CommitTransaction() == OGRERR_NONE;
    else if (transaction)
        dataset->RollbackTransaction();
    // GDAL declares a layer's Z mandatory (1) or absent (0); a GeoPackage
    // whose points only sometimes have one says so with 2, or it would not
    // be valid.
    if (ok && layer.hasZ && layer.zOptional && EQUAL(driver->GetDescription(), "GPKG")) {
        // Doubling the quote keeps the name inside its SQL literal: O'Higgins becomes O''Higgins.
        const QByteArray sql = "UPDATE gpkg_geometry_columns SET z = 2 WHERE table_name = '" +
                               QByteArray(written->GetName()).replace('\'', "''") + "'";
        dataset->ExecuteSQL(sql.constData(), nullptr, nullptr);
    }
    // Closing flushes what the driver still holds and can raise errors of its own, so failures is
    // looked at after it. The layer in written belongs to the dataset and is gone from here on.
    GDALClose(dataset);
    if (!ok || failures.any())
        return fail(QStringLiteral("No se pudo escribir el registro"));

    // Read back before it takes the place of anything: not every driver
    // reports a write that fell short (a full disk).
    GDALDataset *reread =
        GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
    const bool whole = reread && reread->GetLayerCount() == 1 &&
                       reread->GetLayer(0)->GetFeatureCount() == GIntBig(layer.features.size());
    if (reread)
        GDALClose(reread);
    if (!whole || failures.any())
        return fail(QStringLiteral("El registro escrito no se puede leer"));
    return true;
}
