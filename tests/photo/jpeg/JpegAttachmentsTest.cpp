/*
 * Checks that what follows the main picture of a JPEG, be it a second picture, a video or a
 * vendor's trailer, moves unchanged behind a newly encoded one. A source is built from test
 * pictures, jpegPrimaryEnd finds where its first image stops, jpegAttachments lifts out the rest,
 * and withAttachments joins that to another primary whose own index is out of date. Files whose
 * end can't be found must come back as they were.
 */
#include "photo/jpeg/JpegAttachments.h"
#include "TestJpegs.h"

#include <QImage>
#include <QtTest>

using testjpegs::JpegKind;

class JpegAttachmentsTest : public QObject
{
    Q_OBJECT

private slots:
    void picturesAndTrailersFollowTheNewImage_data();
    void picturesAndTrailersFollowTheNewImage();
    void theImageEndIsFoundPastItsScans_data();
    void theImageEndIsFoundPastItsScans();
    void unreadableFilesAreLeftAsTheyAre();
};

Q_DECLARE_METATYPE(JpegKind)

namespace {

QByteArray exifLikeSegment()
{
    // The explicit length is needed because of the NUL bytes: built from the literal alone, the
    // array would stop after "Exif".
    return QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20);
}

} // namespace

void JpegAttachmentsTest::picturesAndTrailersFollowTheNewImage_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<bool>("bigEndian");
    const QByteArray video = testjpegs::videoLikeBytes(5000);
    const QByteArray vendor =
        QByteArray("SEFH\x01\0\0\0", 8) + testjpegs::videoLikeBytes(300) + QByteArray("\x34\x01\0\0SEFT", 8);
    QTest::newRow("a second picture") << true << QByteArray() << false;
    QTest::newRow("a second picture, big-endian index") << true << QByteArray() << true;
    QTest::newRow("a second picture and a video") << true << video << false;
    QTest::newRow("a video") << false << video << false;
    QTest::newRow("a vendor's trailer") << false << vendor << false;
}

void JpegAttachmentsTest::picturesAndTrailersFollowTheNewImage()
{
    QFETCH(bool, second);
    QFETCH(QByteArray, trailer);
    QFETCH(bool, bigEndian);
    const QImage image = testjpegs::photoLikeImage(QSize(64, 48));
    const QList<QPair<int, QByteArray>> exif{{0xE1, exifLikeSegment()}};
    const QByteArray primary = testjpegs::encodeJpeg(image, JpegKind{}, exif);
    const QByteArray secondPicture = testjpegs::encodeJpeg(image.scaled(32, 24), JpegKind{1, 1});
    QVERIFY(!primary.isEmpty() && !secondPicture.isEmpty());
    // Without a second picture the trailer follows the primary directly, so the source carries no
    // multi-picture index at all.
    const QByteArray source =
        second ? testjpegs::multiPictureJpeg(primary, secondPicture, trailer, bigEndian) : primary + trailer;
    const qsizetype sourceEnd = jpegPrimaryEnd(source);
    // The end is counted back from the file's end rather than taken from primary.size(), as the
    // index put into the first image makes it longer.
    QCOMPARE(sourceEnd, source.size() - (second ? secondPicture.size() : 0) - trailer.size());

    const JpegAttachments attachments = jpegAttachments(source);
    QVERIFY(!attachments.isEmpty());
    QCOMPARE(attachments.multiPictureIndex.isEmpty(), !second);
    // The new image is another size, and carries a stale index of its own.
    const QByteArray stale = testjpegs::multiPictureJpeg(
        testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(96, 80)), JpegKind{2, 1}, exif), secondPicture);
    // Cutting at the primary's end drops the second picture but keeps the index segment, which now
    // describes a file that no longer exists.
    const QByteArray newPrimary = stale.left(jpegPrimaryEnd(stale));
    const QByteArray result = withAttachments(newPrimary, attachments);

    const qsizetype end = jpegPrimaryEnd(result);
    QVERIFY(end > 0);
    // Everything behind the new image must equal, byte for byte, what stood behind the old one.
    QCOMPARE(result.mid(end), source.mid(sourceEnd));
    QImage decoded;
    QVERIFY(decoded.loadFromData(result.left(end), "JPEG"));
    QCOMPARE(decoded.size(), QSize(96, 80));
    const QList<testjpegs::IndexedPicture> pictures = testjpegs::indexedPictures(result);
    if (!second) {
        // The new image's stale index is gone with nothing in its place.
        QVERIFY(pictures.isEmpty());
        QCOMPARE(result.left(end).count(QByteArray("MPF\0", 4)), 0);
        return;
    }
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(pictures.at(0).start, 0);
    // The index must follow the new image's length: the first entry ends, and the second starts,
    // exactly at the end found above.
    QCOMPARE(pictures.at(0).size, end);
    QCOMPARE(pictures.at(1).start, end);
    QCOMPARE(result.mid(pictures.at(1).start, pictures.at(1).size), secondPicture);
    QVERIFY(decoded.loadFromData(result.mid(pictures.at(1).start, pictures.at(1).size), "JPEG"));
    QCOMPARE(decoded.size(), QSize(32, 24));
    // One index, after the EXIF segment.
    QCOMPARE(result.count(QByteArray("MPF\0", 4)), 1 + secondPicture.count(QByteArray("MPF\0", 4)));
    QVERIFY(result.indexOf(QByteArray("MPF\0", 4)) > result.indexOf("Exif"));
}

