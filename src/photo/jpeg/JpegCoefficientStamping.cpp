#include "photo/jpeg/JpegCoefficientStamping.h"

#include "photo/jpeg/JpegEntropySplicing.h"
#include "photo/jpeg/JpegErrors.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <jpeglib.h>
// The entropy coder's interface, to hand blocks to the codec and take them
// from it without coding them.
#include <jpegint.h>

namespace {

// One error manager serves every libjpeg object of a stamping: each step
// arms its jump on entry, and no step calls another.
struct Decompress
{
    jpeg_decompress_struct info;
    bool created = false;
    explicit Decompress(JpegErrors &errors)
    {
        info.err = &errors.manager;
        if (setjmp(errors.jump))
            return;
        jpeg_create_decompress(&info);
        created = true;
    }
    ~Decompress()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    Decompress(const Decompress &) = delete;
    Decompress &operator=(const Decompress &) = delete;
};

struct Compress
{
    jpeg_compress_struct info;
    bool created = false;
    explicit Compress(JpegErrors &errors)
    {
        info.err = &errors.manager;
        if (setjmp(errors.jump))
            return;
        jpeg_create_compress(&info);
        created = true;
    }
    ~Compress()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
    Compress(const Compress &) = delete;
    Compress &operator=(const Compress &) = delete;
};

// A destination that grows a QByteArray, which outlives any error: the
// buffer libjpeg's own memory destination grows is left dangling by one.
struct ByteSink
{
    jpeg_destination_mgr manager;
    QByteArray *bytes = nullptr;
    qsizetype initialSize = 0;
};

void startSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<ByteSink *>(info->dest);
    sink->bytes->resize(std::max<qsizetype>(sink->initialSize, 16 * 1024));
    sink->manager.next_output_byte = reinterpret_cast<JOCTET *>(sink->bytes->data());
    sink->manager.free_in_buffer = size_t(sink->bytes->size());
}

boolean growSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<ByteSink *>(info->dest);
    const qsizetype used = sink->bytes->size();
    sink->bytes->resize(used * 2);
    sink->manager.next_output_byte = reinterpret_cast<JOCTET *>(sink->bytes->data()) + used;
    sink->manager.free_in_buffer = size_t(sink->bytes->size() - used);
    return TRUE;
}

void endSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<ByteSink *>(info->dest);
    sink->bytes->resize(sink->bytes->size() - qsizetype(sink->manager.free_in_buffer));
}

void attachSink(jpeg_compress_struct *info, ByteSink &sink, QByteArray &bytes, qsizetype initialSize)
{
    sink.bytes = &bytes;
    sink.initialSize = initialSize;
    sink.manager.init_destination = startSink;
    sink.manager.empty_output_buffer = growSink;
    sink.manager.term_destination = endSink;
    info->dest = &sink.manager;
}

constexpr J_COLOR_SPACE pixelSpace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// The blocks of component c an MCU-aligned rectangle of the frame starts at.
QPoint firstBlock(const jpeg_decompress_struct *source, int c, QPoint at)
{
    const jpeg_component_info &component = source->comp_info[c];
    return QPoint(at.x() * component.h_samp_factor / (DCTSIZE * source->max_h_samp_factor),
                  at.y() * component.v_samp_factor / (DCTSIZE * source->max_v_samp_factor));
}

// Rows and columns of blocks component c keeps for a frame, whole MCUs
// included, as libjpeg sizes its coefficient arrays.
QSize blockExtent(const jpeg_component_info &component)
{
    return QSize(roundUp(int(component.width_in_blocks), component.h_samp_factor),
                 roundUp(int(component.height_in_blocks), component.v_samp_factor));
}

