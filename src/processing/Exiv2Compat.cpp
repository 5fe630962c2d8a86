#include "processing/Exiv2Compat.h"

#include <mutex>

namespace exivcompat {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

} // namespace exivcompat
