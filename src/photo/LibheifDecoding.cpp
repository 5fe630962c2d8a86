/*
 * Reads HEIF photos through libheif's C interface: the primary image's size, its metadata blocks,
 * or its decoded pixels as a 32-bit QImage. The three entry points each open the file afresh from
 * bytes in memory and keep nothing between calls. Decoding first checks the sizes and references
 * the container declares, then has libheif decode, then copies the pixels into a QImage and
 * attaches a colour profile. Failures come back as an empty result or false, with a message in
 * Spanish or from libheif where the caller asked for one.
 */
#include "photo/LibheifDecoding.h"

#include "photo/HeifColourProfile.h"
#include "photo/HeifDerivedImages.h"

#include <QColorSpace>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// libheif objects must go back through libheif's own release functions, so each unique_ptr type
// below carries a matching deleter and every early return frees what was opened.
struct ContextDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct OptionsDeleter
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, OptionsDeleter>;

// The text is copied into the QString, so it stays valid after the context that reported the error
// is gone.
QString messageOf(const heif_error &error)
{
    return QString::fromUtf8(error.message ? error.message : "error de libheif");
}

// The primary image of the file in bytes, which must outlive the handle.
HandlePtr openPrimaryImage(const QByteArray &bytes, ContextPtr &context, QString *error)
{
    // The caller owns the context and declares it before the handle, so the handle is released
    // first. error is written without a null check, so it must point to a string.
    context.reset(heif_context_alloc());
    if (!context) {
        *error = QStringLiteral("no se pudo preparar la lectura HEIF");
        return {};
    }
    // libheif keeps pointing into bytes instead of copying them, so the array must also stay
    // unmodified while the context is in use.
    heif_error result = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                   size_t(bytes.size()), nullptr);
    if (result.code != heif_error_Ok) {
        *error = messageOf(result);
        return {};
    }
    heif_image_handle *handle = nullptr;
    result = heif_context_get_primary_image_handle(context.get(), &handle);
    if (result.code != heif_error_Ok) {
        *error = messageOf(result);
        return {};
    }
    return HandlePtr(handle);
}

QByteArray metadataBlock(const heif_image_handle *handle, heif_item_id id)
{
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0)
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    return block;
}

std::vector<heif_item_id> metadataIds(const heif_image_handle *handle, const char *type)
{
    // A negative count becomes an empty list, so the vector is never sized from a negative number.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    std::vector<heif_item_id> ids(size_t(count > 0 ? count : 0));
    if (!ids.empty())
        heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    return ids;
}

// The EXIF block opens with the big-endian offset from its end to the TIFF
// header.
QByteArray tiffDataOf(const QByteArray &block)
{
    if (block.size() < 4)
        return {};
    const auto *b = reinterpret_cast<const unsigned char *>(block.constData());
    const quint32 offset = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    // An offset past the end gives no data. For example, a block starting 00 00 00 06 followed by
    // the six bytes "Exif\0\0" has offset 6, so the TIFF header is read from byte 4 + 6 = 10. The
    // size check above keeps the subtraction from going below zero.
    if (offset > quint32(block.size() - 4))
        return {};
    return block.mid(4 + qsizetype(offset));
}

QByteArray iccProfileOf(const heif_image_handle *handle)
{
    // Both raw kinds already hold an ICC profile and are returned as stored; an nclx description
    // holds only numeric codes, from which a profile is built. Empty means the container gives no
    // usable profile.
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size == 0)
            return {};
        QByteArray profile(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
            return {};
        return profile;
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx *nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
            return {};
        const QByteArray profile =
            iccProfileFromNclx(int(nclx->color_primaries), int(nclx->transfer_characteristics));
        // libheif allocated the description for the caller, so it is freed here, once its two
        // codes have been used.
        heif_nclx_color_profile_free(nclx);
        return profile;
    }
    default:
        return {};
    }
}

// Encoders may leave the nclx description out of the container and keep it
// in the coded stream only, where the decoder finds it.
QByteArray nclxProfileOfDecoded(const heif_image *image)
{
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_get_color_profile_type(image) != heif_color_profile_type_nclx ||
        heif_image_get_nclx_color_profile(image, &nclx).code != heif_error_Ok || !nclx)
        return {};
    const QByteArray profile =
        iccProfileFromNclx(int(nclx->color_primaries), int(nclx->transfer_characteristics));
    heif_nclx_color_profile_free(nclx);
    return profile;
}

// Whether a 32-bit frame of this size stays within the toolkit's image
// allocation limit.
bool fitsAllocationLimit(qint64 width, qint64 height)
{
    // The limit is in megabytes, and zero means no limit. With 1024, a 16384 x 16384 frame needs
    // exactly 1073741824 bytes and still fits.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return limit <= 0 || width * height * 4 <= limit;
}

} // namespace

