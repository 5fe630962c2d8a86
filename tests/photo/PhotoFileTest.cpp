/*
 * Checks that one read of a photo can serve the metadata, position, date and picture readers
 * alike. readPhotoFile returns the path, whether the file opened, whether its format is supported
 * and, for supported formats only, its bytes; the other readers then take that object in place of
 * a path. The results are compared with those of the path-based calls on generated photos. A file
 * of another format has no bytes in the object and is decoded from a path passed beside it.
 */
#include "photo/PhotoFile.h"
#include "photo/CaptureDate.h"
#include "photo/ExifGps.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoMetadata.h"

#include "TestFiles.h"
#include "TestPhotos.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using testfiles::fileBytes;
using testfiles::writeBytes;

} // namespace

class PhotoFileTest : public QObject
{
    Q_OBJECT

private slots:
    void readOnce_data();
    void readOnce();
    void oneReadServesEveryReader();
    void otherFormatsDecodeFromTheirPath();
};

void PhotoFileTest::readOnce_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // empty: a generated photo
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("supported");
    QTest::newRow("jpeg") << QStringLiteral("a.jpg") << QByteArray() << true << true;
    QTest::newRow("png") << QStringLiteral("a.png") << QByteArray() << true << true;
    QTest::newRow("tiff") << QStringLiteral("a.tiff") << QByteArray() << true << true;
    // It begins with the same "ftyp" box as a HEIF photo and carries a photo's extension, so only
    // the brand can give it away. The filler makes it longer than a header, so shortness is not
    // the reason for refusal.
    QTest::newRow("movie named .jpg")
        << QStringLiteral("m.jpg") << QByteArray::fromHex("00000018") + "ftypqt  " + QByteArray(64, '\x7f')
        << true << false;
    // The right first two bytes of a JPEG, but no more: the file opens and is still not supported.
    QTest::newRow("shorter than a header")
        << QStringLiteral("s.jpg") << QByteArray("\xFF\xD8") << true << false;
    QTest::newRow("missing") << QStringLiteral("missing.jpg") << QByteArray() << false << false;
}

void PhotoFileTest::readOnce()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, opened);
    QFETCH(bool, supported);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    // The flag also decides whether the file is created at all, which is how the "missing" row
    // gets a path with nothing behind it.
    if (opened)
        QVERIFY(content.isEmpty() ? testphotos::writePhoto(path) : writeBytes(path, content));

    const PhotoFile file = readPhotoFile(path);
    QCOMPARE(file.path, path);
    QCOMPARE(file.opened, opened);
    QCOMPARE(file.supported, supported);
    // Only photos are read whole: a large movie must not be.
    QCOMPARE(file.bytes, supported ? fileBytes(path) : QByteArray());

    PhotoMetadata metadata;
    QString error;
    // readFrom must follow the flags in the object: it fails for what is not supported, and the
    // message tells a file that could not be opened from one of the wrong kind.
    QCOMPARE(metadata.readFrom(file, &error), supported);
    if (!supported)
        QCOMPARE(error, opened ? QStringLiteral("formato de archivo no admitido")
                               : QStringLiteral("no se pudo abrir el archivo"));
}

void PhotoFileTest::oneReadServesEveryReader()
{
    // A camera held upright: a landscape frame, the orientation tag 6, a GPS
    // block and a capture date.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(testphotos::writePhoto(path, QSize(64, 48)));
    QVERIFY(testphotos::writeTags(path, testphotos::gpsTags(-33.43667, -70.5) + testphotos::cameraTags() +
                                            QList<testphotos::Tag>{{"Exif.Image.Orientation", "6", {}}}));

    const PhotoFile file = readPhotoFile(path);
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(file, &error), qPrintable(error));

    ExifGpsData fromMetadata;
    ExifGpsData fromPath;
    QVERIFY(readExifGps(metadata, fromMetadata));
    QVERIFY(readExifGps(path, fromPath));
    // Exact equality is right here, since both values come from the same stored fractions. Only
    // the comparison with the written number below needs a tolerance.
    QCOMPARE(fromMetadata.latitude, fromPath.latitude);
    QCOMPARE(fromMetadata.longitude, fromPath.longitude);
    // The latitude is negative, so adding 33.43667 should give almost 0. With the sign lost the
    // sum would be about 66.9.
    QVERIFY(std::abs(fromMetadata.latitude + 33.43667) < 1e-4);

    QDateTime dateFromMetadata;
    QDateTime dateFromPath;
    QVERIFY(readCaptureDateTime(metadata, dateFromMetadata));
    QVERIFY(readCaptureDateTime(path, dateFromPath));
    QCOMPARE(dateFromMetadata, dateFromPath);
    QCOMPARE(dateFromMetadata, QDateTime(QDate(2024, 5, 1), QTime(10, 30)));

    // The empty second argument leaves no path to fall back on, so the picture has to come from
    // the bytes already in memory.
    const QImage upright = loadUprightImage(file, QString());
    // Orientation 6 is a quarter turn, so 64 × 48 becomes 48 × 64.
    QCOMPARE(upright.size(), QSize(48, 64));
    QCOMPARE(upright, loadUprightImage(path));

    // Metadata without a GPS block or a date gives neither.
    PhotoMetadata empty;
    // The variables still hold the values read above, so the return value alone tells that nothing
    // was found.
    QVERIFY(!readExifGps(empty, fromMetadata));
    QVERIFY(!readCaptureDateTime(empty, dateFromMetadata));
}

void PhotoFileTest::otherFormatsDecodeFromTheirPath()
{
    // A BMP named .jpg: never handed to the metadata library, still decoded
    // by the toolkit from the file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bitmap.jpg"));
    // The last argument sets the format written, whatever the name says, so content and extension
    // disagree.
    QVERIFY(testphotos::writePhoto(path, QSize(32, 24), Qt::blue, "bmp"));
    const PhotoFile file = readPhotoFile(path);
    QVERIFY(file.opened);
    QVERIFY(!file.supported);
    // The object holds no bytes for an unsupported format, so the loader depends on the path given
    // here.
    QCOMPARE(loadUprightImage(file, path).size(), QSize(32, 24));
    // The object still names the real bitmap, yet the result is null: the path passed as the
    // argument is the one that counts.
    QVERIFY(loadUprightImage(file, dir.filePath(QStringLiteral("missing.bmp"))).isNull());
}

QTEST_MAIN(PhotoFileTest)
#include "PhotoFileTest.moc"
