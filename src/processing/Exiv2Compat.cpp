#include "processing/Exiv2Compat.h"
#include "processing/MetadataLibrary.h"

#include <mutex>

void initializeMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}
