/*
 * Stamps boxes onto JPEG files through stampJpegCoefficients, once with Splice and once with
 * Recode, and requires the same result from both. Each data row gives a source, the boxes, the
 * expected status and whether Splice may really splice. Files that can't be spliced must either
 * fall back to recoding or be refused alike in both modes. Where a stamp succeeds, both outputs
 * are decoded and compared by blocks, markers and pixels, with Qt's decoder as a second opinion.
 */
#include "TestJpegs.h"
#include "photo/jpeg/JpegCoefficientStamping.h"

#include <QPainter>
#include <QTest>

#include <cstdio>

#include <jpeglib.h>

namespace {

using testjpegs::decodeJpeg;
using testjpegs::encodeJpeg;
using testjpegs::photoLikeImage;
using Kind = testjpegs::JpegKind;
using Decoded = testjpegs::DecodedJpeg;

// paintCalls counts the runs of the paint callback, to be compared between the modes and with the
// number of replaced areas.
struct Stamped
{
    CoefficientStamp stamp;
    int paintCalls = 0;
};

// The callback gets the pixels of one area and that area's origin in the picture. Moving the
// painter by the negated origin lets boxes be drawn in picture coordinates: with an origin of (16,
// 16), a box at (20, 30) lands at (4, 14). Every box is drawn on each call, and what falls outside
// the area is clipped.
Stamped stampWith(const QByteArray &jpeg, const QList<QRect> &boxes, CoefficientWriting writing)
{
    Stamped result;
    result.stamp = stampJpegCoefficients(
        jpeg, boxes,
        [&](QImage &pixels, const QPoint &origin) {
            ++result.paintCalls;
            QPainter painter(&pixels);
            painter.translate(-origin);
            for (const QRect &box : boxes) {
                // The fill stays one pixel inside the box: QRect(0, 0, 4, 4) becomes the 2 by 2
                // square at (1, 1).
                painter.fillRect(box.adjusted(1, 1, -1, -1), QColor(250, 250, 250));
                painter.setPen(QPen(Qt::red, 2));
                painter.drawLine(box.topLeft(), box.bottomRight());
            }
        },
        writing);
    return result;
}

// The marker segments of jpeg up to its coded data (the end of the scan's
// header), or up to the first segment of code when code is given.
qsizetype headerEnd(const QByteArray &jpeg, int code = 0xDA)
{
    // The walk starts behind the two bytes of the start-of-image marker.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg.at(at)) == 0xFF) {
        const int marker = uchar(jpeg.at(at + 1));
        // The big-endian length counts its own two bytes but not the marker's two. A segment at 20
        // with length 17 therefore ends at 39.
        const qsizetype end = at + 2 + (uchar(jpeg.at(at + 2)) << 8 | uchar(jpeg.at(at + 3)));
        if (marker == code)
            return code == 0xDA ? end : at;
        // Coded data follows the scan header and has no segment lengths to walk by, so the search
        // gives up here.
        if (marker == 0xDA)
            return -1;
        at = end;
    }
    return -1;
}

// jpeg with its Huffman tables left out, as motion JPEG frames are: the
// decoder then takes the standard ones, which libjpeg writes by default.
QByteArray withoutHuffmanTables(QByteArray jpeg)
{
    // A removal shifts the rest of the file, so each round searches again from the start, until
    // headerEnd gives -1.
    for (qsizetype at = headerEnd(jpeg, 0xC4); at > 0; at = headerEnd(jpeg, 0xC4))
        jpeg.remove(at, 2 + (uchar(jpeg.at(at + 2)) << 8 | uchar(jpeg.at(at + 3))));
    return jpeg;
}

// jpeg with bytes put just before its end-of-image marker, inside the scan.
QByteArray withBeforeEnd(QByteArray jpeg, const QByteArray &bytes)
{
    // Relies on jpeg ending with the two-byte end-of-image marker, with nothing after it.
    jpeg.insert(jpeg.size() - 2, bytes);
    return jpeg;
}

