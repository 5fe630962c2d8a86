#include "photo/Exiv2Compat.h"
#include "photo/MetadataLibrary.h"
#include "photo/MetadataMutex.h"
#include "photo/ProcessedMark.h"

#include <QMutexLocker>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The library's complaints, kept per thread instead of printed: a reader
// asks what parsing one file gave.
thread_local std::vector<std::string> libraryMessages;

void keepMessage(int, const char *message)
{
    if (libraryMessages.size() < 256)
        libraryMessages.emplace_back(message ? message : "");
}

} // namespace

std::vector<std::string> takeMetadataLibraryMessages()
{
    std::vector<std::string> messages;
    messages.swap(libraryMessages);
    return messages;
}

void initializeMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The namespace table is global: filled once, before any photo's
        // XMP is parsed or written, and never while another thread reads it.
        QMutexLocker locker(&metadataMutex);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(processedMarkNamespace, processedMarkPrefix);
        // Damaged files make the library print warnings on stderr: they are
        // kept instead, for the reader that wants to know (a maker note
        // the library misread), and every failure that matters already
        // reaches the log as an error.
        Exiv2::LogMsg::setHandler(keepMessage);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    });
}
