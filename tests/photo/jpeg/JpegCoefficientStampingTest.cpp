/*
 * Checks that stamps can be painted into a JPEG by replacing only the blocks they touch. Each test
 * encodes a synthetic photo and hands it with its boxes to stampJpegCoefficients, which calls back
 * with the decoded pixels of an area and returns new bytes together with the areas it replaced.
 * Those areas then decide what is compared: coefficients and pixels must be identical outside
 * them, and close to a full repaint and re-encode inside. Further tests cover how boxes grow to
 * whole MCUs, how large the result may get, which files are refused before painting, and which
 * markers survive.
 */
#include "photo/jpeg/JpegCoefficientStamping.h"
#include "TestJpegs.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

using testjpegs::decodeJpeg;
using testjpegs::encodeJpeg;
using testjpegs::meanDifference;
using testjpegs::photoLikeImage;
using Kind = testjpegs::JpegKind;
using Decoded = testjpegs::DecodedJpeg;

// The box must fit into a single area; being covered by two areas together doesn't count. A null
// box gives false, as QRect::contains refuses it.
bool insideAny(const QList<QRect> &areas, const QRect &box)
{
    for (const QRect &area : areas)
        if (area.contains(box))
            return true;
    return false;
}

// The stamp the tests paint: a filled box, an outline and text, in the
// stored frame's coordinates.
void paintStamp(QPainter *painter, const QList<QRect> &boxes)
{
    painter->setRenderHint(QPainter::Antialiasing);
    for (const QRect &box : boxes) {
        // The insets keep the drawing within the box: a pen two pixels wide, centred one pixel
        // inside, reaches the box's edge but doesn't pass it.
        painter->fillRect(box.adjusted(2, 2, -2, -2), QColor(250, 250, 250));
        painter->setPen(QPen(Qt::red, 2));
        painter->drawRect(box.adjusted(1, 1, -1, -1));
        painter->setPen(Qt::black);
        painter->drawText(box, Qt::AlignCenter, QStringLiteral("UTM"));
    }
}

} // namespace

// QTest passes row values through the meta-type system, which is how these two types can serve as
// data columns.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(CoefficientStampStatus)

class JpegCoefficientStampingTest : public QObject
{
    Q_OBJECT

private slots:
    void untouchedBlocksStayAndTheStampMatches_data();
    void untouchedBlocksStayAndTheStampMatches();
    void areasDecodeAsTheWholePhoto_data();
    void areasDecodeAsTheWholePhoto();
    void areasAreWholeMcusMerged();
    void theSizeIsTheSourcesWithTheStamps_data();
    void theSizeIsTheSourcesWithTheStamps();
    void unusualFilesAreLeftToTheFullPath_data();
    void unusualFilesAreLeftToTheFullPath();
    void markersAndDensityAreKept();
};

void JpegCoefficientStampingTest::untouchedBlocksStayAndTheStampMatches_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QSize>("size");
    // 128 x 96 divides into whole MCUs for each sampling it is used with, such as 8 by 6 of them
    // at 16 x 16. 101 x 75 doesn't: at 16 x 16 it leaves 5 columns and 11 rows over, so the last
    // MCUs are partial.
    const QSize even(128, 96);
    const QSize odd(101, 75);
    QTest::newRow("4:2:0") << Kind{2, 2} << even;
    QTest::newRow("4:2:2") << Kind{2, 1} << even;
    QTest::newRow("4:4:4") << Kind{1, 1} << even;
    QTest::newRow("4:4:0") << Kind{1, 2} << odd;
    QTest::newRow("4:1:1") << Kind{4, 1} << even;
    QTest::newRow("4:1:1, odd size") << Kind{4, 1} << odd;
    QTest::newRow("grey") << Kind{1, 1, true} << odd;
    QTest::newRow("progressive 4:2:0") << Kind{2, 2, false, true} << even;
    QTest::newRow("restart markers 4:2:0") << Kind{2, 2, false, false, 1} << even;
    QTest::newRow("4:2:0, odd size") << Kind{2, 2} << odd;
    QTest::newRow("4:2:2, odd size") << Kind{2, 1} << QSize(77, 53);
    QTest::newRow("progressive with restarts, odd size") << Kind{2, 2, false, true, 2} << odd;
}

