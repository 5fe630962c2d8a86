#include "photo/Exiv2Compat.h"
#include "photo/MetadataLibrary.h"
#include "photo/MetadataMutex.h"
#include "photo/ProcessedMark.h"

#include <QMutexLocker>

#include <mutex>

void initializeMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The namespace table is global: filled once, before any photo's
        // XMP is parsed or written, and never while another thread reads it.
        QMutexLocker locker(&metadataMutex);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(processedMarkNamespace, processedMarkPrefix);
        // Damaged files make the library print warnings on stderr; every
        // failure that matters already reaches the log as an error.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}
