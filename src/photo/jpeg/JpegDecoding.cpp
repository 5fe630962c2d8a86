#include "photo/jpeg/JpegDecoding.h"

#include "photo/jpeg/JpegErrors.h"

#include <QColorSpace>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

namespace {

// The frame being filled and its colour profile, kept outside the code that
// runs under setjmp so that they are released however the decode ends.
struct Decoded
{
    QImage image;
    unsigned char *icc = nullptr;
    unsigned int iccSize = 0;
    ~Decoded() { std::free(icc); }
};

// Everything that runs under setjmp lives here, with no object that needs
// its destructor run on the error path.
bool decompress(jpeg_decompress_struct *info, const QByteArray &bytes, const FrameAllocator &allocate,
                Decoded &decoded)
{
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info->num_components != 3 || info->data_precision != 8 ||
        (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_RGB))
        return false;
    // Little-endian 0xffRRGGBB words are B, G, R, X in memory; the decoder
    // sets X to 0xff. Full-precision IDCT and smooth upsampling are the
    // library's defaults, as the toolkit leaves them at its default quality.
    info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_calc_output_dimensions(info);
    const int width = int(info->output_width);
    const int height = int(info->output_height);
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    // The toolkit's own per-image limit, so that what it refuses stays refused.
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (width <= 0 || height <= 0 || (limit > 0 && qint64(bytesPerLine) * height > limit))
        return false;
    if (allocate) {
        QImageCleanupFunction cleanup = nullptr;
        void *cleanupInfo = nullptr;
        uchar *memory = allocate(bytesPerLine * height, &cleanup, &cleanupInfo);
        if (memory)
            decoded.image =
                QImage(memory, width, height, bytesPerLine, QImage::Format_RGB32, cleanup, cleanupInfo);
    } else {
        decoded.image = QImage(width, height, QImage::Format_RGB32);
    }
    if (decoded.image.isNull())
        return false;
    // From the markers the header saved.
    jpeg_read_icc_profile(info, &decoded.icc, &decoded.iccSize);
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = decoded.image.scanLine(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    // The toolkit's resolution: dots per metre from dots per inch or per
    // centimetre; an aspect ratio alone leaves the image's default.
    if (info->density_unit == 1) {
        decoded.image.setDotsPerMeterX(int(100. * info->X_density / 2.54));
        decoded.image.setDotsPerMeterY(int(100. * info->Y_density / 2.54));
    } else if (info->density_unit == 2) {
        decoded.image.setDotsPerMeterX(int(100. * info->X_density));
        decoded.image.setDotsPerMeterY(int(100. * info->Y_density));
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray &bytes, const FrameAllocator &allocate, QString *damage)
{
    if (!bytes.startsWith("\xFF\xD8"))
        return {};
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = setUpJpegErrors(errors);
    Decoded decoded;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        if (damage)
            *damage = jpegErrorMessage(errors);
        return {};
    }
    const bool ok = decompress(&info, bytes, allocate, decoded);
    jpeg_destroy_decompress(&info);
    if (ok && jpegDataDamaged(errors)) {
        if (damage)
            *damage = jpegDamageMessage(errors);
        return {};
    }
    if (!ok)
        return {};
    if (decoded.iccSize > 0) {
        const QColorSpace colorSpace = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(decoded.icc), int(decoded.iccSize)));
        if (colorSpace.isValid())
            decoded.image.setColorSpace(colorSpace);
    }
    return decoded.image;
}