void JpegCoefficientStampingTest::untouchedBlocksStayAndTheStampMatches()
{
    QFETCH(Kind, kind);
    QFETCH(QSize, size);
    const QImage original = photoLikeImage(size);
    const QByteArray source = encodeJpeg(original, kind);
    QVERIFY(!source.isEmpty());

    // A box inside, one across the bottom right edge, and two that meet.
    const QList<QRect> boxes{QRect(5, 3, 30, 20), QRect(size.width() - 20, size.height() - 12, 30, 30),
                             QRect(60, 40, 12, 10), QRect(70, 45, 10, 10)};
    // Counts the callbacks; there must be one for each replaced area, not one for each box, since
    // boxes that meet share an area.
    int calls = 0;
    const CoefficientStamp stamp =
        stampJpegCoefficients(source, boxes, [&](QImage &pixels, const QPoint &origin) {
            ++calls;
            QPainter painter(&pixels);
            // The image holds just one area, with its top left corner at origin in the photo.
            // Shifting by -origin lets paintStamp keep using photo coordinates: in an area
            // starting at (48, 32), the box at (60, 40) lands at (12, 8). Boxes belonging to other
            // areas fall outside the image and are clipped.
            painter.translate(-origin);
            paintStamp(&painter, boxes);
        });
    QVERIFY2(stamp.status == CoefficientStampStatus::Stamped, qPrintable(stamp.reason));
    QCOMPARE(calls, stamp.replacedAreas.size());
    // The second box sticks out of the photo by 10 pixels to the right and 18 below, so boxes are
    // cut to the photo before being looked up in the areas.
    for (const QRect &box : boxes)
        QVERIFY(insideAny(stamp.replacedAreas, box & QRect(QPoint(0, 0), size)));

    const Decoded before = decodeJpeg(source);
    const Decoded after = decodeJpeg(stamp.bytes);
    QVERIFY(after.ok);
    QCOMPARE(after.size, size);
    QCOMPARE(after.progressive, kind.progressive);
    // The comparison below uses one block number for both files, which holds only if their rows
    // have the same number of blocks.
    QCOMPARE(after.blocksPerRow, before.blocksPerRow);

    // Every block outside the areas keeps its coefficients, and every pixel
    // outside them decodes the same.
    for (int c = 0; c < before.blocks.size(); ++c) {
        // Components can differ in blocks per row and in how many photo pixels a block covers, so
        // both are looked up for each component.
        const int perRow = before.blocksPerRow.at(c);
        for (size_t b = 0; b < before.blocks.at(c).size() / DCTSIZE2; ++b) {
            // Turns the block's number into the photo pixels it covers. With 16 blocks per row,
            // each 8 x 8, block 35 is in column 3 of row 2 and so starts at (24, 16).
            const QRect box(int(b % perRow) * before.blockWidth.at(c),
                            int(b / perRow) * before.blockHeight.at(c), before.blockWidth.at(c),
                            before.blockHeight.at(c));
            bool touched = false;
            for (const QRect &area : stamp.replacedAreas)
                touched = touched || area.intersects(box);
            // Coefficients are compared bit for bit: decoding and re-encoding a block, even with
            // the same tables, could shift some by rounding.
            const bool same =
                std::memcmp(before.blocks.at(c).data() + b * DCTSIZE2,
                            after.blocks.at(c).data() + b * DCTSIZE2, DCTSIZE2 * sizeof(JCOEF)) == 0;
            if (!touched && !same)
                QFAIL(qPrintable(QStringLiteral("component %1, block %2 changed").arg(c).arg(b)));
        }
    }
    // Guards against a false pass: output identical to the source would satisfy all the checks
    // outside the areas, so some pixel inside must differ.
    int changedInside = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            bool inside = false;
            for (const QRect &area : stamp.replacedAreas)
                inside = inside || area.contains(x, y);
            const bool same = before.pixels.pixel(x, y) == after.pixels.pixel(x, y);
            if (!inside && !same)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
            changedInside += inside && !same;
        }
    QVERIFY(changedInside > 0);

    // Inside, the stamp is what painting the whole decoded photo and
    // encoding it with the same tables gives, within the encoder's noise; the
    // toolkit decodes the result too.
    QImage unstamped;
    QVERIFY(unstamped.loadFromData(source, "JPEG"));
    // Grey files load in a grey format; one common format lets the coloured stamp be painted and
    // the images be compared pixel by pixel.
    unstamped = unstamped.convertToFormat(QImage::Format_RGB32);
    // The images share their data until the painter writes to full, which then gets its own copy;
    // unstamped stays as the photo without stamps for the last check.
    QImage full = unstamped;
    {
        // The inner scope ends the painter before full is encoded.
        QPainter painter(&full);
        paintStamp(&painter, boxes);
    }
    QImage reference;
    QVERIFY(reference.loadFromData(encodeJpeg(full, kind), "JPEG"));
    reference = reference.convertToFormat(QImage::Format_RGB32);
    QImage result;
    QVERIFY(result.loadFromData(stamp.bytes, "JPEG"));
    result = result.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(result.size(), size);
    for (const QRect &area : stamp.replacedAreas) {
        const double difference = meanDifference(result, reference, area);
        QVERIFY2(difference < 1.0, qPrintable(QString::number(difference)));
        // Shows that the closeness means something: the unstamped photo must be clearly further
        // from the reference than the result is. With a difference of 0.5, it has to be more than
        // 3 away.
        QVERIFY(meanDifference(unstamped, reference, area) > 4 * difference + 1);
    }
}