bool isUsualKind(const jpeg_decompress_struct *source, QString *reason)
{
    if (source->arith_code) {
        *reason = QStringLiteral("codificación aritmética");
        return false;
    }
    if (source->data_precision != 8) {
        *reason = QStringLiteral("precisión de %1 bits").arg(source->data_precision);
        return false;
    }
    const bool grey = source->num_components == 1 && source->jpeg_color_space == JCS_GRAYSCALE;
    const bool colour = source->num_components == 3 && source->jpeg_color_space == JCS_YCbCr;
    if (!grey && !colour) {
        *reason = QStringLiteral("espacio de color no YCbCr");
        return false;
    }
    const jpeg_component_info *components = source->comp_info;
    // 4:2:0, 4:2:2, 4:4:0, 4:4:4 and 4:1:1 (and its 4:1:0).
    const bool lumaUsual = components[0].h_samp_factor <= 4 && components[0].h_samp_factor != 3 &&
                           components[0].v_samp_factor <= 2;
    bool chromaUsual = true;
    for (int c = 1; c < source->num_components; ++c)
        chromaUsual = chromaUsual && components[c].h_samp_factor == 1 && components[c].v_samp_factor == 1;
    if (!lumaUsual || !chromaUsual) {
        *reason = QStringLiteral("submuestreo de croma inusual");
        return false;
    }
    // Blocks coded anew need a divisor for each coefficient: a missing table
    // or a zero in one (which decoders take) would divide by zero.
    for (int c = 0; c < source->num_components; ++c) {
        const int number = components[c].quant_tbl_no;
        const JQUANT_TBL *table =
            number >= 0 && number < NUM_QUANT_TBLS ? source->quant_tbl_ptrs[number] : nullptr;
        if (!table || std::find(std::begin(table->quantval), std::end(table->quantval), 0) !=
                          std::end(table->quantval)) {
            *reason = QStringLiteral("tabla de cuantificación inválida");
            return false;
        }
    }
    return true;
}

JpegBlockGrid gridOf(const jpeg_decompress_struct *source)
{
    JpegBlockGrid grid;
    grid.imageSize = QSize(int(source->image_width), int(source->image_height));
    grid.mcuSize = QSize(DCTSIZE * source->max_h_samp_factor, DCTSIZE * source->max_v_samp_factor);
    grid.components = source->num_components;
    grid.progressive = source->progressive_mode;
    return grid;
}

// Reads the header of jpeg, keeping its APPn and COM markers when asked.
CoefficientStampStatus openSource(JpegErrors &errors, jpeg_decompress_struct *source, const QByteArray &jpeg,
                                  bool keepMarkers, QString *reason)
{
    if (setjmp(errors.jump)) {
        *reason = jpegErrorMessage(errors);
        return CoefficientStampStatus::Failed;
    }
    jpeg_mem_src(source, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 (unsigned long)jpeg.size());
    if (keepMarkers) {
        jpeg_save_markers(source, JPEG_COM, 0xFFFF);
        for (int i = 0; i < 16; ++i)
            jpeg_save_markers(source, JPEG_APP0 + i, 0xFFFF);
    }
    jpeg_read_header(source, TRUE);
    if (!isUsualKind(source, reason))
        return CoefficientStampStatus::NotPossible;
    return CoefficientStampStatus::Stamped;
}

// Every block of the source whose header openSource read.
CoefficientStampStatus readAllBlocks(JpegErrors &errors, jpeg_decompress_struct *source,
                                     jvirt_barray_ptr **coefficients, QString *reason)
{
    if (setjmp(errors.jump)) {
        *reason = jpegErrorMessage(errors);
        return CoefficientStampStatus::Failed;
    }
    *coefficients = jpeg_read_coefficients(source);
    // Damaged data decodes to made-up blocks: the full decode decides what
    // to do with such a file.
    if (source->err->num_warnings > 0) {
        *reason = QStringLiteral("datos JPEG dañados");
        return CoefficientStampStatus::NotPossible;
    }
    return CoefficientStampStatus::Stamped;
}

// Where the areas' blocks are read from and put back: the whole image's
// coefficient arrays, or the MCUs a walk of the data decoded.
class BlockStore
{
public:
    virtual ~BlockStore() = default;
    // Block (row, column) of component c, nullptr when it is not at hand.
    virtual JCOEF *block(int c, int row, int column, bool writable) = 0;
};

class ArrayBlocks : public BlockStore
{
public:
    ArrayBlocks(jpeg_decompress_struct *source, jvirt_barray_ptr *arrays) : source(source), arrays(arrays) {}
    JCOEF *block(int c, int row, int column, bool writable) override
    {
        JBLOCKARRAY rows = (*source->mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(source), arrays[c], JDIMENSION(row), 1, writable ? TRUE : FALSE);
        return rows[0][column];
    }

private:
    jpeg_decompress_struct *source;
    jvirt_barray_ptr *arrays;
};

class ScanBlocks : public BlockStore
{
public:
    explicit ScanBlocks(EntropyScan &scan) : scan(scan) {}
    JCOEF *block(int c, int row, int column, bool) override { return scan.block(c, row, column); }

private:
    EntropyScan &scan;
};

