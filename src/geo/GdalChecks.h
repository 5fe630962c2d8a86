#pragma once

#include <QString>

#include <ogr_srs_api.h>

// What every reader of the GIS module checks before trusting a file.

// True unless the coordinate system names an EPSG code whose system is of
// another kind (a geographic system labelled with a geocentric code, say).
// PROJ crashes when asked to transform into such a contradiction, so a
// damaged file must be refused before that.
bool kindMatchesItsCode(OGRSpatialReferenceH srs);

// GDAL's messages go to the caller's text, not to stderr, while this lives.
class QuietGdalErrors
{
public:
    QuietGdalErrors();
    ~QuietGdalErrors();
    QuietGdalErrors(const QuietGdalErrors &) = delete;
    QuietGdalErrors &operator=(const QuietGdalErrors &) = delete;

    static QString lastMessage(const QString &fallback);
};

// Every raster driver but those that fetch their data over the network
// (a small XML file is enough to make them): a local raster is read from
// disk. A null-terminated list for GDALOpenEx.
const char *const *fileRasterDrivers();
