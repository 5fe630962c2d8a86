#include "photo/PhotoFile.h"

#include "photo/PhotoFileType.h"

#include <QFile>

#include <cstring>
#include <limits>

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
    if (!photo.supported)
        return photo;
    // Read into one buffer of the file's size: a photo's bytes are not
    // copied again on their way in.
    const qint64 size = file.size();
    if (size <= head.size() || size > std::numeric_limits<qsizetype>::max()) {
        photo.bytes = head + file.readAll();
        return photo;
    }
    photo.bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    std::memcpy(photo.bytes.data(), head.constData(), size_t(head.size()));
    qint64 filled = head.size();
    while (filled < size) {
        const qint64 n = file.read(photo.bytes.data() + filled, size - filled);
        if (n <= 0)
            break;
        filled += n;
    }
    // A file that shrank while read keeps what it had; one that grew, the rest.
    photo.bytes.truncate(qsizetype(filled));
    if (filled == size)
        photo.bytes += file.readAll();
    return photo;
}
