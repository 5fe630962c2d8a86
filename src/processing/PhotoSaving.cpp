#include "processing/PhotoSaving.h"

#include "processing/NativePath.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

QByteArray encodePhoto(const QImage &image, const QString &path, int quality, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1());
    writer.setQuality(quality);
    if (writer.format().toLower() == "png")
        writer.setCompression(0);
    if (!writer.write(image)) {
        *error = writer.errorString();
        return {};
    }
    return bytes;
}

bool replaceFileContent(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void savePhoto(const QImage &image, const QString &finalPath, const PhotoMetadata &metadata, int quality,
               QStringList &lines)
{
    QString error;
    QByteArray bytes = encodePhoto(image, finalPath, quality, &error);
    if (bytes.isEmpty()) {
        lines << QStringLiteral("Error guardando la imagen: ") + error;
        return;
    }

    const QString fileName = QFileInfo(finalPath).fileName();
    lines << QStringLiteral("Intentando escribir EXIF a (nativo): ") +
                 QString::fromStdString(qPathToNativeStdString(finalPath));
    const bool metadataWritten = metadata.writeInto(bytes, &error);
    if (!metadataWritten)
        lines << QStringLiteral("Error escribiendo metadatos en ") + fileName + QStringLiteral(": ") + error;

    if (!replaceFileContent(finalPath, bytes, &error)) {
        lines << QStringLiteral("Error guardando la imagen: ") + error;
        return;
    }
    if (metadataWritten)
        lines << QStringLiteral("Metadatos escritos para ") + fileName;
}
