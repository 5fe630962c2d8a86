/*
 * Recognises photo formats by their first bytes, whatever the file is called. The path check reads
 * a short header and hands it to the header test, which includes the HEIF test; an unreadable file
 * gives an empty header and so counts as unsupported.
 */
#include "photo/PhotoFileType.h"

#include <QFile>

bool isSupportedPhotoFile(const QString &path)
{
    return isSupportedPhotoHeader(readPhotoHeader(path));
}

QByteArray readPhotoHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(photoHeaderSize);
}

bool isSupportedPhotoHeader(const QByteArray &head)
{
    // The TIFF marks contain a NUL, so their length is given; as a plain literal the second would
    // match on MM alone.
    return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1A\n") ||
           head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
           isHeifHeader(head);
}

bool isHeifHeader(const QByteArray &head)
{
    // Bytes 4 to 7 hold the box type and 8 to 11 the brand, so a shorter header cannot qualify.
    if (head.size() < photoHeaderSize || head.mid(4, 4) != "ftyp")
        return false;
    static const QByteArrayList brands = {"heic", "heix", "heim", "heis", "hevc",
                                          "hevx", "hevm", "hevs", "mif1", "msf1"};
    return brands.contains(head.mid(8, 4));
}

const QStringList &photoNamePatterns()
{
    static const QStringList patterns = {QStringLiteral("*.jpg"),  QStringLiteral("*.jpeg"),
                                         QStringLiteral("*.tiff"), QStringLiteral("*.png"),
                                         QStringLiteral("*.heic"), QStringLiteral("*.heif")};
    return patterns;
}
