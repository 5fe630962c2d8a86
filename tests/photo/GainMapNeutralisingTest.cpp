/*
 * Checks how the level meaning "no gain" is worked out from a gain map's metadata, and how areas
 * of a map are painted inside a photo's attachments. mapWith() builds small JPEGs that differ only
 * in their metadata block, so a row's expected level follows from that block alone. The painting
 * test joins a primary picture and a map, splits them again and compares the bytes before and
 * after.
 */
#include "photo/GainMapNeutralising.h"
#include "TestJpegs.h"

#include <QtTest>

using testjpegs::JpegKind;

class GainMapNeutralisingTest : public QObject
{
    Q_OBJECT

private slots:
    void theNoGainLevelIsWhereTheLog2GainIsZero_data();
    void theNoGainLevelIsWhereTheLog2GainIsZero();
    void anIndexPointingPastItsPicturesIsLeftAlone();
};

namespace {

// The marker has to suit the payload: 0xE1 (APP1) for XMP, 0xE2 (APP2) for the ISO metadata.
QByteArray mapWith(int marker, const QByteArray &payload)
{
    return testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(64, 48)), JpegKind{1, 1, true},
                                 {qMakePair(marker, payload)});
}

} // namespace

void GainMapNeutralisingTest::theNoGainLevelIsWhereTheLog2GainIsZero_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("gainMap");
    QTest::addColumn<int>("level");
    QTest::newRow("defaults: min 0") << mapWith(0xE1, testjpegs::gainMapXmp({})) << true << 0;
    // Zero lies halfway from -1 to 1, so 0.5; gamma 2 makes it 0.5² = 0.25, and 0.25 × 255 = 63.75
    // rounds to 64.
    QTest::newRow("min -1, max 1, gamma 2")
        << mapWith(0xE1, testjpegs::gainMapXmp(QStringLiteral(
                             "hdrgm:GainMapMin=\"-1\" hdrgm:GainMapMax=\"1\" hdrgm:Gamma=\"2\"")))
        << true << 64;
    QTest::newRow("min above 0: no level gives none, the lowest is nearest")
        << mapWith(0xE1,
                   testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"0.5\" hdrgm:GainMapMax=\"3\"")))
        << true << 0;
    // (0 + 3) / (-1 + 3) = 1.5 lies beyond the range, so the top level is taken.
    QTest::newRow("max below 0: clamped to the top")
        << mapWith(0xE1,
                   testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"-3\" hdrgm:GainMapMax=\"-1\"")))
        << true << 255;
    // Maximum equal to minimum would mean dividing by zero; level 0 is expected instead.
    QTest::newRow("range empty") << mapWith(0xE1, testjpegs::gainMapXmp(QStringLiteral(
                                                      "hdrgm:GainMapMin=\"-1\" hdrgm:GainMapMax=\"-1\"")))
                                 << true << 0;
    QTest::newRow("unreadable numbers take the defaults")
        << mapWith(0xE1,
                   testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"abc\" hdrgm:GainMapMax=\"nan\"")))
        << true << 0;
    // From -1 to 3 zero lies a quarter of the way up, and with gamma 1 that is 63.75, rounded to
    // 64.
    QTest::newRow("ISO 21496-1") << mapWith(0xE2, testjpegs::isoGainMapMetadata(-1, 3, 1, false)) << true
                                 << 64;
    QTest::newRow("ISO 21496-1, truncated")
        << mapWith(0xE2, testjpegs::isoGainMapMetadata(-1, 3, 1, false).left(40)) << false << 0;
    QTest::newRow("ISO 21496-1, versions only")
        << mapWith(0xE2, testjpegs::isoGainMapMetadata(-1, 3, 1, false).left(32)) << false << 0;
    QTest::newRow("a motion photo's XMP") << mapWith(0xE1, testjpegs::motionPhotoXmp(100)) << false << 0;
    QTest::newRow("no JPEG") << QByteArray("not a picture") << false << 0;
}

void GainMapNeutralisingTest::theNoGainLevelIsWhereTheLog2GainIsZero()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, gainMap);
    QFETCH(int, level);
    // -1 is no possible level, so an entry left unset shows in the comparison.
    std::array<int, 3> levels{-1, -1, -1};
    QCOMPARE(gainMapNoGainLevels(picture, &levels), gainMap);
    if (gainMap)
        QCOMPARE((QList<int>{levels[0], levels[1], levels[2]}), (QList<int>{level, level, level}));
}

void GainMapNeutralisingTest::anIndexPointingPastItsPicturesIsLeftAlone()
{
    const QByteArray primary = testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(64, 48)), JpegKind{});
    const QByteArray map = mapWith(0xE1, testjpegs::gainMapXmp(QStringLiteral("hdrgm:GainMapMin=\"-1\"")));
    const JpegAttachments whole = jpegAttachments(testjpegs::multiPictureJpeg(primary, map));
    QCOMPARE(whole.tail, map);
    const QList<QRect> areas{QRect(0, 0, 32, 24)};
    // The map painted, its size kept.
    const JpegAttachments painted = withNeutralGainMaps(whole, QSize(64, 48), areas);
    QVERIFY(painted.tail != map);
    // The index records where pictures lie and how long they are; a map of unchanged size lets it
    // stay valid as it is.
    QCOMPARE(painted.tail.size(), map.size());
    QCOMPARE(painted.multiPictureIndex, whole.multiPictureIndex);
    // Cut short, the index names bytes that are not there.
    JpegAttachments cut = whole;
    // The index is kept, so it now reaches 10 bytes past the end of the tail.
    cut.tail.chop(10);
    const JpegAttachments left = withNeutralGainMaps(cut, QSize(64, 48), areas);
    QCOMPARE(left.tail, cut.tail);
    QCOMPARE(left.multiPictureIndex, cut.multiPictureIndex);
}

QTEST_MAIN(GainMapNeutralisingTest)
#include "GainMapNeutralisingTest.moc"