void JpegAttachmentsTest::theImageEndIsFoundPastItsScans_data()
{
    QTest::addColumn<JpegKind>("kind");
    QTest::newRow("baseline") << JpegKind{};
    // Progressive files have several scans with tables between them, and restart markers stand
    // inside the coded data, so neither the first scan's end nor the first marker found there is
    // the image's end.
    QTest::newRow("progressive") << JpegKind{2, 2, false, true};
    QTest::newRow("restart markers") << JpegKind{2, 2, false, false, 1};
    QTest::newRow("optimised tables") << JpegKind{2, 2, false, false, 0, false, false, 88, true};
}

void JpegAttachmentsTest::theImageEndIsFoundPastItsScans()
{
    QFETCH(JpegKind, kind);
    const QByteArray jpeg = testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(120, 90)), kind);
    const QByteArray trailer = testjpegs::videoLikeBytes(700);
    QCOMPARE(jpegPrimaryEnd(jpeg + trailer), jpeg.size());
    QCOMPARE(jpegAttachments(jpeg + trailer).tail, trailer);
    // With nothing behind the image there is nothing to carry over.
    QVERIFY(jpegAttachments(jpeg).isEmpty());
}

void JpegAttachmentsTest::unreadableFilesAreLeftAsTheyAre()
{
    const QByteArray jpeg = testjpegs::encodeJpeg(testjpegs::photoLikeImage(QSize(40, 40)), JpegKind{});
    // The last two bytes are the end-of-image marker; without them the search runs off the data
    // and must answer -1.
    const QByteArray cut = jpeg.left(jpeg.size() - 2);
    QCOMPARE(jpegPrimaryEnd(cut), -1);
    QVERIFY(jpegAttachments(cut).isEmpty());
    QCOMPARE(jpegPrimaryEnd(QByteArray("GIF89a")), -1);
    JpegAttachments attachments;
    attachments.tail = "trailer";
    // An image without a findable end has no place to attach to, so it is returned unchanged even
    // though a tail is waiting.
    QCOMPARE(withAttachments(cut, attachments), cut);
    QCOMPARE(withAttachments(jpeg, JpegAttachments()), jpeg);
    QCOMPARE(withAttachments(jpeg, attachments), jpeg + "trailer");
}

QTEST_MAIN(JpegAttachmentsTest)
#include "JpegAttachmentsTest.moc"
