/*
 * Checks how HEIF photos are recognised, read, sized, decoded and refused when broken.
 * initTestCase makes two HEIC files once in a shared temporary folder, one from a tagged JPEG with
 * a Display P3 profile and one whose turn sits in the container, and the later tests read them
 * through the member paths. The pictures are 64 × 32 with a red left half and a blue right half,
 * so a frame's size and two sampled pixels tell which way up it came out. Broken inputs come from
 * cutting or patching the good file's bytes. Without the encoder program the tests are skipped.
 */
#include "photo/HeifDecoding.h"
#include "photo/CaptureDate.h"
#include "photo/ExifGps.h"
#include "photo/HeifDerivedImages.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFile.h"
#include "photo/PhotoFileType.h"
#include "photo/PhotoMetadata.h"

#include "TestFiles.h"
#include "TestHeif.h"
#include "TestPhotos.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using testfiles::fileBytes;
using testfiles::writeBytes;

// The file with the canvas its grid description declares set to width ×
// height (16-bit fields, as libheif writes them in the item data box).
QByteArray withGridCanvas(QByteArray bytes, int width, int height)
{
    const qsizetype idat = bytes.indexOf("idat");
    // The type takes 4 bytes, the four one-byte fields 4 more and the two sizes another 4, so 12
    // bytes must exist from the type onwards. Without them the result is empty rather than a write
    // past the end.
    if (idat < 0 || idat + 12 > bytes.size())
        return {};
    const qsizetype sizes = idat + 8; // after version, flags, rows and columns
    // The high byte goes first, and char() keeps only the low eight bits. A width of 8192 is
    // 0x2000 and becomes 0x20, 0x00; a height of 16384 becomes 0x40, 0x00. The file keeps its
    // length, so box sizes and offsets stay valid.
    bytes[sizes] = char(width >> 8);
    bytes[sizes + 1] = char(width);
    bytes[sizes + 2] = char(height >> 8);
    bytes[sizes + 3] = char(height);
    return bytes;
}

bool isReddish(QRgb pixel)
{
    // The gap between 150 and 100 leaves room for the shifts of lossy coding, while an even mix of
    // both colours passes neither this check nor isBluish.
    return qRed(pixel) > 150 && qBlue(pixel) < 100;
}

bool isBluish(QRgb pixel)
{
    return qBlue(pixel) > 150 && qRed(pixel) < 100;
}

// Both are negative, south and west. EXIF stores unsigned degrees with a separate reference
// letter, so a reader that ignored the letter would get the sign wrong.
constexpr double latitude = -33.4372;
constexpr double longitude = -70.6506;

} // namespace

class HeifDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recognisesHeifByItsFirstBytes_data();
    void recognisesHeifByItsFirstBytes();
    void listsHeifNamesInAnyCase();
    void readsMetadataAsFromTheJpeg();
    void keepsTheEmbeddedProfile();
    void nclxBecomesTheMatchingProfile_data();
    void nclxBecomesTheMatchingProfile();
    void nclxFileComesOutWithItsProfile();
    void containerTurnIsAppliedOnce();
    void frameSizeFromTheContainer();
    void gridCanvasFromItsDescription();
    void undecodableFilesAreRefused_data();
    void undecodableFilesAreRefused();

private:
    // Lives as long as the test object, so the files made in initTestCase stay available to each
    // test and are removed at the end.
    QTemporaryDir dir;
    QString jpeg;
    QString heic;
    QString turned;
    // The exact ICC bytes given to the source JPEG, kept so that the profile read from the HEIC
    // can be compared byte for byte.
    QByteArray profile;
};