void JpegCoefficientStampingTest::areasDecodeAsTheWholePhoto_data()
{
    untouchedBlocksStayAndTheStampMatches_data();
}

// What the painter is handed is exactly what the toolkit decodes there from
// the whole photo, edges and chroma included.
void JpegCoefficientStampingTest::areasDecodeAsTheWholePhoto()
{
    QFETCH(Kind, kind);
    QFETCH(QSize, size);
    const QByteArray source = encodeJpeg(photoLikeImage(size), kind);
    QImage whole;
    QVERIFY(whole.loadFromData(source, "JPEG"));
    whole = whole.convertToFormat(QImage::Format_RGB32);
    // Far enough apart that no area's margin holds blocks another replaced.
    const QList<QRect> boxes{QRect(0, 0, 9, 9), QRect(size.width() - 30, size.height() - 20, 30, 20)};
    QList<QPair<QPoint, QImage>> handed;
    const CoefficientStamp stamp =
        stampJpegCoefficients(source, boxes, [&](QImage &pixels, const QPoint &origin) {
            // The callback paints nothing and keeps a deep copy, so later use of the image's
            // memory can't alter what is compared.
            handed << qMakePair(origin, pixels.copy());
        });
    QVERIFY2(stamp.status == CoefficientStampStatus::Stamped, qPrintable(stamp.reason));
    QCOMPARE(handed.size(), stamp.replacedAreas.size());
    // Unlike the stamped result, this comparison allows no tolerance. The expected part is cut
    // from the whole photo at the origin and size that were handed out.
    for (const auto &area : handed)
        QCOMPARE(area.second, whole.copy(QRect(area.first, area.second.size())));
}

void JpegCoefficientStampingTest::theSizeIsTheSourcesWithTheStamps_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("spliced");
    // The standard Huffman tables have a code for each symbol a baseline file can need, so new
    // blocks can be spliced between the old ones.
    QTest::newRow("standard tables") << Kind{} << true;
    // Optimised tables only have codes for symbols that occurred in the source. Stamps that need
    // others force the whole file to be coded anew, so spliced is false here and for the
    // progressive rows.
    QTest::newRow("optimised tables") << Kind{2, 2, false, false, 0, false, false, 88, true} << false;
    QTest::newRow("optimised tables, 4:4:4") << Kind{1, 1, false, false, 0, false, false, 95, true} << false;
    QTest::newRow("progressive") << Kind{2, 2, false, true} << false;
    QTest::newRow("progressive with restarts") << Kind{2, 2, false, true, 2} << false;
}

