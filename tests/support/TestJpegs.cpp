#include "TestJpegs.h"

#include <QPainter>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace testjpegs {

namespace {

struct Errors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors *>(info->err)->jump, 1);
}

void quiet(j_common_ptr) {}

} // namespace

QImage photoLikeImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int texture = int(40 * std::sin(x * 0.7) * std::cos(y * 0.45));
            row[x] = qRgb(qBound(0, x * 255 / size.width() + texture, 255), qBound(0, 128 + texture, 255),
                          qBound(0, y * 255 / size.height() - texture, 255));
        }
    }
    QPainter painter(&image);
    painter.setPen(QPen(Qt::yellow, 3));
    painter.drawLine(0, 0, size.width(), size.height());
    return image;
}

QByteArray encodeJpeg(const QImage &image, const JpegKind &kind, const QList<QPair<int, QByteArray>> &markers)
{
    jpeg_compress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = quiet;
    unsigned char *data = nullptr;
    unsigned long size = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kind.quality, TRUE);
    if (kind.grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (kind.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    info.comp_info[0].h_samp_factor = kind.hSampling;
    info.comp_info[0].v_samp_factor = kind.vSampling;
    if (kind.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = kind.restartRows;
    info.arith_code = kind.arithmetic;
    info.optimize_coding = kind.optimised;
    jpeg_start_compress(&info, TRUE);
    for (const auto &marker : markers)
        jpeg_write_marker(&info, marker.first, reinterpret_cast<const JOCTET *>(marker.second.constData()),
                          unsigned(marker.second.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

DecodedJpeg decodeJpeg(const QByteArray &bytes)
{
    DecodedJpeg result;
    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = quiet;
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodedJpeg();
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 (unsigned long)bytes.size());
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(&info, JPEG_APP0 + i, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    result.size = QSize(int(info.image_width), int(info.image_height));
    result.progressive = info.progressive_mode;
    result.restartInterval = info.restart_interval;
    result.densityUnit = info.density_unit;
    result.xDensity = info.X_density;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        result.markers << qMakePair(int(m->marker),
                                    QByteArray(reinterpret_cast<const char *>(m->data), int(m->data_length)));
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        std::vector<short> all;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY line = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                               arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < component.width_in_blocks; ++col)
                all.insert(all.end(), line[0][col], line[0][col] + DCTSIZE2);
        }
        result.blocksPerRow << int(component.width_in_blocks);
        result.blockWidth << DCTSIZE * info.max_h_samp_factor / component.h_samp_factor;
        result.blockHeight << DCTSIZE * info.max_v_samp_factor / component.v_samp_factor;
        result.blocks << all;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodedJpeg();
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    result.pixels = QImage(result.size, QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result.pixels.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result.ok = true;
    return result;
}

QPair<int, int> changedBlockOutside(const DecodedJpeg &a, const DecodedJpeg &b, const QList<QRect> &areas)
{
    if (a.blocks.size() != b.blocks.size())
        return {0, 0};
    for (int c = 0; c < a.blocks.size(); ++c) {
        if (a.blocks.at(c).size() != b.blocks.at(c).size())
            return {c, 0};
        const int perRow = a.blocksPerRow.at(c);
        for (size_t i = 0; i < a.blocks.at(c).size() / DCTSIZE2; ++i) {
            const QRect box(int(i % perRow) * a.blockWidth.at(c), int(i / perRow) * a.blockHeight.at(c),
                            a.blockWidth.at(c), a.blockHeight.at(c));
            bool touched = false;
            for (const QRect &area : areas)
                touched = touched || area.intersects(box);
            if (!touched && std::memcmp(a.blocks.at(c).data() + i * DCTSIZE2,
                                        b.blocks.at(c).data() + i * DCTSIZE2, DCTSIZE2 * sizeof(short)) != 0)
                return {c, int(i)};
        }
    }
    return {-1, -1};
}

double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    const QRect inside = area & a.rect();
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return inside.isEmpty() ? 0.0 : sum / (3.0 * inside.width() * inside.height());
}

} // namespace testjpegs