// Position k of the zig-zag order in a block stored in natural order.
constexpr int zigzag[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

void appendSegment(QByteArray &bytes, int marker, const QByteArray &payload)
{
    bytes.append(char(0xFF)).append(char(marker));
    bytes.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    bytes.append(payload);
}

// The header of a baseline JPEG of size with the source's components,
// sampling and quantisation tables, and no coded data: decoding it with
// feedBlocks in place of its entropy decoder turns blocks into pixels
// without coding them first.
QByteArray frameHeader(const jpeg_decompress_struct *source, QSize size)
{
    QByteArray bytes("\xff\xd8", 2);
    bool written[NUM_QUANT_TBLS] = {};
    for (int c = 0; c < source->num_components; ++c) {
        const int number = source->comp_info[c].quant_tbl_no;
        if (written[number])
            continue;
        written[number] = true;
        const JQUANT_TBL *table = source->quant_tbl_ptrs[number];
        const bool wide = std::any_of(std::begin(table->quantval), std::end(table->quantval),
                                      [](UINT16 value) { return value > 255; });
        QByteArray payload(1, char((wide ? 0x10 : 0) | number));
        for (int k = 0; k < DCTSIZE2; ++k) {
            const UINT16 value = table->quantval[zigzag[k]];
            if (wide)
                payload.append(char(value >> 8));
            payload.append(char(value & 0xFF));
        }
        appendSegment(bytes, 0xDB, payload);
    }
    QByteArray frame;
    frame.append(char(8)).append(char(size.height() >> 8)).append(char(size.height() & 0xFF));
    frame.append(char(size.width() >> 8)).append(char(size.width() & 0xFF));
    frame.append(char(source->num_components));
    QByteArray scan(1, char(source->num_components));
    for (int c = 0; c < source->num_components; ++c) {
        const jpeg_component_info &component = source->comp_info[c];
        frame.append(char(c + 1))
            .append(char(component.h_samp_factor << 4 | component.v_samp_factor))
            .append(char(component.quant_tbl_no));
        scan.append(char(c + 1)).append(char(0));
    }
    scan.append(char(0)).append(char(DCTSIZE2 - 1)).append(char(0));
    appendSegment(bytes, 0xC0, frame);
    appendSegment(bytes, 0xDA, scan);
    bytes.append("\xff\xd9", 2);
    return bytes;
}

// Hands a decoder the store's blocks of an MCU-aligned area, MCU after MCU,
// where it would decode them from its data; blocks past the frame's last
// column are zero and rows past its last repeat it, as they never show.
struct BlockFeed
{
    BlockStore *store = nullptr;
    QPoint from[MAX_COMPONENTS];
    QSize whole[MAX_COMPONENTS];
    JDIMENSION mcu = 0;
    bool missing = false;
};

boolean feedBlocks(j_decompress_ptr info, JBLOCKROW *blocks)
{
    auto *feed = static_cast<BlockFeed *>(info->client_data);
    const int mcuRow = int(feed->mcu / info->MCUs_per_row);
    const int mcuColumn = int(feed->mcu % info->MCUs_per_row);
    ++feed->mcu;
    int b = 0;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info *component = info->cur_comp_info[i];
        const int c = component->component_index;
        for (int y = 0; y < component->MCU_height; ++y) {
            const int row =
                std::min(feed->from[c].y() + mcuRow * component->MCU_height + y, feed->whole[c].height() - 1);
            for (int x = 0; x < component->MCU_width; ++x, ++b) {
                const int column = feed->from[c].x() + mcuColumn * component->MCU_width + x;
                const JCOEF *in =
                    column < feed->whole[c].width() ? feed->store->block(c, row, column, false) : nullptr;
                if (in) {
                    std::memcpy(blocks[b], in, sizeof(JBLOCK));
                } else {
                    std::memset(blocks[b], 0, sizeof(JBLOCK));
                    feed->missing = feed->missing || column < feed->whole[c].width();
                }
            }
        }
    }
    return TRUE;
}

// Decodes the source's blocks of area (MCU-aligned at its top left) into
// pixels (RGB32, of the area's size) as the toolkit's decoder does: accurate
// integer IDCT, smooth chroma upsampling.
bool decodeBlocks(JpegErrors &errors, jpeg_decompress_struct *source, BlockStore &store, const QRect &area,
                  jpeg_decompress_struct *info, QImage &pixels)
{
    if (setjmp(errors.jump))
        return false;
    const QByteArray header = frameHeader(source, area.size());
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(header.constData()),
                 (unsigned long)header.size());
    jpeg_read_header(info, TRUE);
    info->out_color_space = pixelSpace;
    info->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(info);
    if (int(info->output_width) != pixels.width() || int(info->output_height) != pixels.height() ||
        info->comps_in_scan != source->num_components)
        return false;
    BlockFeed feed;
    feed.store = &store;
    for (int c = 0; c < source->num_components; ++c) {
        feed.from[c] = firstBlock(source, c, area.topLeft());
        feed.whole[c] = blockExtent(source->comp_info[c]);
    }
    info->client_data = &feed;
    info->entropy->decode_mcu = feedBlocks;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels.scanLine(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return !feed.missing;
}