void HeifDecodingTest::initTestCase()
{
    // A skip in initTestCase makes Qt Test skip the remaining test functions too, so none of them
    // runs with empty paths.
    if (testheif::heifEncoder().isEmpty())
        QSKIP("heif-enc (libheif-examples) is not installed");
    QVERIFY(dir.isValid());
    jpeg = dir.filePath("source.jpg");
    heic = dir.filePath("photo.heic");
    turned = dir.filePath("turned.heic");
    profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QVERIFY(testheif::writeHalvesJpeg(jpeg, 64, 32, profile));
    // The tags must be in the JPEG before it is encoded: the metadata test expects the HEIC to
    // carry the same position and date.
    QVERIFY(testphotos::writeTags(jpeg, testphotos::cameraTags()));
    QVERIFY(testphotos::writeTags(jpeg, testphotos::gpsTags(latitude, longitude)));
    QString error;
    QVERIFY2(testheif::encodeWithHeifEnc(jpeg, heic, &error), qPrintable(error));

    // The phone's way: pixels stored as the sensor saw them, the turn in
    // the container, and an EXIF orientation that only repeats it.
    const QString turnedJpeg = dir.filePath("turned.jpg");
    QVERIFY(testheif::writeHalvesJpeg(turnedJpeg, 64, 32));
    QVERIFY(testphotos::writeTags(turnedJpeg, testphotos::gpsTags(latitude, longitude)));
    QVERIFY(testphotos::writeTags(turnedJpeg, {{"Exif.Image.Orientation", "6", "Short"}}));
    // QImageReader does not apply the EXIF orientation unless asked to, so the pixels arrive as
    // stored, 64 × 32, although the JPEG says 6. If they were turned here, the container's turn
    // would come on top of it.
    QVERIFY2(testheif::writeTurnedHeic(QImageReader(turnedJpeg).read(), 6,
                                       testheif::jpegExifSegment(turnedJpeg), turned, &error),
             qPrintable(error));
}

void HeifDecodingTest::recognisesHeifByItsFirstBytes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("heif");
    QTest::addColumn<bool>("supported");
    // The length is given because the literal begins with zero bytes, which would otherwise end
    // the string at once.
    const QByteArray size("\0\0\0\x18", 4);
    QTest::newRow("heic") << size + "ftypheic" << true << true;
    QTest::newRow("mif1") << size + "ftypmif1" << true << true;
    QTest::newRow("heix") << size + "ftypheix" << true << true;
    // The box type is the same as in the HEIF rows and only the brand after it differs, so a check
    // of "ftyp" alone would fail here.
    QTest::newRow("mp4 movie") << size + "ftypisom" << false << false;
    QTest::newRow("quicktime") << size + "ftypqt  " << false << false;
    // Ten bytes, so the brand is cut after two of its four letters. The check must answer no
    // without reading beyond the end.
    QTest::newRow("short") << size + "ftyphe" << false << false;
    // Not HEIF but still supported, which shows that the two functions answer different questions.
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01", 12) << false << true;
}

void HeifDecodingTest::recognisesHeifByItsFirstBytes()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, heif);
    QFETCH(bool, supported);
    QCOMPARE(isHeifHeader(head), heif);
    QCOMPARE(isSupportedPhotoHeader(head), supported);
}

void HeifDecodingTest::listsHeifNamesInAnyCase()
{
    QTemporaryDir folder;
    for (const char *name : {"a.HEIC", "b.heic", "c.Heif", "d.heif", "e.mov"})
        QVERIFY(writeBytes(folder.filePath(name), "x"));
    // QDir matches name patterns without regard to case unless told otherwise. The one-byte
    // contents do not matter, since only names are looked at.
    QStringList names = QDir(folder.path()).entryList(photoNamePatterns(), QDir::Files);
    names.sort();
    QCOMPARE(names, QStringList({"a.HEIC", "b.heic", "c.Heif", "d.heif"}));
}

void HeifDecodingTest::readsMetadataAsFromTheJpeg()
{
    // The HEIC goes through an already read PhotoFile and the JPEG through the path overload, so
    // both ways into readFrom are used.
    const PhotoFile file = readPhotoFile(heic);
    QVERIFY(file.supported);
    QVERIFY(file.heif);
    PhotoMetadata fromHeic;
    PhotoMetadata fromJpeg;
    QString error;
    QVERIFY2(fromHeic.readFrom(file, &error), qPrintable(error));
    QVERIFY2(fromJpeg.readFrom(jpeg, &error), qPrintable(error));

    ExifGpsData heicGps;
    ExifGpsData jpegGps;
    QVERIFY(readExifGps(fromHeic, heicGps));
    QVERIFY(readExifGps(fromJpeg, jpegGps));
    QCOMPARE(heicGps.latitude, jpegGps.latitude);
    QCOMPARE(heicGps.longitude, jpegGps.longitude);
    // The comparisons above would also pass if both files were misread alike, so the value is
    // checked against the constant as well. The tolerance is there because EXIF holds coordinates
    // as fractions.
    QVERIFY(qAbs(heicGps.latitude - latitude) < 1e-4);

    QDateTime heicDate;
    QVERIFY(readCaptureDateTime(fromHeic, heicDate));
    QCOMPARE(heicDate, QDateTime(QDate(2024, 5, 1), QTime(10, 30)));
    // The path-based readers go the same way.
    QVERIFY(readExifGps(heic, heicGps));
    QVERIFY(readCaptureDateTime(heic, heicDate));
}

