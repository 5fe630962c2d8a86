/*
 * Takes an image to its stored file: it is encoded in memory, the metadata is put into the bytes,
 * and a store writes them out. Both savePhoto overloads end in saveEncodedPhoto, which a caller
 * with encoded bytes can enter directly. The overload without a store supplies one that calls
 * replaceFileContent on finalPath. The outcome goes back as the return value and as Spanish lines
 * added to the caller's list.
 */
#include "photo/PhotoSaving.h"

#include "photo/CheckedFile.h"
#include "photo/NativePath.h"
#include "photo/StageTimes.h"
#include "photo/jpeg/JpegEncoding.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <optional>

QByteArray encodePhoto(const QImage &image, const QString &path, int quality, QString *error)
{
    // JPEG from 32-bit pixels, the batch's case, goes straight to libjpeg-turbo
    // with the toolkit's settings: the same bytes, without its row copies.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if ((suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) &&
        isDirectJpegFormat(image.format())) {
        // A negative quality asks QImageWriter for its default, which for JPEG is 75, so that
        // number is passed here. An empty result is not yet a failure: the code goes on to
        // QImageWriter, which sets error if it fails too.
        QByteArray bytes = encodeJpeg(image, quality < 0 ? 75 : quality);
        if (!bytes.isEmpty())
            return bytes;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1());
    writer.setQuality(quality);
    if (writer.format().toLower() == "png")
        writer.setCompression(0);
    if (!writer.write(image)) {
        // The toolkit's text is English, and often only "Unknown error".
        *error = QStringLiteral("no se pudo codificar la imagen (Qt: %1)").arg(writer.errorString());
        return {};
    }
    return bytes;
}

bool replaceFileContent(const QString &path, const QByteArray &bytes, QString *error)
{
    // The sync, the rename and the folder's sync count as the sync.
    std::optional<StageTimer> syncing;
    const auto write = [&](CheckedFile &file) {
        bool written = false;
        {
            const StageTimer timer(Stage::Write);
            written = file.write(bytes);
        }
        // Started in the callback but held outside it, this timer runs until replaceFileContent
        // returns, after replaceFileAtomically has finished. The block above has already ended the
        // Write timer, so the two stages do not overlap.
        syncing.emplace(Stage::Sync);
        return written;
    };
    return replaceFileAtomically(path, write, error);
}

bool savePhoto(const QImage &image, const QString &finalPath, const PhotoMetadata &metadata, int quality,
               QStringList &lines)
{
    return savePhoto(image, finalPath, metadata, quality, lines,
                     [&finalPath](const QByteArray &bytes, QString *error) {
                         return replaceFileContent(finalPath, bytes, error) ? finalPath : QString();
                     });
}

bool savePhoto(const QImage &image, const QString &finalPath, const PhotoMetadata &metadata, int quality,
               QStringList &lines, const PhotoStore &store)
{
    QString error;
    QByteArray bytes = encodePhoto(image, finalPath, quality, &error);
    // Empty bytes mean failure; returning here keeps the store from replacing a good file with
    // nothing.
    if (bytes.isEmpty()) {
        lines << QStringLiteral("Error guardando la imagen: ") + error;
        return false;
    }
    return saveEncodedPhoto(std::move(bytes), finalPath, metadata, lines, store);
}

bool saveEncodedPhoto(QByteArray bytes, const QString &finalPath, const PhotoMetadata &metadata,
                      QStringList &lines, const PhotoStore &store)
{
    QString error;
    QString metadataError;
    // Must come before store, which gets the finished bytes. On failure bytes stay as encoded, so
    // the image is still stored.
    const bool metadataWritten = metadata.writeInto(bytes, &metadataError);
    const QString storedPath = store(bytes, &error);
    // The path is known only once stored; the lines keep their usual order.
    const QString path = storedPath.isEmpty() ? finalPath : storedPath;
    const QString fileName = QFileInfo(path).fileName();
    lines << QStringLiteral("Intentando escribir EXIF a (nativo): ") +
                 QString::fromStdString(qPathToNativeStdString(path));
    if (!metadataWritten)
        lines << QStringLiteral("Error escribiendo metadatos en ") + fileName + QStringLiteral(": ") +
                     metadataError;
    if (storedPath.isEmpty()) {
        lines << QStringLiteral("Error guardando la imagen: ") + error;
        return false;
    }
    // Said only after the store succeeded, since until then the metadata was only in memory.
    if (metadataWritten)
        lines << QStringLiteral("Metadatos escritos para ") + fileName;
    return true;
}
