/*
 * Checks that decodeJpeg gives the same image as the toolkit's own reader, and returns a null
 * image for input it leaves to that reader. Fixtures are drawn by content and written by encode
 * through libjpeg, so that sampling, scans, density and profile can be chosen; toolkitDecode
 * supplies the reference. CountingFrames stands in as the source of pixel memory and shows that
 * each frame handed out is given back once, also after a failed decode. The last test runs the
 * same comparison through loadUprightImage for the eight EXIF orientations.
 */
#include "photo/jpeg/JpegDecoding.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QTest>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// How a fixture is encoded: what cameras and editors write, and what they
// write less often.
struct Encoding
{
    int hSampling = 2; // luma sampling factors; chroma is 1 x 1
    int vSampling = 2;
    bool progressive = false;
    J_COLOR_SPACE space = JCS_YCbCr;
    // As in the JFIF header: 0 makes the density a mere aspect ratio, 1 means dots per inch and 2
    // dots per centimetre.
    int densityUnit = 0;
    int density = 1;
    // MCU rows between restart markers; 0 writes none.
    int restartRows = 0;
    QByteArray icc;
};

struct ErrorJump
{
    // Must stay the first member: libjpeg hands back a pointer to the manager, and jumpOut casts
    // it to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the test program. The library doesn't
// expect this function to return, so it jumps back into encode.
[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump *>(info->err)->jump, 1);
}

// Compresses the image in memory with the chosen settings. An error raised by libjpeg once the
// jump is set gives an empty array.
QByteArray encode(const QImage &rgb32, const Encoding &e)
{
    const QImage image = rgb32.convertToFormat(QImage::Format_RGB888);
    const bool grey = e.space == JCS_GRAYSCALE;
    const QImage grey8 = image.convertToFormat(QImage::Format_Grayscale8);
    jpeg_compress_struct info;
    ErrorJump errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOut;
    unsigned char *data = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(data);
        return {};
    }
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The order matters: the defaults depend on the input colour space set above, and
    // jpeg_set_colorspace resets the sampling factors, so the fixture's own factors can only be
    // set afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, e.space);
    jpeg_set_quality(&info, 85, TRUE);
    if (!grey) {
        info.comp_info[0].h_samp_factor = e.hSampling;
        info.comp_info[0].v_samp_factor = e.vSampling;
        // Sampling is relative to the largest factor: luma at 2 x 2 with chroma at 1 x 1 gives
        // 4:2:0, while 1 x 1 throughout gives 4:4:4.
        for (int c = 1; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    if (e.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = e.restartRows;
    // Density is stored in the JFIF header, which jpeg_set_colorspace turns off for RGB; turning
    // it on has to come after that call.
    info.write_JFIF_header = TRUE;
    info.density_unit = UINT8(e.densityUnit);
    info.X_density = info.Y_density = UINT16(e.density);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes the profile only between the start of compression and the first scanline.
    if (!e.icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(e.icc.constData()),
                               unsigned(e.icc.size()));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        // libjpeg's row type isn't const although the compressor only reads the row, hence the
        // cast.
        JSAMPROW row = const_cast<JSAMPROW>(grey ? grey8.constScanLine(y) : image.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer came from libjpeg's memory destination, which uses malloc, so the bytes are
    // copied out before it is released with free.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

// Colour edges and fine grain, where upsampling and rounding would show.
QImage content(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 20, 30));
    gradient.setColorAt(1, QColor(10, 90, 240));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(30, 200, 60));
    painter.drawEllipse(QRect(QPoint(3, 2), size / 2));
    // The painter has to let go of the image before single pixels are set on it directly.
    painter.end();
    // Every third row gets a dot in every fifth column, with a start that shifts from row to row:
    // x = 0 in row 0, 1 in row 3, 2 in row 6.
    for (int y = 0; y < size.height(); y += 3)
        for (int x = (y * 7) % 5; x < size.width(); x += 5)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
    return image;
}

QImage toolkitDecode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Keeps the stored orientation, as the frames compared with it aren't turned either.
    reader.setAutoTransform(false);
    return reader.read();
}

// Hands out frames from the heap and counts them back.
struct CountingFrames
{
    int handedOut = 0;
    int givenBack = 0;