QSize libheifImageSize(const QByteArray &bytes)
{
    ContextPtr context;
    QString error;
    // The message is dropped: an invalid size is the only sign of failure here.
    const HandlePtr handle = openPrimaryImage(bytes, context, &error);
    if (!handle)
        return {};
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

bool libheifReadMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error)
{
    ContextPtr context;
    const HandlePtr handle = openPrimaryImage(bytes, context, error);
    if (!handle)
        return false;
    // Filled apart and moved over at the end, so blocks keeps its old contents when the file
    // cannot be opened. Missing blocks are not a failure; they stay empty.
    HeifMetadataBlocks read;
    for (const heif_item_id id : metadataIds(handle.get(), "Exif")) {
        read.exif = tiffDataOf(metadataBlock(handle.get(), id));
        if (!read.exif.isEmpty())
            break;
    }
    // XMP is stored as a generic "mime" item, so the content type tells it from other items of
    // that kind. The first non-empty one wins.
    for (const heif_item_id id : metadataIds(handle.get(), "mime")) {
        const char *type = heif_image_handle_get_metadata_content_type(handle.get(), id);
        if (type && std::strcmp(type, "application/rdf+xml") == 0) {
            read.xmp = metadataBlock(handle.get(), id);
            if (!read.xmp.isEmpty())
                break;
        }
    }
    read.iccProfile = iccProfileOf(handle.get());
    blocks = std::move(read);
    return true;
}

QImage libheifDecodeImage(const QByteArray &bytes, QString *error)
{
    ContextPtr context;
    const HandlePtr handle = openPrimaryImage(bytes, context, error);
    if (!handle)
        return {};

    // Checked against the toolkit's limit before anything is allocated: a
    // damaged or hostile file may claim any size. libheif allocates the
    // frame as stored (before cropping), and a grid or overlay at the size
    // its own description gives, which must not exceed the frame's, taken
    // either way round (the description comes before the turn).
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    // The larger of the two sizes is taken for each side. If the handle says 3024 x 4032 after a
    // quarter turn and 'ispe' says 4032 x 3024, both sides become 4032, and the limit is checked
    // against that square.
    const qint64 storedWidth = std::max<qint64>(width, heif_image_handle_get_ispe_width(handle.get()));
    const qint64 storedHeight = std::max<qint64>(height, heif_image_handle_get_ispe_height(handle.get()));
    const std::optional<QSize> canvas = heifDerivedCanvas(bytes);
    const auto fitsFrame = [&](qint64 w, qint64 h) { return w <= storedWidth && h <= storedHeight; };
    // No canvas means nothing to check here; an invalid one means a description that could not be
    // read, and the file is refused.
    if (canvas && (!canvas->isValid() || (!fitsFrame(canvas->width(), canvas->height()) &&
                                          !fitsFrame(canvas->height(), canvas->width())))) {
        *error = QStringLiteral("la imagen HEIF declara un lienzo mayor que su tamaño");
        return {};
    }
    // Must come before heif_decode_image, which would follow these references.
    if (!heifDerivationsResolve(bytes)) {
        *error = QStringLiteral("la imagen HEIF se compone de elementos que no son imágenes");
        return {};
    }
    if (width <= 0 || height <= 0 || !fitsAllocationLimit(storedWidth, storedHeight)) {
        *error = QStringLiteral("tamaño de imagen no admitido");
        return {};
    }

    // This one flag picks the chroma asked of libheif, the QImage format and the bytes per pixel
    // of the row copy; the three must agree.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const OptionsPtr options(heif_decoding_options_alloc());
    // libheif applies the container's rotation, mirroring and cropping itself, so the pixels come
    // out already turned.
    options->ignore_transformations = 0;
    // Deeper images are reduced to 8 bits per channel, the only depth the check after decoding
    // accepts.
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    const heif_error result =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (result.code != heif_error_Ok) {
        *error = messageOf(result);
        return {};
    }
    const ImagePtr image(decoded);

    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        *error = QStringLiteral("formato de píxeles no admitido");
        return {};
    }
    // The coded stream may hold a larger picture than the container says.
    if (!fitsAllocationLimit(w, h)) {
        *error = QStringLiteral("tamaño de imagen no admitido");
        return {};
    }
    QImage pixels(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull()) {
        *error = QStringLiteral("no hay memoria para la imagen");
        return {};
    }
    const size_t rowBytes = size_t(w) * (alpha ? 4 : 3);
    // Copied row by row because the two strides may differ: QImage pads rows to 4 bytes, so a
    // 5-pixel RGB row has 15 bytes of pixels in a 16-byte line.
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.scanLine(y), plane + qsizetype(y) * stride, rowBytes);
    QImage upright = pixels.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    QByteArray profile = iccProfileOf(handle.get());
    // The container's profile takes precedence; the decoded picture's nclx is only a fallback,
    // available only now that the stream has been decoded.
    if (profile.isEmpty())
        profile = nclxProfileOfDecoded(image.get());
    // This labels the pixels with their colour space and does not convert their values.
    if (!profile.isEmpty())
        upright.setColorSpace(QColorSpace::fromIccProfile(profile));
    return upright;
}