void HeifDecodingTest::keepsTheEmbeddedProfile()
{
    PhotoMetadata metadata;
    QString error;
    QVERIFY(metadata.readFrom(heic, &error));
    QCOMPARE(metadata.iccProfile(), profile);
    // clear() must leave the profile in place, so the same bytes are expected before and after it.
    metadata.clear();
    QCOMPARE(metadata.iccProfile(), profile);

    const QImage image = decodeHeifImage(fileBytes(heic), &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

void HeifDecodingTest::nclxBecomesTheMatchingProfile_data()
{
    QTest::addColumn<int>("primaries");
    QTest::addColumn<int>("transfer");
    QTest::addColumn<QColorSpace>("expected");
    // Each row gives a pair of nclx code numbers and the colour space expected from them. The
    // first two rows share transfer 13 and differ only in the primaries, so both numbers have to
    // count.
    QTest::newRow("Display P3") << 12 << 13 << QColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("sRGB") << 1 << 13 << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("BT.709 curve shown as sRGB") << 1 << 1 << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("linear sRGB") << 1 << 8 << QColorSpace(QColorSpace::SRgbLinear);
    // A default QColorSpace is invalid and marks the pairs for which no profile may be made.
    QTest::newRow("unspecified") << 2 << 2 << QColorSpace();
    QTest::newRow("PQ") << 9 << 16 << QColorSpace();
}

void HeifDecodingTest::nclxBecomesTheMatchingProfile()
{
    QFETCH(int, primaries);
    QFETCH(int, transfer);
    QFETCH(QColorSpace, expected);
    const QByteArray icc = iccProfileFromNclx(primaries, transfer);
    // Empty exactly when no colour space is expected: an invented profile for an unknown pair
    // fails just as a missing one does for a known pair.
    QCOMPARE(icc.isEmpty(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(QColorSpace::fromIccProfile(icc), expected);
}

// A phone's Display P3 photo says so by an nclx description, not a profile.
void HeifDecodingTest::nclxFileComesOutWithItsProfile()
{
    const QString plainJpeg = dir.filePath("plain.jpg");
    QVERIFY(testheif::writeHalvesJpeg(plainJpeg, 64, 32));
    const QString p3 = dir.filePath("p3.heic");
    QString error;
    // Orientation 1 means no turn, the empty braces pass no EXIF, and 12 is the primaries number
    // from the Display P3 row above. Reading the metadata must therefore succeed on a file without
    // EXIF.
    QVERIFY2(testheif::writeTurnedHeic(QImageReader(plainJpeg).read(), 1, {}, p3, &error, 12),
             qPrintable(error));
    PhotoMetadata metadata;
    QVERIFY(metadata.readFrom(p3, &error));
    // Compared as colour spaces, not bytes, because this profile is made from the description and
    // was never stored in the file.
    QCOMPARE(QColorSpace::fromIccProfile(metadata.iccProfile()), QColorSpace(QColorSpace::DisplayP3));
    const QImage image = decodeHeifImage(fileBytes(p3), &error);
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

void HeifDecodingTest::containerTurnIsAppliedOnce()
{
    QString error;
    const QImage plain = decodeHeifImage(fileBytes(heic), &error);
    QCOMPARE(plain.size(), QSize(64, 32));
    // Both samples lie on the middle row, 4 pixels from the outer edges and far from the colour
    // border at x = 32, where coding blurs the halves.
    QVERIFY(isReddish(plain.pixel(4, 16)));
    QVERIFY(isBluish(plain.pixel(60, 16)));

    // Turned a quarter clockwise: the left (red) half is on top. Turned
    // twice it would lie on its side again, blue on the left.
    for (const QImage &image : {decodeHeifImage(fileBytes(turned), &error), loadUprightImage(turned)}) {
        // The decoder given bytes and the loader given a path must agree: 64 × 32 turned once is
        // 32 × 64. A loader that also obeyed the EXIF orientation would return 64 × 32 again.
        QCOMPARE(image.size(), QSize(32, 64));
        QVERIFY(isReddish(image.pixel(16, 4)));
        QVERIFY(isBluish(image.pixel(16, 60)));
    }
    PhotoMetadata metadata;
    QVERIFY(metadata.readFrom(turned, &error));
    ExifGpsData gps;
    QVERIFY(readExifGps(metadata, gps));
}

// What the batch's memory budget counts before decoding.
void HeifDecodingTest::frameSizeFromTheContainer()
{
    QCOMPARE(heifImageSize(fileBytes(heic)), QSize(64, 32));
    // The pixels are stored as 64 × 32, so the size reported without decoding must already include
    // the container's turn.
    QCOMPARE(heifImageSize(fileBytes(turned)), QSize(32, 64));
    bool turnedCopy = false;
    // Four bytes for each pixel: 64 × 32 × 4 = 8192. The flag starts false, so the next check
    // shows that the call itself sets it.
    QCOMPARE(uprightFrameBytes(readPhotoFile(heic), &turnedCopy), qint64(64 * 32 * 4));
    QVERIFY(turnedCopy);
    // Forty bytes are too few to hold the frame's description, and the answer is an invalid size,
    // not a guess.
    QCOMPARE(heifImageSize(fileBytes(heic).left(40)), QSize());
}

void HeifDecodingTest::gridCanvasFromItsDescription()
{
    // libheif stores a frame of 64 × 32 as a grid of one padded tile.
    QCOMPARE(heifDerivedCanvas(fileBytes(heic)), std::optional<QSize>(QSize(64, 32)));
    // The canvas is returned as declared even when it does not match the real frame. This gives
    // callers a number to compare before they decode.
    QCOMPARE(heifDerivedCanvas(withGridCanvas(fileBytes(heic), 8192, 16384)),
             std::optional<QSize>(QSize(8192, 16384)));
    // A file that ends too early and plain garbage, in which a length field would read as its
    // maximum, both give no canvas.
    QCOMPARE(heifDerivedCanvas(fileBytes(heic).left(300)), std::optional<QSize>());
    QCOMPARE(heifDerivedCanvas(QByteArray(64, '\xff')), std::optional<QSize>());
}

void HeifDecodingTest::undecodableFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Qt Test calls this data function after initTestCase, so the HEIC already exists when it is
    // read.
    const QByteArray real = fileBytes(heic);
    // The literal is split after \x18 because a hex escape takes in the hex digits that follow it,
    // and the f of ftyp is one. The 24 bytes match the box length of 0x18, so the first box is
    // complete and the fault lies behind it.
    QTest::newRow("ftyp then garbage") << QByteArray("\0\0\0\x18"
                                                     "ftypheic\0\0\0\0mif1heic",
                                                     24) +
                                              QByteArray(200, 'x');
    QTest::newRow("cut short") << real.left(real.size() / 3);
    QByteArray damaged = real;
    // The first half stays as it was, so the file still begins like a real photo and the failure
    // has to be found later, during decoding.
    for (qsizetype i = damaged.size() / 2; i < damaged.size(); ++i)
        damaged[i] = char(0x55);
    QTest::newRow("coded data overwritten") << damaged;
    // Decoded as declared, this would allocate half a gigabyte for a frame
    // of 64 × 32.
    QTest::newRow("grid canvas beyond the frame") << withGridCanvas(real, 8192, 16384);
    // libheif aborts the process when an identity transform is of an item
    // that is not an image: the grid made one, its tile made untyped.
    QByteArray identity = real;
    const qsizetype gridType = identity.indexOf("grid");
    const qsizetype tileType = identity.indexOf("hvc1");
    QVERIFY(gridType > 0 && tileType > 0);
    // Both replacements are four bytes for four, so the offset found for the tile stays right
    // after the first one, and so do the lengths of the boxes.
    identity.replace(gridType, 4, "iden").replace(tileType, 4, "xxxx");
    QTest::newRow("identity of a non-image") << identity;
}

void HeifDecodingTest::undecodableFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath("broken.heic");
    QVERIFY(writeBytes(path, bytes));
    QString error;
    // Refusal means a null image together with a message. The loader that takes a path must refuse
    // as well, and a crash in either would end the whole test run.
    const QImage image = decodeHeifImage(bytes, &error);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY(loadUprightImage(path).isNull());
}

QTEST_GUILESS_MAIN(HeifDecodingTest)
#include "HeifDecodingTest.moc"