// Takes the blocks an encoder makes of an area, MCU after MCU, into the
// store where it would code them; those past the frame's whole MCUs are left.
struct BlockCapture
{
    BlockStore *store = nullptr;
    QPoint at[MAX_COMPONENTS];
    QSize limit[MAX_COMPONENTS];
    JDIMENSION mcu = 0;
    bool missing = false;
};

boolean captureBlocks(j_compress_ptr info, JBLOCKROW *blocks)
{
    auto *capture = static_cast<BlockCapture *>(info->client_data);
    const int mcuRow = int(capture->mcu / info->MCUs_per_row);
    const int mcuColumn = int(capture->mcu % info->MCUs_per_row);
    ++capture->mcu;
    int b = 0;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info *component = info->cur_comp_info[i];
        const int c = component->component_index;
        for (int y = 0; y < component->MCU_height; ++y) {
            const int row = mcuRow * component->MCU_height + y;
            for (int x = 0; x < component->MCU_width; ++x, ++b) {
                const int column = mcuColumn * component->MCU_width + x;
                if (row >= capture->limit[c].height() || column >= capture->limit[c].width())
                    continue;
                JCOEF *to =
                    capture->store->block(c, capture->at[c].y() + row, capture->at[c].x() + column, true);
                if (to)
                    std::memcpy(to, blocks[b], sizeof(JBLOCK));
                else
                    capture->missing = true;
            }
        }
    }
    return TRUE;
}

// Turns pixels into blocks with the source's colour space, sampling and
// quantisation tables, so that they can stand among the source's, and puts
// them in the source's place for area: the encoder's blocks are taken where
// it would code them.
bool encodeBlocks(JpegErrors &errors, jpeg_decompress_struct *source, const QImage &pixels, BlockStore &store,
                  const QRect &area, jpeg_compress_struct *info, ByteSink &sink, QByteArray &bytes)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_copy_critical_parameters(source, info);
    info->image_width = JDIMENSION(pixels.width());
    info->image_height = JDIMENSION(pixels.height());
    info->in_color_space = pixelSpace;
    info->input_components = 4;
    info->write_JFIF_header = FALSE;
    info->write_Adobe_marker = FALSE;
    info->optimize_coding = FALSE;
    info->dct_method = JDCT_ISLOW;
    attachSink(info, sink, bytes, 0);
    jpeg_start_compress(info, TRUE);
    if (info->comps_in_scan != source->num_components)
        return false;
    BlockCapture capture;
    capture.store = &store;
    for (int c = 0; c < source->num_components; ++c) {
        const jpeg_component_info &component = info->comp_info[c];
        const QSize extent(int(info->MCUs_per_row) * (info->comps_in_scan > 1 ? component.h_samp_factor : 1),
                           int(info->MCU_rows_in_scan) *
                               (info->comps_in_scan > 1 ? component.v_samp_factor : 1));
        capture.at[c] = firstBlock(source, c, area.topLeft());
        const QSize whole = blockExtent(source->comp_info[c]);
        capture.limit[c] = QSize(std::min(extent.width(), whole.width() - capture.at[c].x()),
                                 std::min(extent.height(), whole.height() - capture.at[c].y()));
    }
    info->client_data = &capture;
    info->entropy->encode_mcu = captureBlocks;
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return !capture.missing;
}

bool startsWith(const jpeg_saved_marker_ptr marker, const char *tag, unsigned length)
{
    return marker->data_length >= length && std::memcmp(marker->data, tag, length) == 0;
}

