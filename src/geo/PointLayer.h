#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QVariant>

// A vector layer of points in WGS 84 as a GIS file format takes it: typed
// fields and one feature per point.

enum class PointFieldType
{
    String,
    Integer,
    Real,
};

struct PointField
{
    QByteArray name;
    PointFieldType type = PointFieldType::String;
    int width = 0; // characters of a string field; 0 for the format's default
};

struct PointFeature
{
    double longitude = 0.0;
    double latitude = 0.0;
    bool hasZ = false; // in a layer with a Z only
    double z = 0.0;
    // One per field of the layer, in its order; a null QVariant leaves the
    // field empty.
    QVariantList values;
    QByteArray style; // an OGR feature style string; empty for none
};

struct PointLayer
{
    QByteArray name;
    bool hasZ = false; // whether points may have a Z
    // With hasZ: some points have none. A GeoPackage then declares its Z
    // optional instead of mandatory.
    bool zOptional = false;
    QList<PointField> fields;
    QList<PointFeature> features;
};

// A format to write with: a GDAL driver and its creation options
// ("NAME=VALUE").
struct PointLayerDriver
{
    QByteArray name;
    QByteArrayList datasetOptions;
    QByteArrayList layerOptions;
};