    // Static because QImage takes a plain function pointer and a single void pointer. That pointer
    // leads to two entries: the counter to update and the pixel memory to free.
    static void giveBack(void *info)
    {
        auto *frames = static_cast<CountingFrames **>(info);
        ++(*frames)->givenBack;
        std::free(frames[1]);
        delete[] frames;
    }

    FrameAllocator allocator()
    {
        // The frames point back to this object, so it must outlive each image made from them.
        return [this](qsizetype bytes, QImageCleanupFunction *cleanup, void **cleanupInfo) {
            auto *info = new CountingFrames *[2];
            info[0] = this;
            // The memory holds pixels, not a CountingFrames; the cast only lets both pointers
            // share one array, and it is undone when the frame is returned.
            info[1] = static_cast<CountingFrames *>(std::malloc(size_t(bytes)));
            ++handedOut;
            *cleanup = giveBack;
            *cleanupInfo = info;
            return reinterpret_cast<uchar *>(info[1]);
        };
    }
};

} // namespace

class JpegDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void samePixelsAsTheToolkitsReader_data();
    void samePixelsAsTheToolkitsReader();
    void othersAreLeftToTheToolkit_data();
    void othersAreLeftToTheToolkit();
    void frameComesFromTheAllocatorAndGoesBack();
    void uprightLoadIsTheToolkitsOne_data();
    void uprightLoadIsTheToolkitsOne();
};

void JpegDecodingTest::samePixelsAsTheToolkitsReader_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("hSampling");
    QTest::addColumn<int>("vSampling");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("rgb");
    QTest::addColumn<int>("densityUnit");
    QTest::addColumn<int>("restartRows");
    QTest::addColumn<bool>("icc");
    // Sizes that are no multiple of the MCU: the edges are upsampled apart.
    QTest::newRow("4:2:0") << QSize(61, 35) << 2 << 2 << false << false << 0 << 0 << false;
    QTest::newRow("4:2:2") << QSize(50, 33) << 2 << 1 << false << false << 0 << 0 << false;
    QTest::newRow("4:4:4") << QSize(47, 29) << 1 << 1 << false << false << 0 << 0 << false;
    QTest::newRow("4:4:0") << QSize(40, 31) << 1 << 2 << false << false << 0 << 0 << false;
    QTest::newRow("progressive") << QSize(77, 51) << 2 << 2 << true << false << 0 << 0 << false;
    QTest::newRow("restart markers") << QSize(64, 70) << 2 << 2 << false << false << 0 << 1 << false;
    QTest::newRow("RGB components") << QSize(33, 20) << 1 << 1 << false << true << 0 << 0 << false;
    QTest::newRow("dots per inch") << QSize(32, 16) << 2 << 2 << false << false << 1 << 0 << false;
    QTest::newRow("dots per centimetre") << QSize(32, 16) << 2 << 2 << false << false << 2 << 0 << false;
    QTest::newRow("ICC profile") << QSize(30, 30) << 2 << 2 << false << false << 0 << 0 << true;
    QTest::newRow("progressive with ICC profile")
        << QSize(30, 30) << 2 << 2 << true << false << 1 << 0 << true;
}

void JpegDecodingTest::samePixelsAsTheToolkitsReader()
{
    QFETCH(QSize, size);
    QFETCH(int, hSampling);
    QFETCH(int, vSampling);
    QFETCH(bool, progressive);
    QFETCH(bool, rgb);
    QFETCH(int, densityUnit);
    QFETCH(int, restartRows);
    QFETCH(bool, icc);
    Encoding e;
    e.hSampling = hSampling;
    e.vSampling = vSampling;
    e.progressive = progressive;
    e.space = rgb ? JCS_RGB : JCS_YCbCr;
    e.densityUnit = densityUnit;
    // 118 dots per centimetre is about 300 per inch (118 x 2.54 = 299.7), so both units describe
    // nearly the same resolution, and mixing them up would show.
    e.density = densityUnit == 2 ? 118 : 300;
    e.restartRows = restartRows;
    if (icc)
        e.icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray bytes = encode(content(size), e);
    QVERIFY(!bytes.isEmpty());

    const QImage expected = toolkitDecode(bytes);
    QCOMPARE(expected.format(), QImage::Format_RGB32);
    const QImage decoded = decodeJpeg(bytes);
    QCOMPARE(decoded.format(), QImage::Format_RGB32);
    QCOMPARE(decoded.size(), expected.size());
    QCOMPARE(decoded, expected);
    // Comparing two QImages doesn't cover their resolution, so it is checked separately.
    QCOMPARE(decoded.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(decoded.dotsPerMeterY(), expected.dotsPerMeterY());
    QCOMPARE(decoded.colorSpace(), expected.colorSpace());
    // Two missing colour spaces would also be equal; this ties a valid one to the rows that embed
    // a profile.
    QCOMPARE(decoded.colorSpace().isValid(), icc);
}

void JpegDecodingTest::othersAreLeftToTheToolkit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    Encoding grey;
    grey.space = JCS_GRAYSCALE;
    QTest::newRow("grey") << encode(content(QSize(20, 20)), grey);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        content(QSize(20, 20)).save(&buffer, "PNG");
    }
    QTest::newRow("PNG") << png;
    const QByteArray whole = encode(content(QSize(40, 40)), Encoding());
    // The start marker and JFIF segment take 20 bytes, so 40 falls inside the first quantisation
    // table, before the frame header that gives the size.
    QTest::newRow("cut in its header") << whole.left(40);
    QTest::newRow("not an image") << QByteArray("\xFF\xD8 nothing here", 15);
}

