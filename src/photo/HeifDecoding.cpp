/*
 * Answers HEIF requests by two routes. The InProcess functions call the HeifLibrary object of a
 * module loaded once per process, while the plain ones send the bytes to the helper program
 * through askHelper and unpack its reply with heifreply. Both report failure by their return value
 * and, where the caller passes an error, by its text.
 */
#include "photo/HeifDecoding.h"

#include "photo/HeifDecodeReply.h"
#include "photo/HeifDecodingProcess.h"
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
    // Held during the load itself, so threads arriving together wait for one load and share its
    // result.
    std::lock_guard<std::mutex> lock(mutex);
    // Only success is remembered: after a failure the next call tries again.
    if (loaded)
        return loaded;
    QString problem;
    const auto entry = reinterpret_cast<HeifLibraryEntry>(
        loadModuleEntry(heifModuleFileName(), CARTOFOLIO_HEIF_ENTRY, programModuleDirectories(),
                        QStringLiteral("HEIF"), &problem));
    // The module gets the revision this program was built with and may answer null, which is
    // reported as a version mismatch.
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

bool readHeifMetadataInProcess(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    HeifLibrary *heif = heifLibrary(error);
    return heif && heif->readMetadata(bytes, blocks, error);
}

QImage decodeHeifImageInProcess(const QByteArray &bytes, QString *error)
{
    HeifLibrary *heif = heifLibrary(error);
    return heif ? heif->decodeImage(bytes, error) : QImage();
}

QSize heifImageSizeInProcess(const QByteArray &bytes)
{
    HeifLibrary *heif = heifLibrary(nullptr);
    return heif ? heif->imageSize(bytes) : QSize();
}

namespace {

// Runs under the default limits, 4 GiB of address space and 60 seconds.
bool askHelper(const QString &mode, const QByteArray &bytes, QByteArray *reply, QString *error)
{
    QString problem;
    const QString helper = heifHelperPath(&problem);
    if (helper.isEmpty() || !runHeifHelper(helper, mode, bytes, HeifChildLimits(), reply, &problem)) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

} // namespace

bool readHeifMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    QByteArray reply;
    QString problem;
    // problem carries either reason: the helper could not do its work, or it ran and its reply
    // holds a failure or cannot be read.
    if (!askHelper(QStringLiteral("metadatos"), bytes, &reply, &problem) ||
        !heifreply::readMetadata(reply, blocks, &problem)) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

QImage decodeHeifImage(const QByteArray &bytes, QString *error)
{
    QByteArray reply;
    QString problem;
    QImage image;
    if (askHelper(QStringLiteral("imagen"), bytes, &reply, &problem))
        image = heifreply::readImage(reply, &problem);
    if (image.isNull() && error)
        *error = problem;
    return image;
}

QSize heifImageSize(const QByteArray &bytes)
{
    QByteArray reply;
    // The reason is dropped here; a failure of either step gives an invalid size.
    return askHelper(QStringLiteral("tamano"), bytes, &reply, nullptr) ? heifreply::readSize(reply) : QSize();
}
