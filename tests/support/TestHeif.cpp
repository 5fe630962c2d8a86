/*
 * Produces HEIC files for tests in two ways: by running the heif-enc program on a JPEG, or by
 * handing pixels straight to libheif when the container has to carry an orientation or an nclx
 * colour description. A JPEG from writeHalvesJpeg can feed the first way, and the block from
 * jpegExifSegment has the form of EXIF data that writeTurnedHeic accepts.
 */
#include "TestHeif.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <libheif/heif.h>

#include <cstring>

namespace testheif {

QString heifEncoder()
{
    return QStandardPaths::findExecutable(QStringLiteral("heif-enc"));
}

bool writeHalvesJpeg(const QString &path, int width, int height, const QByteArray &iccProfile)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(220, 30, 30));
    // The right half takes the odd column: a width of 101 splits into 50 and 51. Together the
    // halves must cover everything, since a new QImage starts uninitialised.
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(30, 30, 220));
    // Painting has to end before the image is changed or saved.
    painter.end();
    if (!iccProfile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
    return image.save(path, "JPEG", 95);
}

bool encodeWithHeifEnc(const QString &jpegPath, const QString &heicPath, QString *error,
                       const QStringList &extraArguments)
{
    QProcess process;
    process.start(heifEncoder(), QStringList{QStringLiteral("-q"), QStringLiteral("90")} + extraArguments +
                                     QStringList{QStringLiteral("-o"), heicPath, jpegPath});
    // Covers a missing program, a run over 30 s, a crash and an error code. The error pointer is
    // written without a check, so callers must pass one.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
        return false;
    }
    return true;
}

// Walks the JPEG segments from just after the two-byte start marker. A segment's length includes
// its own two bytes, so the payload is length - 2 and the next marker lies 2 + length further on.
QByteArray jpegExifSegment(const QString &jpegPath)
{
    QFile file(jpegPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    qsizetype pos = 2;
    while (pos + 4 <= bytes.size() && uchar(bytes[pos]) == 0xFF) {
        const uchar marker = uchar(bytes[pos + 1]);
        const int length = (uchar(bytes[pos + 2]) << 8) | uchar(bytes[pos + 3]);
        // Compressed data follows the start of scan, where this walk no longer applies.
        if (marker == 0xDA)
            break;
        const QByteArray segment = bytes.mid(pos + 4, length - 2);
        // XMP travels in APP1 too, so the marker alone does not identify EXIF.
        if (marker == 0xE1 && segment.startsWith(QByteArray("Exif\0\0", 6)))
            return segment;
        pos += 2 + length;
    }
    return {};
}

bool writeTurnedHeic(const QImage &source, int orientation, const QByteArray &exif, const QString &heicPath,
                     QString *error, int nclxPrimaries)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *pixels = nullptr;
    heif_encoding_options *options = nullptr;
    heif_image_handle *handle = nullptr;
    // Each step from here on runs only if the one before succeeded, and the handles start as null,
    // so the single release block at the end suits any point of failure.
    heif_error result = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    if (result.code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        result = heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGB, &pixels);
    }
    if (result.code == heif_error_Ok)
        result = heif_image_add_plane(pixels, heif_channel_interleaved, image.width(), image.height(), 8);
    if (result.code == heif_error_Ok) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(pixels, heif_channel_interleaved, &stride);
        // Copied row by row because both sides may pad their rows, and not by the same amount.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
        options = heif_encoding_options_alloc();
        options->image_orientation = heif_orientation(orientation);
        if (nclxPrimaries != 0) {
            heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
            nclx->color_primaries = heif_color_primaries(nclxPrimaries);
            nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
            nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
            nclx->full_range_flag = 1;
            heif_image_set_nclx_color_profile(pixels, nclx);
            // The image holds its own copy by now.
            heif_nclx_color_profile_free(nclx);
            // With this workaround left on, libheif would omit the nclx profile just set.
            options->macOS_compatibility_workaround_no_nclx_profile = 0;
        }
        result = heif_context_encode_image(context, pixels, encoder, options, &handle);
    }
    if (result.code == heif_error_Ok && !exif.isEmpty())
        result = heif_context_add_exif_metadata(context, handle, exif.constData(), int(exif.size()));
    if (result.code == heif_error_Ok)
        result = heif_context_write_to_file(context, QFile::encodeName(heicPath).constData());
    // Copied before the context is freed, as the message may live in the context's memory.
    if (result.code != heif_error_Ok && error)
        *error = QString::fromUtf8(result.message);
    if (handle)
        heif_image_handle_release(handle);
    if (options)
        heif_encoding_options_free(options);
    if (pixels)
        heif_image_release(pixels);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return result.code == heif_error_Ok;
}

} // namespace testheif