// Converting to one format makes grey and colour files comparable alike. A failed load stays a
// null image, which the test checks for.
QImage toolkitDecoded(const QByteArray &jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(CoefficientStampStatus)

class JpegEntropySplicingTest : public QObject
{
    Q_OBJECT

private slots:
    void splicingGivesTheRecodedBlocks_data();
    void splicingGivesTheRecodedBlocks();
};

void JpegEntropySplicingTest::splicingGivesTheRecodedBlocks_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QList<QRect>>("boxes");
    QTest::addColumn<bool>("spliced");
    QTest::addColumn<CoefficientStampStatus>("status");
    const QSize even(128, 96);
    const QSize odd(101, 75);
    const QImage photo = photoLikeImage(even);
    const QImage oddPhoto = photoLikeImage(odd);
    const QByteArray plain = encodeJpeg(photo, Kind{2, 2});
    const auto ok = CoefficientStampStatus::Stamped;
    // These touch all four edges of the 128 by 96 picture: 110 + 18 and 100 + 28 give 128, 85 + 11
    // and 80 + 16 give 96.
    const QList<QRect> corners{QRect(0, 0, 20, 12), QRect(110, 0, 18, 10), QRect(0, 85, 30, 11),
                               QRect(100, 80, 28, 16)};

    QTest::newRow("4:2:0, at the top") << plain << QList<QRect>{QRect(10, 0, 40, 10)} << true << ok;
    QTest::newRow("4:2:2, at the bottom")
        << encodeJpeg(photo, Kind{2, 1}) << QList<QRect>{QRect(30, 80, 50, 16)} << true << ok;
    QTest::newRow("4:4:4, in the corners") << encodeJpeg(photo, Kind{1, 1}) << corners << true << ok;
    QTest::newRow("4:4:0, in the corners") << encodeJpeg(photo, Kind{1, 2}) << corners << true << ok;
    QTest::newRow("grey, in the corners") << encodeJpeg(photo, Kind{1, 1, true}) << corners << true << ok;
    // MCUs of 16 by 16 pixels cover 101 by 75 in 7 columns and 5 rows, the last ones holding only
    // 5 and 11 real pixels.
    QTest::newRow("4:2:0, odd size, last MCU row and column")
        << encodeJpeg(oddPhoto, Kind{2, 2}) << QList<QRect>{QRect(90, 70, 11, 5), QRect(96, 0, 5, 5)} << true
        << ok;
    // The box runs from 70 to 110, nine pixels past the picture's width of 101.
    QTest::newRow("4:2:2, odd size, across the right edge")
        << encodeJpeg(oddPhoto, Kind{2, 1}) << QList<QRect>{QRect(70, 20, 40, 20)} << true << ok;
    // All three boxes lie between y 20 and 29, inside the second MCU row (16 to 31), so untouched
    // MCUs stand between replaced ones.
    QTest::newRow("several areas on one MCU row")
        << plain << QList<QRect>{QRect(0, 20, 10, 10), QRect(40, 22, 10, 6), QRect(90, 20, 20, 8)} << true
        << ok;
    // The first MCU has no predecessor, so its DC values are predicted from zero.
    QTest::newRow("an area at MCU 0") << plain << QList<QRect>{QRect(0, 0, 4, 4)} << true << ok;
    // The added box covers y 30 to 69 and so reaches into four MCU rows, each an interval of its
    // own.
    QTest::newRow("restarts every MCU row, areas across intervals")
        << encodeJpeg(photo, Kind{2, 2, false, false, 1}) << corners + QList<QRect>{QRect(40, 30, 30, 40)}
        << true << ok;
    QTest::newRow("restarts every 2 MCU rows, odd size") << encodeJpeg(oddPhoto, Kind{2, 1, false, false, 2})
                                                         << QList<QRect>{QRect(60, 10, 41, 30)} << true << ok;
    QTest::newRow("no Huffman tables, standard ones")
        << withoutHuffmanTables(plain) << QList<QRect>{QRect(20, 30, 30, 20)} << true << ok;
    // Bytes behind the end-of-image marker don't prevent splicing, unlike the junk put before it
    // further down.
    QTest::newRow("data after the end of image")
        << plain + QByteArray("trailing data") << QList<QRect>{QRect(20, 30, 30, 20)} << true << ok;
    Kind optimised;
    optimised.optimised = true;
    // Optimised tables hold only the codes this photo uses, so splicing works only if the stamp
    // gets by with those.
    QTest::newRow("optimised tables with every code the stamp needs")
        << encodeJpeg(photo, optimised) << QList<QRect>{QRect(60, 40, 4, 4)} << true << ok;

    // Left to libjpeg: it writes every block, or turns the file down.
    QImage flat(even, QImage::Format_RGB32);
    // A single colour leaves the optimised tables with very few codes, too few for the stamp's
    // edges. The stamp must still succeed, by recoding.
    flat.fill(QColor(90, 120, 60));
    QTest::newRow("optimised tables lacking a code")
        << encodeJpeg(flat, optimised) << QList<QRect>{QRect(20, 20, 40, 30)} << false << ok;
    // libjpeg refuses a DC table listing a category past 15.
    QByteArray badTable = plain;
    // From the marker on, 2 bytes of code, 2 of length, 1 of table id and 16 of code counts put
    // the first listed category at offset 21. 0x48 makes it 72.
    badTable[int(headerEnd(plain, 0xC4) + 21)] = char(0x48);
    QTest::newRow("DC table with a category past 15")
        << badTable << QList<QRect>{QRect(20, 30, 30, 20)} << false << CoefficientStampStatus::Failed;
    QTest::newRow("progressive") << encodeJpeg(photo, Kind{2, 2, false, true})
                                 << QList<QRect>{QRect(20, 30, 30, 20)} << false << ok;
    // Enough MCUs and intervals for idle cores to walk some of them.
    const QByteArray large = encodeJpeg(photoLikeImage(QSize(1024, 1024)), Kind{1, 1, false, false, 1});
    // At 4:4:4 an MCU is 8 by 8 pixels, so the picture has 128 rows of 128 MCUs, each row an
    // interval.
    QTest::newRow("restarts every MCU row, walked on several threads")
        << large << QList<QRect>{QRect(0, 0, 30, 20), QRect(500, 300, 200, 100), QRect(990, 1000, 34, 24)}
        << true << ok;
    QByteArray lateDamage = large;
    // The damage lies far behind the only box, near the top, so the whole scan has to be checked
    // and not just the part being replaced.
    lateDamage.replace(lateDamage.size() - 3000, 12, QByteArray("\xff\0\xff\0\xff\0\xff\0\xff\0\xff\0", 12));
    QTest::newRow("damage in a late interval, walked on several threads")
        << lateDamage << QList<QRect>{QRect(20, 30, 30, 20)} << false << CoefficientStampStatus::NotPossible;
    // Six MCU rows have the restart markers D0 to D4 between them, so D5 in the place of D2 breaks
    // the count.
    QTest::newRow("restart marker out of sequence")
        << encodeJpeg(photo, Kind{2, 2, false, false, 1}).replace("\xff\xd2", "\xff\xd5")
        << QList<QRect>{QRect(20, 30, 30, 20)} << false << CoefficientStampStatus::NotPossible;
    // Ones longer than any code, stuffed.
    QByteArray damaged = plain;
    // Six stuffed 0xFF bytes make 48 one bits in a row, while a Huffman code has 16 bits at most.
    damaged.replace(headerEnd(plain) + 200, 12, QByteArray("\xff\0\xff\0\xff\0\xff\0\xff\0\xff\0", 12));
    QTest::newRow("damaged data") << damaged << QList<QRect>{QRect(20, 30, 30, 20)} << false
                                  << CoefficientStampStatus::NotPossible;
    QTest::newRow("junk inside the scan")
        << withBeforeEnd(plain, QByteArray(12, '\x55')) << QList<QRect>{QRect(20, 30, 30, 20)} << false
        << CoefficientStampStatus::NotPossible;
    // Inside coded data 0xFF may only be followed by a zero or a restart marker, so 0xE1 cuts the
    // scan short.
    QTest::newRow("a marker inside the scan")
        << plain.left(headerEnd(plain) + 300) + "\xff\xe1" + plain.mid(headerEnd(plain) + 300)
        << QList<QRect>{QRect(20, 30, 30, 20)} << false << CoefficientStampStatus::NotPossible;
}