void JpegCoefficientStampingTest::theSizeIsTheSourcesWithTheStamps()
{
    QFETCH(Kind, kind);
    QFETCH(bool, spliced);
    const QSize size(640, 480);
    const QByteArray source = encodeJpeg(photoLikeImage(size), kind);
    // Stamps that the source's own symbols cannot code: saturated colours
    // and sharp text on a smooth photo.
    const QList<QRect> boxes{QRect(16, 16, 120, 40), QRect(480, 400, 140, 60)};
    const auto paint = [&](QImage &pixels, const QPoint &origin) {
        QPainter painter(&pixels);
        painter.translate(-origin);
        for (const QRect &box : boxes) {
            painter.fillRect(box, QColor(255, 0, 255));
            painter.setPen(Qt::green);
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("19H 345678 6298765"));
        }
    };
    const CoefficientStamp stamp = stampJpegCoefficients(source, boxes, paint);
    QVERIFY2(stamp.status == CoefficientStampStatus::Stamped, qPrintable(stamp.reason));
    QCOMPARE(stamp.spliced, spliced);
    const Decoded after = decodeJpeg(stamp.bytes);
    QVERIFY(after.ok);
    QCOMPARE(after.progressive, kind.progressive);
    // Re-coding may change the bytes everywhere, but the coefficients outside the areas must
    // survive it; (-1, -1) is the expected answer when no such block differs.
    QCOMPARE(testjpegs::changedBlockOutside(decodeJpeg(source), after, stamp.replacedAreas),
             qMakePair(-1, -1));
    // The stamps' flat boxes code in fewer bits than the photo they cover
    // (spliced into a file of standard tables, the result shrinks by 1 %):
    // whatever the file's kind, it grows by little more than that.
    qInfo("source %lld bytes, stamped %lld (%s)", qint64(source.size()), qint64(stamp.bytes.size()),
          stamp.spliced ? "spliced" : "re-coded");
    // The limit is 2 % above the source: a file of 100,000 bytes must stay below 102,000.
    QVERIFY2(stamp.bytes.size() < source.size() * 102 / 100, qPrintable(QString::number(stamp.bytes.size())));
}

void JpegCoefficientStampingTest::areasAreWholeMcusMerged()
{
    JpegBlockGrid grid;
    grid.imageSize = QSize(100, 70);
    grid.mcuSize = QSize(16, 8);
    // Pixels 17 to 18 lie in the MCU column from 16 to 31, and rows 9 to 10 in the MCU row from 8
    // to 15.
    QCOMPARE(growToMcus(QRect(17, 9, 2, 2), grid), QRect(16, 8, 16, 8));
    // Kept inside the frame, whose last MCUs are partial.
    QCOMPARE(growToMcus(QRect(90, 60, 40, 40), grid), QRect(80, 56, 20, 14));
    // A box entirely outside the frame has no MCU to grow to and gives an empty rectangle.
    QCOMPARE(growToMcus(QRect(200, 200, 5, 5), grid), QRect());
    // Two boxes meet once grown, a third meets their union only; MCUs that
    // merely touch stay apart.
    const QList<QRect> areas = mcuAreasFor(
        {QRect(1, 1, 10, 5), QRect(12, 2, 8, 5), QRect(40, 60, 5, 5), QRect(30, 6, 3, 3), QRect(48, 0, 4, 4)},
        grid);
    // The first two boxes grow to x 0-15 and 0-31 in the top MCU row. The fourth grows to x 16-47,
    // y 0-15, overlaps them, and the three become 48 x 16. The last begins at x 48, right beside
    // that area, and stays its own. The third is cut at the frame's bottom, leaving 14 of 16 rows.
    // The order of the list is compared too.
    QCOMPARE(areas, (QList<QRect>{QRect(0, 0, 48, 16), QRect(32, 56, 16, 14), QRect(48, 0, 16, 8)}));
}

