#include "photo/JpegEncoding.h"

#include <QColorSpace>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// The buffer libjpeg-turbo grows while it encodes, freed however it ends.
struct Output
{
    unsigned char *data = nullptr;
    unsigned long size = 0;
    ~Output() { std::free(data); }
};

// Everything that runs under setjmp lives here, with no object that needs
// its destructor run on the error path.
bool compress(jpeg_compress_struct *info, const QImage &image, int quality, const QByteArray &icc)
{
    info->image_width = JDIMENSION(image.width());
    info->image_height = JDIMENSION(image.height());
    // Little-endian 0xffRRGGBB words are B, G, R, X in memory.
    info->input_components = 4;
    info->in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    // The toolkit's density: dots per inch from the image's dots per metre.
    info->density_unit = 1;
    info->X_density = UINT16(qRound(image.dotsPerMeterX() * 2.54 / 100.));
    info->Y_density = UINT16(qRound(image.dotsPerMeterY() * 2.54 / 100.));
    jpeg_start_compress(info, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET *>(icc.constData()), unsigned(icc.size()));
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace

bool isDirectJpegFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull() || !isDirectJpegFormat(image.format()))
        return {};
    const QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = ignoreMessage;
    Output output;
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    jpeg_mem_dest(&info, &output.data, &output.size);
    compress(&info, image, qBound(0, quality, 100), icc);
    jpeg_destroy_compress(&info);
    return QByteArray(reinterpret_cast<const char *>(output.data), qsizetype(output.size));
}
