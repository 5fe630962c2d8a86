#include "photo/Exiv2Compat.h"
#include "photo/MetadataLibrary.h"

#include <mutex>

void initializeMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        // Damaged files make the library print warnings on stderr; every
        // failure that matters already reaches the log as an error.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}
