/*
 * Encodes test JPEGs with libjpeg in many variants, decodes them to raw coefficients as well as
 * pixels, and compares two decodings to show which blocks changed and by how much the pixels
 * differ. The rest assembles by hand what phones add to a JPEG: a multi-picture index, XMP for
 * motion photos and gain maps, binary gain map metadata and a video-like tail. multiPictureJpeg
 * and indexedPictures are counterparts, one writing the index and the other turning it back into
 * file positions, so a change to the layout concerns both.
 */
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

// The manager must stay the first member: libjpeg knows only its address, and onError casts that
// address back to the whole struct.
struct Errors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp last armed in
// encodeJpeg or decodeJpeg.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors *>(info->err)->jump, 1);
}

// Keeps libjpeg's warnings out of the test output.
void quiet(j_common_ptr) {}

} // namespace

QImage photoLikeImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Ranges over about -40 to 40 and differs from block to block, which gives the blocks
            // detail beyond a flat colour.
            const int texture = int(40 * std::sin(x * 0.7) * std::cos(y * 0.45));
            // Red grows to the right and blue downwards. The bounds are needed at the edges: at x
            // = 0 a texture of -30 would make red negative.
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
    // RGB32 lies in memory as blue, green, red and a filler byte on little-endian machines, which
    // is what JCS_EXT_BGRX with 4 components describes.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    jpeg_create_compress(&info);
    // Any libjpeg error from here on lands in this branch and gives an empty array.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on the input colour space and overwrite the other settings, so this
    // comes after the former and before every adjustment.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kind.quality, TRUE);
    if (kind.grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (kind.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    // Set after the colour space because jpeg_set_colorspace resets the factors. Only the first
    // component changes; in YCbCr the chroma stays at 1x1, so 2x2 here means chroma at half size
    // both ways.
    info.comp_info[0].h_samp_factor = kind.hSampling;
    info.comp_info[0].v_samp_factor = kind.vSampling;
    // The scan script depends on the components, so the colour space must be settled by now.
    if (kind.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = kind.restartRows;
    info.arith_code = kind.arithmetic;
    info.optimize_coding = kind.optimised;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    for (const auto &marker : markers)
        jpeg_write_marker(&info, marker.first, reinterpret_cast<const JOCTET *>(marker.second.constData()),
                          unsigned(marker.second.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // A deep copy, so the buffer that jpeg_mem_dest allocated with malloc can be freed next.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

// Decodes twice, first to the quantised coefficients and then to pixels, because one decompression
// object delivers either but not both in a pass. An error in either pass discards everything, and
// ok is set only once both are through.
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
    // Markers are dropped unless they are asked for before the header is read.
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
            // Fetches one row of blocks at a time; FALSE asks for read access only.
            JBLOCKARRAY line = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                               arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < component.width_in_blocks; ++col)
                all.insert(all.end(), line[0][col], line[0][col] + DCTSIZE2);
        }
        result.blocksPerRow << int(component.width_in_blocks);
        // The image pixels that one block spans: with luma at 2 and chroma at 1, a luma block
        // covers 8 pixels and a chroma block 16.
        result.blockWidth << DCTSIZE * info.max_h_samp_factor / component.h_samp_factor;
        result.blockHeight << DCTSIZE * info.max_v_samp_factor / component.v_samp_factor;
        result.blocks << all;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    // Creating the object again clears it but keeps its err pointer, so the same error manager
    // goes on serving. The jump is armed anew for this pass.
    jpeg_create_decompress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodedJpeg();
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    // Plain replication keeps each chroma sample to its own pixels, so a changed block does not
    // bleed into its neighbours.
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

// Returns the component and index of the first block that differs and touches none of the areas,
// or {-1, -1} when there is none. A different number of components gives {0, 0} and a different
// number of blocks {c, 0}, so index 0 can also mean that the layouts do not match.
QPair<int, int> changedBlockOutside(const DecodedJpeg &a, const DecodedJpeg &b, const QList<QRect> &areas)
{
    if (a.blocks.size() != b.blocks.size())
        return {0, 0};
    for (int c = 0; c < a.blocks.size(); ++c) {
        if (a.blocks.at(c).size() != b.blocks.at(c).size())
            return {c, 0};
        const int perRow = a.blocksPerRow.at(c);
        for (size_t i = 0; i < a.blocks.at(c).size() / DCTSIZE2; ++i) {
            // The block's box in image pixels: block 13 with 10 per row and 16x16 pixels sits in
            // column 3 of row 1, at x 48 and y 16. A block that an area merely grazes counts as
            // touched, since its coefficients may change as a whole.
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

// The mean absolute difference per channel, from 0 to 255: pixels that differ by 30 in red alone
// give 10. The area is clipped to the first image, and an empty remainder gives 0.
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

namespace {

void putU16(QByteArray &bytes, quint32 value, bool big)
{
    if (big)
        bytes.append(char(value >> 8)).append(char(value));
    else
        bytes.append(char(value)).append(char(value >> 8));
}

void putU32(QByteArray &bytes, quint32 value, bool big)
{
    // The halves swap as well as the bytes within them: 0x12345678 becomes 12 34 56 78 in
    // big-endian order and 78 56 34 12 in little-endian.
    putU16(bytes, big ? value >> 16 : value & 0xFFFF, big);
    putU16(bytes, big ? value & 0xFFFF : value >> 16, big);
}

quint32 getU16(const QByteArray &bytes, qsizetype at, bool big)
{
    // The cast through quint8 stops bytes from 0x80 up from being extended as negative numbers.
    const auto b = [&](qsizetype i) { return quint32(quint8(bytes.at(at + i))); };
    return big ? b(0) << 8 | b(1) : b(1) << 8 | b(0);
}

quint32 getU32(const QByteArray &bytes, qsizetype at, bool big)
{
    return big ? getU16(bytes, at, big) << 16 | getU16(bytes, at + 2, big)
               : getU16(bytes, at + 2, big) << 16 | getU16(bytes, at, big);
}

// The TIFF structure of an index (version, number of pictures, entries)
// with the given sizes and offsets.
QByteArray indexTiff(quint32 primarySize, quint32 secondSize, quint32 secondOffset, bool big)
{
    // The result is 82 bytes long whatever the numbers are: an 8-byte header, a directory of 42
    // bytes and two records of 16. multiPictureJpeg relies on that constant length.
    QByteArray tiff = big ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    // The directory follows the header directly, so its offset is 8.
    putU32(tiff, 8, big);
    putU16(tiff, 3, big);
    putU16(tiff, 0xB000, big); // version
    putU16(tiff, 7, big);
    // Four bytes fit in the entry's value field, so the version is stored in place and not through
    // an offset.
    putU32(tiff, 4, big);
    tiff.append("0100", 4);
    putU16(tiff, 0xB001, big); // number of pictures
    putU16(tiff, 4, big);
    putU32(tiff, 1, big);
    putU32(tiff, 2, big);
    putU16(tiff, 0xB002, big); // entries
    putU16(tiff, 7, big);
    putU32(tiff, 32, big);
    // The 32 bytes of records do not fit in the entry, so it holds their offset: header, entry
    // count, three entries of 12 bytes and the link to the next directory make 50.
    putU32(tiff, 8 + 2 + 3 * 12 + 4, big);
    putU32(tiff, 0, big); // no further directory
    putU32(tiff, 0x20030000, big);
    putU32(tiff, primarySize, big);
    // The first picture's offset stays 0, which indexedPictures reads as the start of the file.
    putU32(tiff, 0, big);
    putU32(tiff, 0, big);
    putU32(tiff, 0x00000000, big);
    putU32(tiff, secondSize, big);
    putU32(tiff, secondOffset, big);
    putU32(tiff, 0, big);
    return tiff;
}

} // namespace

QByteArray multiPictureJpeg(const QByteArray &primary, const QByteArray &second, const QByteArray &trailer,
                            bool bigEndian)
{
    // Starts after the two-byte start marker and passes the leading APP0 and APP1 segments, so the
    // index goes in behind JFIF and EXIF.
    qsizetype at = 2;
    while (at + 4 <= primary.size() && quint8(primary.at(at)) == 0xFF &&
           (quint8(primary.at(at + 1)) == 0xE0 || quint8(primary.at(at + 1)) == 0xE1))
        at += 2 + (qsizetype(quint8(primary.at(at + 2))) << 8 | quint8(primary.at(at + 3)));
    // Measured with zeros first, because the sizes to be stored depend on the length of the
    // segment that stores them.
    const QByteArray placeholder = indexTiff(0, 0, 0, bigEndian);
    const qsizetype segmentSize = 2 + 2 + 4 + placeholder.size();
    const quint32 primarySize = quint32(primary.size() + segmentSize);
    const quint32 tiffStart = quint32(at + 8);
    // The second picture's offset counts from the TIFF header, not from the file's start. With a
    // primary of 1000 bytes and the insertion at 20, the segment adds 90, the header sits at 28
    // and the offset is 1090 - 28 = 1062.
    const QByteArray tiff =
        indexTiff(primarySize, quint32(second.size()), primarySize - tiffStart, bigEndian);
    QByteArray segment("\xFF\xE2", 2);
    // The length field leaves out the two marker bytes but counts itself: 88 for a segment of 90.
    segment.append(char((segmentSize - 2) >> 8)).append(char((segmentSize - 2) & 0xFF));
    segment.append("MPF\0", 4).append(tiff);
    return primary.left(at) + segment + primary.mid(at) + second + trailer;
}

QList<IndexedPicture> indexedPictures(const QByteArray &jpeg)
{
    QList<IndexedPicture> pictures;
    qsizetype at = 2;
    // Stops at the start of scan, so an index further back in the file, such as one inside the
    // second picture, is not taken for this one.
    while (at + 4 <= jpeg.size() && quint8(jpeg.at(at)) == 0xFF && quint8(jpeg.at(at + 1)) != 0xDA) {
        const qsizetype length = qsizetype(quint8(jpeg.at(at + 2))) << 8 | quint8(jpeg.at(at + 3));
        if (quint8(jpeg.at(at + 1)) == 0xE2 && jpeg.mid(at + 4, 4) == QByteArray("MPF\0", 4)) {
            const qsizetype tiff = at + 8;
            const bool big = jpeg.mid(tiff, 2) == "MM";
            const qsizetype ifd = tiff + getU32(jpeg, tiff + 4, big);
            const quint32 count = getU16(jpeg, ifd, big);
            for (quint32 i = 0; i < count; ++i) {
                const qsizetype entry = ifd + 2 + 12 * qsizetype(i);
                if (getU16(jpeg, entry, big) != 0xB002)
                    continue;
                const quint32 length = getU32(jpeg, entry + 4, big);
                const qsizetype table = tiff + getU32(jpeg, entry + 8, big);
                // Records are 16 bytes each, with the size at 4 and the offset at 8; a shorter
                // remainder is ignored.
                for (quint32 p = 0; p + 16 <= length; p += 16) {
                    const quint32 offset = getU32(jpeg, table + p + 8, big);
                    // Turns the offset back into a file position: 1062 from a header at 28 is
                    // 1090. An offset of 0 stays 0 and is not shifted by the header.
                    pictures << IndexedPicture{offset ? tiff + offset : 0, getU32(jpeg, table + p + 4, big)};
                }
            }
            return pictures;
        }
        at += 2 + length;
    }
    return pictures;
}

// A single arg call fills both places marked %1, so the older MicroVideoOffset and the newer
// Item:Length agree. The two can only mean the same if the video is the last thing in the file, as
// the offset counts back from its end.
QByteArray motionPhotoXmp(qint64 videoLength)
{
    const QString packet =
        QString::fromUtf8(
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\""
            " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
            " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\""
            " GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\""
            " GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"%1\">"
            "<Container:Directory><rdf:Seq>"
            "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" "
            "Item:Semantic=\"Primary\""
            " Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
            "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" "
            "Item:Semantic=\"MotionPhoto\""
            " Item:Length=\"%1\" Item:Padding=\"0\"/></rdf:li>"
            "</rdf:Seq></Container:Directory>"
            "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
            .arg(videoLength);
    // The XMP signature ends in a zero byte that belongs to it, hence the explicit length of 29.
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet.toUtf8();
}

// Both texts go into the XML unescaped, so callers must pass well-formed attributes and elements.
// The two-argument arg replaces both in one pass, so a %2 inside the attributes would stay as it
// is.
QByteArray gainMapXmp(const QString &attributes, const QString &elements)
{
    const QString packet =
        QStringLiteral("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" "
                       "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" %1>"
                       "%2</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
            .arg(attributes, elements);
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet.toUtf8();
}

// Numbers are stored big-endian as fractions of 64: 1.5 becomes 96/64. With a common denominator
// the 64 is written once ahead of the seven numerators, 65 bytes in all; otherwise it follows each
// numerator, 89 bytes in all.
QByteArray isoGainMapMetadata(double minimum, double maximum, double gamma, bool commonDenominator)
{
    QByteArray bytes("urn:iso:std:iso:ts:21496:-1\0", 28);
    // Negative values wrap to two's complement: -1.0 is -64, written as FF FF FF C0.
    const auto u32 = [&](qint64 value) { putU32(bytes, quint32(value), true); };
    u32(0); // minimum and writer versions
    // Tells the reader which of the two layouts follows, so it must agree with the branches below.
    bytes.append(char(commonDenominator ? 0x08 : 0x00));
    const int denominator = 64;
    const auto fraction = [&](double value) {
        u32(qint64(std::lround(value * denominator)));
        if (!commonDenominator)
            u32(denominator);
    };
    if (commonDenominator)
        u32(denominator);
    fraction(0.0); // base headroom
    fraction(2.0); // alternate headroom
    fraction(minimum);
    fraction(maximum);
    fraction(gamma);
    fraction(1.0 / 64);
    fraction(1.0 / 64);
    return bytes;
}

QByteArray videoLikeBytes(int size)
{
    // The literal is split after \x18 because the hex escape would otherwise take in the f of
    // ftyp. 0x18 is 24, the size of this box and the length given, which the zero bytes make
    // necessary.
    QByteArray bytes("\0\0\0\x18"
                     "ftypmp42\0\0\0\0mp42isom",
                     24);
    // Includes 0xFF bytes and what looks like markers, as a video does.
    for (int i = 0; bytes.size() < size; ++i)
        bytes.append(char((i * 131 + (i >> 7) * 17) & 0xFF));
    // Cuts the header itself short when size is below 24.
    bytes.resize(size);
    return bytes;
}

} // namespace testjpegs
