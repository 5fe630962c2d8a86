#include "photo/HeifDecoding.h"

#include "photo/HeifLibrary.h"
#include "photo/ProgramModule.h"

#include <mutex>

namespace {

// Loaded on the first call from any thread; null with error set when it
// cannot be.
HeifLibrary *heifLibrary(QString *error)
{
    static std::mutex mutex;
    static HeifLibrary *loaded = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return loaded;
    QString problem;
    const auto entry = reinterpret_cast<HeifLibraryEntry>(
        loadModuleEntry(heifModuleFileName(), CARTOFOLIO_HEIF_ENTRY, programModuleDirectories(),
                        QStringLiteral("HEIF"), &problem));
    loaded = entry ? entry(heifLibraryRevision) : nullptr;
    if (entry && !loaded)
        problem = QStringLiteral("el módulo HEIF es de otra versión de Cartofolio");
    if (!loaded && error)
        *error = problem;
    return loaded;
}

} // namespace

QString heifModuleFileName()
{
    return QStringLiteral("cartofolio-heif.so");
}

bool loadHeifModule(QString *error)
{
    return heifLibrary(error) != nullptr;
}

bool readHeifMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    HeifLibrary *heif = heifLibrary(error);
    return heif && heif->readMetadata(bytes, blocks, error);
}

QImage decodeHeifImage(const QByteArray &bytes, QString *error)
{
    HeifLibrary *heif = heifLibrary(error);
    return heif ? heif->decodeImage(bytes, error) : QImage();
}

QSize heifImageSize(const QByteArray &bytes)
{
    HeifLibrary *heif = heifLibrary(nullptr);
    return heif ? heif->imageSize(bytes) : QSize();
}
