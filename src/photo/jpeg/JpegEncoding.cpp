#include "photo/jpeg/JpegEncoding.h"

#include "photo/jpeg/JpegErrors.h"

#include <QColorSpace>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The encoder writes straight into the result, grown as it fills: no copy of
// the whole file once it is done.
struct ByteArrayDestination
{
    jpeg_destination_mgr manager;
    QByteArray *bytes;
    // Out of memory, the rest of the file goes to scratch and is dropped.
    bool failed = false;
    JOCTET scratch[4096];
};

ByteArrayDestination *destinationOf(j_compress_ptr info)
{
    return reinterpret_cast<ByteArrayDestination *>(info->dest);
}

void startOutput(j_compress_ptr info)
{
    QByteArray &bytes = *destinationOf(info)->bytes;
    info->dest->next_output_byte = reinterpret_cast<JOCTET *>(bytes.data());
    info->dest->free_in_buffer = size_t(bytes.size());
}

boolean growOutput(j_compress_ptr info)
{
    ByteArrayDestination &destination = *destinationOf(info);
    QByteArray &bytes = *destination.bytes;
    // The library hands the whole buffer back when it is full.
    const qsizetype used = bytes.size();
    if (!destination.failed) {
        try {
            bytes.resize(used * 2);
        } catch (const std::bad_alloc &) {
            destination.failed = true;
        }
    }
    if (destination.failed) {
        info->dest->next_output_byte = destination.scratch;
        info->dest->free_in_buffer = sizeof destination.scratch;
        return TRUE;
    }
    info->dest->next_output_byte = reinterpret_cast<JOCTET *>(bytes.data()) + used;
    info->dest->free_in_buffer = size_t(bytes.size() - used);
    return TRUE;
}

void finishOutput(j_compress_ptr info)
{
    ByteArrayDestination &destination = *destinationOf(info);
    if (!destination.failed)
        destination.bytes->resize(destination.bytes->size() - qsizetype(info->dest->free_in_buffer));
}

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
    JpegErrors errors;
    info.err = setUpJpegErrors(errors);
    // Room for half a byte a pixel, more than a photo takes at the usual
    // qualities, so that the buffer seldom has to grow.
    QByteArray bytes(qsizetype(image.width()) * image.height() / 2 + 4096, Qt::Uninitialized);
    ByteArrayDestination destination;
    destination.manager.init_destination = startOutput;
    destination.manager.empty_output_buffer = growOutput;
    destination.manager.term_destination = finishOutput;
    destination.bytes = &bytes;
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    info.dest = &destination.manager;
    compress(&info, image, qBound(0, quality, 100), icc);
    jpeg_destroy_compress(&info);
    return destination.failed ? QByteArray() : bytes;
}