// Every block of the source, of the source's kind, with its markers but
// those libjpeg writes itself and the multi-picture index.
bool writeBlocks(JpegErrors &errors, jpeg_decompress_struct *source, jvirt_barray_ptr *coefficients,
                 jpeg_compress_struct *info, ByteSink &sink, QByteArray &bytes, qsizetype expectedSize)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_copy_critical_parameters(source, info);
    info->restart_interval = source->restart_interval;
    // Tables made for these blocks, the stamps' among them (a second pass
    // over them): the file's own may lack their codes, and the standard
    // ones would make a file that had its own tables grow by a quarter.
    info->optimize_coding = TRUE;
    if (source->progressive_mode)
        jpeg_simple_progression(info);
    attachSink(info, sink, bytes, expectedSize);
    jpeg_write_coefficients(info, coefficients);
    for (jpeg_saved_marker_ptr marker = source->marker_list; marker; marker = marker->next) {
        if (info->write_JFIF_header && marker->marker == JPEG_APP0 && startsWith(marker, "JFIF", 5))
            continue;
        if (info->write_Adobe_marker && marker->marker == JPEG_APP0 + 14 && startsWith(marker, "Adobe", 5))
            continue;
        if (marker->marker == JPEG_APP0 + 2 && startsWith(marker, "MPF", 4))
            continue;
        jpeg_write_marker(info, marker->marker, marker->data, marker->data_length);
    }
    jpeg_finish_compress(info);
    return true;
}

CoefficientStamp failure(CoefficientStampStatus status, const QString &reason)
{
    CoefficientStamp stamp;
    stamp.status = status;
    stamp.reason = reason;
    return stamp;
}

} // namespace

CoefficientStampStatus readJpegBlockGrid(const QByteArray &jpeg, JpegBlockGrid *grid, QString *reason)
{
    JpegErrors errors;
    setUpJpegErrors(errors);
    Decompress source(errors);
    if (!source.created) {
        *reason = jpegErrorMessage(errors);
        return CoefficientStampStatus::Failed;
    }
    const CoefficientStampStatus status = openSource(errors, &source.info, jpeg, false, reason);
    if (status == CoefficientStampStatus::Stamped)
        *grid = gridOf(&source.info);
    return status;
}

QRect growToMcus(const QRect &rect, const JpegBlockGrid &grid)
{
    const QRect clipped = rect & QRect(QPoint(0, 0), grid.imageSize);
    if (clipped.isEmpty() || grid.mcuSize.isEmpty())
        return {};
    const int left = clipped.left() / grid.mcuSize.width() * grid.mcuSize.width();
    const int top = clipped.top() / grid.mcuSize.height() * grid.mcuSize.height();
    const int right = std::min(roundUp(clipped.right() + 1, grid.mcuSize.width()), grid.imageSize.width());
    const int bottom =
        std::min(roundUp(clipped.bottom() + 1, grid.mcuSize.height()), grid.imageSize.height());
    return QRect(left, top, right - left, bottom - top);
}

QList<QRect> mcuAreasFor(const QList<QRect> &rects, const JpegBlockGrid &grid)
{
    QList<QRect> areas;
    for (const QRect &rect : rects) {
        const QRect grown = growToMcus(rect, grid);
        if (!grown.isEmpty())
            areas << grown;
    }
    // Merging can make a rectangle meet one it did not before: repeat until
    // no two meet.
    bool merged = true;
    while (merged) {
        merged = false;
        for (int i = 0; i < areas.size() && !merged; ++i) {
            for (int j = i + 1; j < areas.size() && !merged; ++j) {
                if (areas.at(i).intersects(areas.at(j))) {
                    areas[i] = areas.at(i).united(areas.at(j));
                    areas.removeAt(j);
                    merged = true;
                }
            }
        }
    }
    return areas;
}