// Splicing the file's own coded data must give exactly the blocks that
// libjpeg's rewriting of every block gives, and a file both decoders read.
void JpegEntropySplicingTest::splicingGivesTheRecodedBlocks()
{
    QFETCH(QByteArray, source);
    QFETCH(QList<QRect>, boxes);
    QFETCH(bool, spliced);
    QFETCH(CoefficientStampStatus, status);
    // The header comparison at the end uses this length and means nothing if it is -1.
    QVERIFY(headerEnd(source) > 0);

    const Stamped fast = stampWith(source, boxes, CoefficientWriting::Splice);
    const Stamped recoded = stampWith(source, boxes, CoefficientWriting::Recode);
    QCOMPARE(recoded.stamp.status, status);
    QCOMPARE(fast.stamp.status, status);
    QCOMPARE(fast.stamp.spliced, spliced);
    QVERIFY(!recoded.stamp.spliced);
    // Checked before the early return, so for refused files too both modes must have called the
    // painter equally often.
    QCOMPARE(fast.paintCalls, recoded.paintCalls);
    if (status != CoefficientStampStatus::Stamped)
        return;
    // One paint call for each replaced area.
    QCOMPARE(fast.paintCalls, fast.stamp.replacedAreas.size());
    QCOMPARE(fast.stamp.replacedAreas, recoded.stamp.replacedAreas);

    const Decoded expected = decodeJpeg(recoded.stamp.bytes);
    const Decoded actual = decodeJpeg(fast.stamp.bytes);
    QVERIFY(expected.ok);
    QVERIFY(actual.ok);
    QCOMPARE(actual.size, expected.size);
    QCOMPARE(actual.restartInterval, expected.restartInterval);
    QCOMPARE(actual.markers, expected.markers);
    QCOMPARE(actual.blocksPerRow, expected.blocksPerRow);
    for (int c = 0; c < expected.blocks.size(); ++c)
        QVERIFY2(actual.blocks.at(c) == expected.blocks.at(c),
                 qPrintable(QStringLiteral("component %1").arg(c)));
    QCOMPARE(actual.pixels, expected.pixels);
    // Qt's reader must accept the spliced file as well and see the same picture in it as in the
    // recoded one.
    const QImage toolkit = toolkitDecoded(fast.stamp.bytes);
    QVERIFY(!toolkit.isNull());
    QCOMPARE(toolkit, toolkitDecoded(recoded.stamp.bytes));
    // The stamp is there: the painted boxes differ from the source.
    QVERIFY(actual.blocks != decodeJpeg(source).blocks);

    // Spliced, the file's own header (tables, markers) comes first as it was.
    if (spliced)
        QCOMPARE(fast.stamp.bytes.left(headerEnd(source)), source.left(headerEnd(source)));
}

QTEST_MAIN(JpegEntropySplicingTest)
#include "JpegEntropySplicingTest.moc"
