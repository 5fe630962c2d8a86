#include "processing/ConvertedSources.h"

#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"
#include "photo/ProcessedMark.h"
#include "processing/PhotoDestination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// The metadata of a JPEG sits ahead of its picture: reading its opening is
// enough, and the whole file only when that opening cuts a segment.
constexpr qint64 jpegOpeningSize = 256 * 1024;

QString markedSourceOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    PhotoFile opening;
    opening.path = path;
    opening.opened = true;
    opening.bytes = file.read(jpegOpeningSize);
    opening.supported = isSupportedPhotoHeader(opening.bytes.left(photoHeaderSize));
    if (!opening.supported || isHeifHeader(opening.bytes.left(photoHeaderSize)))
        return {};
    // The mark's packet follows the EXIF block (64 KB at most): an opening
    // that does not name its namespace belongs to a photo that is not ours,
    // and the library need not parse it.
    if (!opening.bytes.contains(processedMarkNamespace))
        return {};
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(opening, &error)) {
        if (file.atEnd())
            return {};
        opening.bytes += file.readAll();
        if (!metadata.readFrom(opening, &error))
            return {};
    }
    return metadata.isProcessedByUs() ? metadata.processedSourceName() : QString();
}

} // namespace

QSet<QString> convertedSourcesIn(const QString &folder)
{
    QSet<QString> sources;
    // The batch names every JPEG it writes "<name>.jpg"; the filter ignores case.
    const QFileInfoList jpegs =
        QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QFileInfo &jpeg : jpegs) {
        const QString source = markedSourceOf(jpeg.absoluteFilePath());
        if (!source.isEmpty())
            sources.insert(source);
    }
    return sources;
}

bool hasConvertedJpegNamed(const QString &sourcePath, const QString &baseName)
{
    const QFileInfo source(sourcePath);
    const QDir folder = source.absoluteDir();
    // The names are taken in turn: the first free one ends the run's JPEGs.
    for (int n = 0; n < 1000; ++n) {
        const QString jpeg = folder.filePath(numberedPhotoName(baseName, n));
        if (!QFileInfo::exists(jpeg))
            return false;
        if (markedSourceOf(jpeg) == source.fileName())
            return true;
    }
    return false;
}

bool ConvertedSources::isConverted(const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    const QString folder = source.absolutePath();
    QMutexLocker locker(&mutex);
    auto it = sourcesByFolder.find(folder);
    if (it == sourcesByFolder.end())
        it = sourcesByFolder.insert(folder, convertedSourcesIn(folder));
    return it->contains(source.fileName());
}