CoefficientStamp stampJpegCoefficients(const QByteArray &jpeg, const QList<QRect> &rects,
                                       const StampPainter &paint, CoefficientWriting writing)
{
    JpegErrors errors;
    setUpJpegErrors(errors);
    Decompress source(errors);
    if (!source.created)
        return failure(CoefficientStampStatus::Failed, jpegErrorMessage(errors));
    QString reason;
    const CoefficientStampStatus opened = openSource(errors, &source.info, jpeg, true, &reason);
    if (opened != CoefficientStampStatus::Stamped)
        return failure(opened, reason);

    const JpegBlockGrid grid = gridOf(&source.info);
    const QRect frame(QPoint(0, 0), grid.imageSize);
    const QList<QRect> areas = mcuAreasFor(rects, grid);
    // Splicing needs only the blocks around the areas; whatever it cannot
    // walk cleanly is left to libjpeg, which reads every block.
    EntropyScan scan;
    const bool walked =
        writing == CoefficientWriting::Splice && walkEntropyData(&source.info, jpeg, areas, &scan);
    jvirt_barray_ptr *coefficients = nullptr;
    if (!walked) {
        const CoefficientStampStatus read = readAllBlocks(errors, &source.info, &coefficients, &reason);
        if (read != CoefficientStampStatus::Stamped)
            return failure(read, reason);
    }
    ArrayBlocks arrayBlocks(&source.info, coefficients);
    ScanBlocks scanBlocks(scan);
    BlockStore &store = walked ? static_cast<BlockStore &>(scanBlocks) : arrayBlocks;
    for (const QRect &area : areas) {
        const QRect around = area.adjusted(-grid.mcuSize.width(), -grid.mcuSize.height(),
                                           grid.mcuSize.width(), grid.mcuSize.height()) &
                             frame;
        QImage aroundPixels(around.size(), QImage::Format_RGB32);
        if (aroundPixels.isNull())
            return failure(CoefficientStampStatus::Failed, QStringLiteral("sin memoria"));
        {
            Decompress decoder(errors);
            if (!decoder.created ||
                !decodeBlocks(errors, &source.info, store, around, &decoder.info, aroundPixels))
                return failure(CoefficientStampStatus::Failed, jpegErrorMessage(errors));
        }
        // The area painted in place inside the decoded pixels, not a copy.
        const QPoint offset = area.topLeft() - around.topLeft();
        QImage pixels(aroundPixels.bits() + qsizetype(offset.y()) * aroundPixels.bytesPerLine() +
                          offset.x() * 4,
                      area.width(), area.height(), aroundPixels.bytesPerLine(), QImage::Format_RGB32);
        paint(pixels, area.topLeft());
        if (pixels.size() != area.size())
            return failure(CoefficientStampStatus::Failed, QStringLiteral("zona pintada de otro tamaño"));
        if (pixels.format() != QImage::Format_RGB32)
            pixels = pixels.convertToFormat(QImage::Format_RGB32);
        {
            QByteArray painted;
            Compress encoder(errors);
            ByteSink sink;
            if (!encoder.created ||
                !encodeBlocks(errors, &source.info, pixels, store, area, &encoder.info, sink, painted))
                return failure(CoefficientStampStatus::Failed, jpegErrorMessage(errors));
        }
    }

    CoefficientStamp stamp;
    stamp.replacedAreas = areas;
    if (walked) {
        stamp.bytes = spliceEntropyData(scan);
        if (!stamp.bytes.isEmpty()) {
            stamp.status = CoefficientStampStatus::Stamped;
            stamp.spliced = true;
            return stamp;
        }
        // The file's tables lack a code the new blocks need (tables made for
        // its own blocks only): libjpeg writes every block with its standard
        // ones, the painted blocks put in from the walk.
        const CoefficientStampStatus read = readAllBlocks(errors, &source.info, &coefficients, &reason);
        if (read != CoefficientStampStatus::Stamped)
            return failure(read, reason);
        if (setjmp(errors.jump))
            return failure(CoefficientStampStatus::Failed, jpegErrorMessage(errors));
        ArrayBlocks blocks(&source.info, coefficients);
        for (const QRect &area : areas)
            for (int c = 0; c < source.info.num_components; ++c) {
                const QPoint from = firstBlock(&source.info, c, area.topLeft());
                const QPoint to = firstBlock(&source.info, c, area.bottomRight() + QPoint(1, 1));
                const QSize whole = blockExtent(source.info.comp_info[c]);
                // The area's last MCU may be partial: its blocks reach its end.
                const int h = source.info.comp_info[c].h_samp_factor;
                const int v = source.info.comp_info[c].v_samp_factor;
                const int right = std::min(roundUp(to.x(), h), whole.width());
                const int bottom = std::min(roundUp(to.y(), v), whole.height());
                for (int row = from.y(); row < bottom; ++row)
                    for (int column = from.x(); column < right; ++column) {
                        const JCOEF *painted = scan.block(c, row, column);
                        if (!painted)
                            return failure(CoefficientStampStatus::Failed, QStringLiteral("bloque perdido"));
                        std::memcpy(blocks.block(c, row, column, true), painted, sizeof(JBLOCK));
                    }
            }
    }
    {
        Compress writer(errors);
        ByteSink sink;
        if (!writer.created || !writeBlocks(errors, &source.info, coefficients, &writer.info, sink,
                                            stamp.bytes, jpeg.size() + 65536))
            return failure(CoefficientStampStatus::Failed, jpegErrorMessage(errors));
    }
    stamp.status = CoefficientStampStatus::Stamped;
    return stamp;
}