void JpegDecodingTest::othersAreLeftToTheToolkit()
{
    QFETCH(QByteArray, bytes);
    CountingFrames frames;
    // A null image is how decodeJpeg declines, and it must do so with and without an allocator.
    QVERIFY(decodeJpeg(bytes).isNull());
    QVERIFY(decodeJpeg(bytes, frames.allocator()).isNull());
    // A frame handed out for a decode that failed went back at once.
    QCOMPARE(frames.givenBack, frames.handedOut);
}

void JpegDecodingTest::frameComesFromTheAllocatorAndGoesBack()
{
    const QByteArray bytes = encode(content(QSize(48, 32)), Encoding());
    CountingFrames frames;
    {
        QImage decoded = decodeJpeg(bytes, frames.allocator());
        QCOMPARE(frames.handedOut, 1);
        QCOMPARE(decoded, toolkitDecode(bytes));
        // A copy shares the frame; painting on the last one works in it.
        QImage copy = decoded;
        // The frame belongs to the shared image data, not to the first QImage, so dropping that
        // one must not give it back.
        decoded = QImage();
        QCOMPARE(frames.givenBack, 0);
        copy.fill(Qt::red);
        QCOMPARE(copy.pixel(5, 5), qRgb(255, 0, 0));
    }
    // Leaving the scope destroyed the last copy, and the frame must have come back exactly once.
    QCOMPARE(frames.givenBack, 1);
}

void JpegDecodingTest::uprightLoadIsTheToolkitsOne_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void JpegDecodingTest::uprightLoadIsTheToolkitsOne()
{
    QFETCH(int, orientation);
    QByteArray bytes = encode(content(QSize(45, 27)), Encoding());
    // A minimal big-endian EXIF block with one entry: the orientation.
    QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32);
    // The orientation is a 16-bit big-endian value at offsets 24 and 25: after 6 bytes of
    // identifier, 8 of TIFF header, 2 of entry count, and 8 of tag, type and count. Values up to 8
    // fit in the low byte.
    exif[25] = char(orientation);
    QByteArray segment("\xFF\xE1", 2);
    // A segment's length counts its own two bytes but not the marker: 32 + 2 = 34, written high
    // byte first as 0 and 34.
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF)).append(exif);
    // Offset 2 is right behind the start-of-image marker.
    bytes.insert(2, segment);

    PhotoFile file;
    // The file is filled in by hand, so the loader works from these bytes and an empty path.
    file.opened = file.supported = true;
    file.bytes = bytes;
    CountingFrames frames;
    const QImage expected = loadUprightImage(file, QString());
    // Orientations 5 to 8 include a quarter turn, which swaps width and height.
    QCOMPARE(expected.size(), orientation >= 5 ? QSize(27, 45) : QSize(45, 27));
    QCOMPARE(loadUprightImage(file, QString(), frames.allocator()), expected);
    QCOMPARE(frames.handedOut, 1);
    // The loaded image was a temporary of the comparison above, so by now its frame must be back,
    // whether or not the picture had to be turned.
    QCOMPARE(frames.givenBack, 1);
}

QTEST_MAIN(JpegDecodingTest)
#include "JpegDecodingTest.moc"
