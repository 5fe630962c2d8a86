#pragma once

#include "photo/HeifDecoding.h"

#include <QByteArray>
#include <QColorSpace>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include <cerrno>
#include <unistd.h>

// What the HEIF decoding helper writes back for one request, the same
// definition on both sides of the pipe: a mark, whether it succeeded, then
// the error or the answer. Header-only, as the helper does not link the
// programs' library.
namespace heifreply {

constexpr quint32 mark = 0x43464831; // "CFH1"

// Writes the whole of bytes to fd, across short writes and interrupts: the
// file handed to the helper and its answer handed back.
inline bool writeWhole(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

inline QByteArray failure(const QString &error)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << mark << false << error;
    return bytes;
}

inline QByteArray metadata(const HeifMetadataBlocks &blocks)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << mark << true << blocks.exif << blocks.xmp << blocks.iccProfile;
    return bytes;
}

inline QByteArray size(const QSize &size)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << mark << true << qint32(size.width()) << qint32(size.height());
    return bytes;
}

// The pixels raw, row by row, with their format and colour profile: no
// encoding on either side.
inline QByteArray image(const QImage &image)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << mark << true << qint32(image.width()) << qint32(image.height()) << qint32(image.format())
        << image.colorSpace().iccProfile();
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char *>(image.constScanLine(y)), int(image.bytesPerLine()));
    return bytes;
}

// The answer's start: false with error set when it is a failure or not an
// answer at all.
inline bool readHead(QDataStream &in, QString *error)
{
    quint32 readMark = 0;
    bool ok = false;
    in >> readMark >> ok;
    if (in.status() != QDataStream::Ok || readMark != mark) {
        *error = QStringLiteral("respuesta ilegible del decodificador HEIF");
        return false;
    }
    if (!ok) {
        in >> *error;
        return false;
    }
    return true;
}

inline bool readMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    QDataStream in(bytes);
    if (!readHead(in, error))
        return false;
    in >> blocks.exif >> blocks.xmp >> blocks.iccProfile;
    if (in.status() != QDataStream::Ok) {
        *error = QStringLiteral("respuesta incompleta del decodificador HEIF");
        return false;
    }
    return true;
}

inline QSize readSize(const QByteArray &bytes)
{
    QDataStream in(bytes);
    QString error;
    qint32 width = 0;
    qint32 height = 0;
    if (!readHead(in, &error))
        return {};
    in >> width >> height;
    return in.status() == QDataStream::Ok ? QSize(width, height) : QSize();
}

inline QImage readImage(const QByteArray &bytes, QString *error)
{
    QDataStream in(bytes);
    if (!readHead(in, error))
        return {};
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    QByteArray icc;
    in >> width >> height >> format >> icc;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats) {
        *error = QStringLiteral("respuesta incompleta del decodificador HEIF");
        return {};
    }
    QImage image(width, height, QImage::Format(format));
    if (image.isNull()) {
        *error = QStringLiteral("imagen HEIF demasiado grande");
        return {};
    }
    for (int y = 0; y < height; ++y) {
        if (in.readRawData(reinterpret_cast<char *>(image.scanLine(y)), int(image.bytesPerLine())) !=
            int(image.bytesPerLine())) {
            *error = QStringLiteral("respuesta incompleta del decodificador HEIF");
            return {};
        }
    }
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    return image;
}

} // namespace heifreply
