#include "photo/CaptureDate.h"

#include "photo/Exiv2Compat.h"
#include "photo/MetadataMutex.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoMetadata.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

bool parseExifDateTime(const Exiv2::ExifData &exif, const char *key, QDateTime &out)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end())
        return false;
    QDateTime value = QDateTime::fromString(QString::fromStdString(it->toString()).trimmed(),
                                            QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!value.isValid())
        return false;
    value.setTimeSpec(Qt::LocalTime);
    out = value;
    return true;
}

} // namespace

bool readCaptureDateTime(const QString &path, QDateTime &out)
{
    const PhotoFile file = readPhotoFile(path);
    if (!file.supported) {
        qDebug() << "Error leyendo metadata para fecha de captura: formato no admitido:" << path;
        return false;
    }
    PhotoMetadata metadata;
    QString error;
    if (!metadata.readFrom(file, &error)) {
        qDebug() << "Error leyendo metadata para fecha de captura:" << error;
        return false;
    }
    return readCaptureDateTime(metadata, out);
}

bool readCaptureDateTime(const PhotoMetadata &metadata, QDateTime &out)
{
    QMutexLocker locker(&metadataMutex);
    const Exiv2::ExifData &exif = metadata.exifData();
    if (exif.empty())
        return false;
    try {
        return parseExifDateTime(exif, "Exif.Photo.DateTimeOriginal", out) ||
               parseExifDateTime(exif, "Exif.Image.DateTime", out);
    } catch (const exivcompat::Error &e) {
        qDebug() << "Error leyendo metadata para fecha de captura:" << e.what();
        return false;
    }
}
