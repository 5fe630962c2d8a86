#include "photo/PhotoFile.h"

#include "photo/PhotoFileType.h"

#include <QFile>

PhotoFile readPhotoFile(const QString &path)
{
    PhotoFile photo;
    photo.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return photo;
    photo.opened = true;
    const QByteArray head = file.read(photoHeaderSize);
    photo.supported = isSupportedPhotoHeader(head);
    photo.heif = isHeifHeader(head);
    if (photo.supported)
        photo.bytes = head + file.readAll();
    return photo;
}
