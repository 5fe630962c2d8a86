#include "geo/GdalRegistration.h"

#include <cpl_conv.h>
#include <gdal.h>

#include <mutex>

namespace {

// GDAL's default block cache is a share of the machine's memory (hundreds
// of megabytes), on top of the batch's decoded photos. The terrain model
// keeps its own windows, so a few blocks in GDAL's cache are enough.
constexpr GIntBig blockCacheBytes = 128 * 1024 * 1024;

} // namespace

void registerGdalDriversOnce()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        GDALAllRegister();
        // Unless the user set GDAL_CACHEMAX in the environment.
        if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
            GDALSetCacheMax64(blockCacheBytes);
        // A file we are given (a VRT's source, say) may name standard input,
        // where a read would wait for ever on a terminal.
        CPLSetConfigOption("CPL_ALLOW_VSISTDIN", "NO");
    });
}
