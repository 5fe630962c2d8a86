#include "photo/PhotoMetadata.h"
#include "photo/Exiv2Compat.h"
#include "photo/jpeg/JpegEncoding.h"
#include "photo/MetadataLibrary.h"
#include "photo/PhotoFile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QPainter>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>

namespace {

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(200, 40, 30));
    gradient.setColorAt(1, QColor(20, 90, 220));
    painter.fillRect(image.rect(), gradient);
    return image;
}

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// What a camera and a cataloguing tool leave in a photo: EXIF with GPS and
// a thumbnail, IPTC keywords with one repeated, and XMP.
QByteArray cameraPhoto()
{
    const QByteArray plain = jpegOf(picture(QSize(64, 48)));
    auto image = exivcompat::openMemory(reinterpret_cast<const Exiv2::byte *>(plain.constData()),
                                        size_t(plain.size()));
    image->readMetadata();
    Exiv2::ExifData &exif = image->exifData();
    exif["Exif.Image.Make"] = "Cartofolio";
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:30:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    Exiv2::URationalValue latitude;
    latitude.read("33/1 26/1 5604/100");
    exif["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
    const QByteArray thumbnail = jpegOf(picture(QSize(16, 12)));
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                            thumbnail.size());
    Exiv2::IptcData &iptc = image->iptcData();
    for (const char *keyword : {"campo", "muestreo", "campo"}) {
        Exiv2::StringValue value(keyword);
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    Exiv2::XmpData &xmp = image->xmpData();
    xmp["Xmp.dc.creator"] = "Equipo de campo";
    xmp["Xmp.xmp.Rating"] = "3";
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    io.open();
    QByteArray bytes(qsizetype(io.size()), Qt::Uninitialized);
    io.read(reinterpret_cast<Exiv2::byte *>(bytes.data()), io.size());
    io.close();
    return bytes;
}

// The library writing everything into encoded itself, the XMP included, from
// the tags of source.
QByteArray libraryWrite(const QByteArray &source, const QByteArray &encoded)
{
    auto from = exivcompat::openMemory(reinterpret_cast<const Exiv2::byte *>(source.constData()),
                                       size_t(source.size()));
    from->readMetadata();
    auto image = exivcompat::openMemory(reinterpret_cast<const Exiv2::byte *>(encoded.constData()),
                                        size_t(encoded.size()));
    image->readMetadata();
    image->setExifData(from->exifData());
    image->setIptcData(from->iptcData());
    image->setXmpData(from->xmpData());
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    io.open();
    QByteArray bytes(qsizetype(io.size()), Qt::Uninitialized);
    io.read(reinterpret_cast<Exiv2::byte *>(bytes.data()), io.size());
    io.close();
    return bytes;
}

QStringList keywords(const QByteArray &bytes)
{
    auto image = exivcompat::openMemory(reinterpret_cast<const Exiv2::byte *>(bytes.constData()),
                                        size_t(bytes.size()));
    image->readMetadata();
    QStringList found;
    for (const Exiv2::Iptcdatum &datum : image->iptcData())
        if (datum.key() == "Iptc.Application2.Keywords")
            found << QString::fromStdString(datum.toString());
    return found;
}

PhotoFile inMemory(const QByteArray &bytes)
{
    PhotoFile file;
    file.opened = file.supported = true;
    file.bytes = bytes;
    return file;
}

} // namespace

class PhotoMetadataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initializeMetadataLibrary(); }
    void writtenAsTheLibraryWritesIt_data();
    void writtenAsTheLibraryWritesIt();
    void photosWrittenAtOnceComeOutTheSame();
};

void PhotoMetadataTest::writtenAsTheLibraryWritesIt_data()
{
    QTest::addColumn<bool>("iccProfile");
    QTest::newRow("plain result") << false;
    QTest::newRow("result with a colour profile") << true;
}

void PhotoMetadataTest::writtenAsTheLibraryWritesIt()
{
    QFETCH(bool, iccProfile);
    const QByteArray source = cameraPhoto();
    QImage stamped = picture(QSize(64, 48));
    if (iccProfile)
        stamped.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray encoded = encodeJpeg(stamped, 90);
    QVERIFY(!encoded.isEmpty());

    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(inMemory(source), &error), qPrintable(error));
    QByteArray written = encoded;
    QVERIFY2(metadata.writeInto(written, &error), qPrintable(error));
    // Byte for byte: EXIF with its thumbnail, the IPTC keywords with the
    // repeated one, the XMP packet and the colour profile where they were.
    QCOMPARE(written, libraryWrite(source, encoded));
    QCOMPARE(keywords(written), QStringList({"campo", "muestreo", "campo"}));
    QVERIFY(written.contains("Equipo de campo"));
}

void PhotoMetadataTest::photosWrittenAtOnceComeOutTheSame()
{
    const QByteArray source = cameraPhoto();
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(inMemory(source), &error), qPrintable(error));
    metadata.addProcessedMark(QStringLiteral("1.0"), QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC),
                              QStringLiteral("foto.jpg"));
    const QByteArray encoded = encodeJpeg(picture(QSize(64, 48)), 90);
    QByteArray alone = encoded;
    QVERIFY2(metadata.writeInto(alone, &error), qPrintable(error));
    QVERIFY(alone.contains("cartofolio"));

    QList<QByteArray> results(32, encoded);
    QtConcurrent::blockingMap(results, [&metadata](QByteArray &bytes) {
        const PhotoMetadata own = metadata;
        QString threadError;
        if (!own.writeInto(bytes, &threadError))
            bytes.clear();
    });
    for (const QByteArray &bytes : std::as_const(results))
        QCOMPARE(bytes, alone);
}

QTEST_MAIN(PhotoMetadataTest)
#include "PhotoMetadataTest.moc"
