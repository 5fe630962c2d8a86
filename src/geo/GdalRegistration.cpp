#include "geo/GdalRegistration.h"

#include <gdal.h>

#include <mutex>

void registerGdalDriversOnce()
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}
