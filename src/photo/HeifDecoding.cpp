#include "photo/HeifDecoding.h"

#include "photo/HeifDecodeReply.h"
#include "photo/HeifDecodingProcess.h"
#include "photo/HeifLibrary.h"
#include "photo/ProgramModule.h"

#include <QList>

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

// The helper's answers for one file: a batch asks for a photo's metadata,
// its size and its pixels in turn on one thread, and one start of the helper
// answers all three. Kept per thread for the last file only, so that a
// photo's pixels are held no longer than its turn.
struct HeifAnswers
{
    QByteArray bytes;
    QList<QByteArray> parts; // metadata, size, image; fewer when it failed on the way
    QString failure;         // why the missing parts are missing
    bool imageTaken = false;
};

enum HeifPart
{
    MetadataPart,
    SizePart,
    ImagePart
};

HeifAnswers &answersFor(const QByteArray &bytes, HeifPart wanted)
{
    thread_local HeifAnswers answers;
    const bool known = answers.bytes.size() == bytes.size() && answers.bytes == bytes &&
                       !(wanted == ImagePart && answers.imageTaken);
    if (known)
        return answers;
    answers = HeifAnswers();
    answers.bytes = bytes;
    QString problem;
    QByteArray reply;
    const QString helper = heifHelperPath(&problem);
    if (!helper.isEmpty())
        runHeifHelper(helper, QStringLiteral("todo"), bytes, HeifChildLimits(), &reply, &problem);
    answers.parts = heifreply::readParts(reply);
    if (answers.parts.size() < 3 && problem.isEmpty())
        problem = answers.parts.isEmpty() ? QStringLiteral("respuesta ilegible del decodificador HEIF")
                                          : QStringLiteral("respuesta incompleta del decodificador HEIF");
    answers.failure = problem;
    return answers;
}

} // namespace

bool readHeifMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    const HeifAnswers &answers = answersFor(bytes, MetadataPart);
    QString problem = answers.failure;
    if (answers.parts.size() <= MetadataPart ||
        !heifreply::readMetadata(answers.parts.at(MetadataPart), blocks, &problem)) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

QImage decodeHeifImage(const QByteArray &bytes, QString *error)
{
    HeifAnswers &answers = answersFor(bytes, ImagePart);
    QString problem = answers.failure;
    QImage image;
    if (answers.parts.size() > ImagePart) {
        image = heifreply::readImage(answers.parts.at(ImagePart), &problem);
        // Its pixels go to the caller; not held twice.
        answers.parts[ImagePart] = QByteArray();
        answers.imageTaken = true;
    }
    if (image.isNull() && error)
        *error = problem;
    return image;
}

QSize heifImageSize(const QByteArray &bytes)
{
    const HeifAnswers &answers = answersFor(bytes, SizePart);
    return answers.parts.size() > SizePart ? heifreply::readSize(answers.parts.at(SizePart)) : QSize();
}