void JpegCoefficientStampingTest::unusualFilesAreLeftToTheFullPath_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CoefficientStampStatus>("status");
    // The result of reading only the header, which can be more hopeful than that of the full
    // attempt.
    QTest::addColumn<CoefficientStampStatus>("headerStatus");
    const QImage image = photoLikeImage(QSize(48, 32));
    Kind arithmetic;
    arithmetic.arithmetic = true;
    Kind rgb;
    rgb.rgb = true;
    // With 1 x 1 sampling, which is accepted for 4:4:4 files, the colour space is what sets this
    // file apart.
    rgb.hSampling = 1;
    rgb.vSampling = 1;
    const QByteArray whole = encodeJpeg(image, Kind());
    QTest::newRow("arithmetic coding") << encodeJpeg(image, arithmetic) << CoefficientStampStatus::NotPossible
                                       << CoefficientStampStatus::NotPossible;
    QTest::newRow("RGB") << encodeJpeg(image, rgb) << CoefficientStampStatus::NotPossible
                         << CoefficientStampStatus::NotPossible;
    // A zero divisor decoders take, but no encoder can use.
    QByteArray zeroDivisor = whole;
    // Offset 5 skips the marker's two bytes, the two of the segment's length, and the one with
    // precision and table number, and so hits the table's first divisor.
    zeroDivisor[int(zeroDivisor.indexOf("\xff\xdb") + 5)] = 0;
    QTest::newRow("zero in a quantisation table")
        << zeroDivisor << CoefficientStampStatus::NotPossible << CoefficientStampStatus::NotPossible;
    // The header is whole, so reading the grid finds nothing against stamping; only reading the
    // coefficients shows that data is missing.
    QTest::newRow("cut short") << whole.left(whole.size() / 2) << CoefficientStampStatus::NotPossible
                               << CoefficientStampStatus::Stamped;
    // Bytes that aren't a JPEG at all give Failed, which is kept apart from NotPossible for JPEGs
    // this method can't handle.
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not a jpeg at all") << CoefficientStampStatus::Failed
                                << CoefficientStampStatus::Failed;
}

void JpegCoefficientStampingTest::unusualFilesAreLeftToTheFullPath()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CoefficientStampStatus, status);
    QFETCH(CoefficientStampStatus, headerStatus);
    QVERIFY(!bytes.isEmpty());
    bool painted = false;
    const CoefficientStamp stamp = stampJpegCoefficients(bytes, {QRect(0, 0, 10, 10)},
                                                         [&](QImage &, const QPoint &) { painted = true; });
    QCOMPARE(stamp.status, status);
    QVERIFY(stamp.bytes.isEmpty());
    QVERIFY(!stamp.reason.isEmpty());
    // A refusal must come before the painter is called, so a caller turning to another path hasn't
    // painted anything yet.
    QVERIFY(!painted);
    JpegBlockGrid grid;
    QString reason;
    QCOMPARE(readJpegBlockGrid(bytes, &grid, &reason), headerStatus);
}

void JpegCoefficientStampingTest::markersAndDensityAreKept()
{
    // The length is given because the text contains a NUL; the two bytes after it say that this is
    // chunk 1 of 1.
    const QByteArray icc = QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(40, 'p');
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray(30, 'e');
    const QByteArray mpf = QByteArray("MPF\0", 4) + QByteArray(20, 'm');
    const QList<QPair<int, QByteArray>> markers{{JPEG_APP0 + 1, exif},
                                                {JPEG_APP0 + 2, icc},
                                                {JPEG_APP0 + 2, mpf},
                                                {JPEG_COM, QByteArray("a comment")}};
    Kind kind;
    kind.restartRows = 1;
    QByteArray source = encodeJpeg(photoLikeImage(QSize(64, 48)), kind, markers);
    QVERIFY(!source.isEmpty());
    const CoefficientStamp stamp = stampJpegCoefficients(
        source, {QRect(0, 0, 8, 8)}, [](QImage &pixels, const QPoint &) { pixels.fill(Qt::white); });
    QCOMPARE(stamp.status, CoefficientStampStatus::Stamped);
    const Decoded before = decodeJpeg(source);
    const Decoded after = decodeJpeg(stamp.bytes);
    QVERIFY(after.ok);
    QCOMPARE(after.restartInterval, before.restartInterval);
    // Without this, two files lacking restart markers would pass the comparison above with 0 on
    // both sides.
    QVERIFY(after.restartInterval > 0);
    QCOMPARE(after.densityUnit, before.densityUnit);
    QCOMPARE(after.xDensity, before.xDensity);
    // The JFIF segment is taken from the source as decoded, since the encoder wrote it. The MPF
    // segment is missing on purpose: it shares APP2 with the ICC profile, so the choice of what to
    // keep must look at a segment's content and not just its number.
    QList<QPair<int, QByteArray>> expected{{JPEG_APP0, before.markers.first().second},
                                           {JPEG_APP0 + 1, exif},
                                           {JPEG_APP0 + 2, icc},
                                           {JPEG_COM, QByteArray("a comment")}};
    QCOMPARE(after.markers, expected);
}

QTEST_MAIN(JpegCoefficientStampingTest)
#include "JpegCoefficientStampingTest.moc"
