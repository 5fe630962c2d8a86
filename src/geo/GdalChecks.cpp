/*
 * Shared guards for code that opens files through GDAL. One compares a coordinate system with the
 * EPSG code it claims, one captures GDAL's errors for the length of a scope, and one lists the
 * raster drivers allowed to open a file. The driver list is built on the first call and then kept,
 * so the drivers must be registered before it.
 */
#include "geo/GdalChecks.h"

#include <cpl_error.h>
#include <gdal.h>

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

bool kindMatchesItsCode(OGRSpatialReferenceH srs)
{
    const char *authority = OSRGetAuthorityName(srs, nullptr);
    const char *code = OSRGetAuthorityCode(srs, nullptr);
    // Without an EPSG code there is nothing to contradict, so the system passes.
    if (!authority || !code || qstricmp(authority, "EPSG") != 0)
        return true;
    OGRSpatialReferenceH registered = OSRNewSpatialReference(nullptr);
    // A code PROJ's database does not know also passes: only a known code of another kind is
    // refused.
    const bool matches = OSRImportFromEPSG(registered, std::atoi(code)) != OGRERR_NONE ||
                         (OSRIsGeographic(srs) == OSRIsGeographic(registered) &&
                          OSRIsProjected(srs) == OSRIsProjected(registered) &&
                          OSRIsGeocentric(srs) == OSRIsGeocentric(registered));
    OSRDestroySpatialReference(registered);
    return matches;
}

QuietGdalErrors::QuietGdalErrors()
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears any earlier error, so that lastMessage cannot report one from before this scope.
    CPLErrorReset();
}

QuietGdalErrors::~QuietGdalErrors()
{
    CPLPopErrorHandler();
}

QString QuietGdalErrors::lastMessage(const QString &fallback)
{
    const QString message = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
    return message.isEmpty() ? fallback : message;
}

const char *const *fileRasterDrivers()
{
    static const std::vector<QByteArray> names = [] {
        static const char *const network[] = {"WMS",    "WMTS",  "WCS",       "HTTP",         "PLMOSAIC",
                                              "EEDA",   "EEDAI", "DAAS",      "OGCAPI",       "STACTA",
                                              "STACIT", "NGW",   "GEORASTER", "PostGISRaster"};
        std::vector<QByteArray> kept;
        for (int i = 0; i < GDALGetDriverCount(); ++i) {
            GDALDriverH driver = GDALGetDriver(i);
            const QByteArray name = GDALGetDriverShortName(driver);
            if (!GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) ||
                std::any_of(std::begin(network), std::end(network),
                            [&](const char *n) { return qstricmp(n, name.constData()) == 0; }))
                continue;
            kept.push_back(name);
        }
        return kept;
    }();
    // These pointers lead into the buffers of names, which must therefore stay static and
    // unchanged.
    static const std::vector<const char *> list = [] {
        std::vector<const char *> pointers;
        for (const QByteArray &name : names)
            pointers.push_back(name.constData());
        pointers.push_back(nullptr);
        return pointers;
    }();
    return list.data();
}
