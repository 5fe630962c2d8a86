/*
 * Checks that the tags of one JPEG can be written into another without loss or unwanted change.
 * Everything happens in memory: inMemory wraps the bytes as a PhotoFile, readFrom takes the tags
 * out, and writeInto puts them into a freshly encoded picture. The first test compares the result
 * byte for byte with what Exiv2 writes itself, the second repeats the write on several threads,
 * and the third uses hand-built XMP and IPTC blocks to show which bytes stay as they were. The
 * metadata library is initialised before any of them runs.
 */
#include "photo/PhotoMetadata.h"
#include "photo/Exiv2Compat.h"
#include "photo/MetadataLibrary.h"
#include "photo/PhotoFile.h"
#include "photo/jpeg/JpegEncoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QPainter>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// The same size gives the same pixels on each call, so two encodings of the picture can be
// compared byte for byte.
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
    // The cast selects the 16-bit unsigned type that EXIF uses for the orientation; a plain int
    // would be stored as another type.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:30:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds as fractions: 33 + 26/60 + 56.04/3600 is about 33.4489, and the
    // reference "S" makes it south.
    latitude.read("33/1 26/1 5604/100");
    exif["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
    const QByteArray thumbnail = jpegOf(picture(QSize(16, 12)));
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                            thumbnail.size());
    Exiv2::IptcData &iptc = image->iptcData();
    for (const char *keyword : {"campo", "muestreo", "campo"}) {
        Exiv2::StringValue value(keyword);
        // add() appends another entry even when the key exists, which keeps the second "campo".
        // Assigning through the key would replace the value instead.
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    Exiv2::XmpData &xmp = image->xmpData();
    xmp["Xmp.dc.creator"] = "Equipo de campo";
    xmp["Xmp.xmp.Rating"] = "3";
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    io.open();
    // The written photo is read back from the library's own buffer. The bytes in plain are still
    // those without tags, and the new size is known only after writing.
    QByteArray bytes(qsizetype(io.size()), Qt::Uninitialized);
    io.read(reinterpret_cast<Exiv2::byte *>(bytes.data()), io.size());
    io.close();
    return bytes;
}

// The library writing everything into encoded itself, the XMP included, from
// the tags of source.
QByteArray libraryWrite(const QByteArray &source, const QByteArray &encoded)
{
    // This is the reference that writeInto is measured against, so it uses Exiv2 alone and nothing
    // of PhotoMetadata.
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
    // Goes through the entries in stored order and collects them in a list, not a set, so that
    // repeats and their order can be checked.
    for (const Exiv2::Iptcdatum &datum : image->iptcData())
        if (datum.key() == "Iptc.Application2.Keywords")
            found << QString::fromStdString(datum.toString());
    return found;
}

PhotoFile inMemory(const QByteArray &bytes)
{
    PhotoFile file;
    // Both flags have to be set, because readFrom refuses a file that is not marked as opened and
    // supported, whatever its bytes are.
    file.opened = file.supported = true;
    file.bytes = bytes;
    return file;
}

} // namespace

class PhotoMetadataTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the library is ready before any thread uses
    // it.
    void initTestCase() { initializeMetadataLibrary(); }
    void writtenAsTheLibraryWritesIt_data();
    void writtenAsTheLibraryWritesIt();
    void photosWrittenAtOnceComeOutTheSame();
    void blocksLeftAloneAreWrittenAsTheyWere_data();
    void blocksLeftAloneAreWrittenAsTheyWere();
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
    // Only the colour space is set, the pixels are not converted. This row checks that a profile
    // already in the encoded file survives the writing of the tags.
    if (iccProfile)
        stamped.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray encoded = encodeJpeg(stamped, 90);
    QVERIFY(!encoded.isEmpty());

    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(inMemory(source), &error), qPrintable(error));
    // writeInto changes the array it is given. Working on a copy leaves encoded as it was, so the
    // library's version below starts from the same bytes.
    QByteArray written = encoded;
    QVERIFY2(metadata.writeInto(written, &error), qPrintable(error));
    // Byte for byte: EXIF with its thumbnail, the IPTC keywords with the
    // repeated one, the XMP packet and the colour profile where they were.
    QCOMPARE(written, libraryWrite(source, encoded));
    // Checked on its own, because the comparison above would still pass if both sides had dropped
    // the repeated keyword.
    QCOMPARE(keywords(written), QStringList({"campo", "muestreo", "campo"}));
    QVERIFY(written.contains("Equipo de campo"));
}

void PhotoMetadataTest::photosWrittenAtOnceComeOutTheSame()
{
    const QByteArray source = cameraPhoto();
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(inMemory(source), &error), qPrintable(error));
    // The version, time and name are fixed, so each write of the mark can produce the same bytes.
    metadata.addProcessedMark(QStringLiteral("1.0"), QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC),
                              QStringLiteral("foto.jpg"));
    const QByteArray encoded = encodeJpeg(picture(QSize(64, 48)), 90);
    QByteArray alone = encoded;
    QVERIFY2(metadata.writeInto(alone, &error), qPrintable(error));
    // The search is case-sensitive. The camera make in the source has a capital C, so only the
    // added mark can match.
    QVERIFY(alone.contains("cartofolio"));

    // The 32 entries share one buffer until a thread first writes to its own. Qt then gives that
    // entry a separate copy, and encoded stays unchanged.
    QList<QByteArray> results(32, encoded);
    QtConcurrent::blockingMap(results, [&metadata](QByteArray &bytes) {
        // The copy is made inside the worker, so copying one shared object from several threads at
        // once is tested as well as writing.
        const PhotoMetadata own = metadata;
        QString threadError;
        if (!own.writeInto(bytes, &threadError))
            bytes.clear();
    });
    for (const QByteArray &bytes : std::as_const(results))
        QCOMPARE(bytes, alone);
}

namespace {

QByteArray segment(int marker, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.append(char(0xFF)).append(char(marker));
    // The length counts its own two bytes but not the marker, high byte first: a payload of 32
    // bytes gives 0x00, 0x22. Two bytes allow at most 65533 bytes of payload.
    bytes.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return bytes + payload;
}

// The segments of a JPEG's header of one kind, as they are.
QList<QByteArray> segmentsOf(const QByteArray &jpeg, int marker, const QByteArray &start)
{
    QList<QByteArray> found;
    // Starts behind the two bytes that open a JPEG.
    qsizetype at = 2;
    // Stops at 0xDA, the start of the scan, because what follows is coded picture data that has no
    // segment lengths to step by. The size check keeps the four bytes read here within the array.
    while (at + 4 <= jpeg.size() && quint8(jpeg.at(at + 1)) != 0xDA) {
        // The stored length leaves out the two marker bytes, so they are added. Length bytes 0x01
        // and 0x04 mean 260, and the whole segment takes 262.
        const qsizetype length = 2 + (qsizetype(quint8(jpeg.at(at + 2))) << 8 | quint8(jpeg.at(at + 3)));
        const QByteArray whole = jpeg.mid(at, length);
        // The text is compared after marker and length, because segments of different content can
        // share a marker, as EXIF and XMP do with 0xE1.
        if (quint8(jpeg.at(at + 1)) == marker && whole.mid(4).startsWith(start))
            found << whole;
        at += length;
    }
    return found;
}

// An XMP packet as an editor writes it, empty title and rights included.
const char editorPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Santiago\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:title>\n"
    "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:rights>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// A Photoshop segment whose IPTC block has a time without a zone, and a
// resource of its own beside it.
QByteArray photoshopSegment()
{
    // Lengths are given throughout because the data contains zero bytes. The literals below are
    // split where text follows a hex escape, since its leading digits would be taken into the
    // escape.
    QByteArray iptc("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8); // UTF-8
    // Five bytes of header and six of text make 11; the date below has 5 + 8 = 13.
    iptc.append("\x1C\x02\x3C\x00\x06"
                "103000",
                11); // TimeCreated
    iptc.append("\x1C\x02\x37\x00\x08"
                "20240501",
                13); // DateCreated
    QByteArray payload("Photoshop 3.0\0", 14);
    payload.append("8BIM\x04\x04\0\0", 8);
    // The size takes four bytes, high byte first. One byte is enough for this block of 8 + 11 + 13
    // = 32 bytes, but a block of 256 or more would need the others too.
    payload.append(char(0)).append(char(0)).append(char(0)).append(char(iptc.size()));
    payload.append(iptc);
    // Resources are padded to an even length, and the padding is not counted in the size. The
    // present 32 bytes need none; the step matters once the text above changes to an odd length.
    if (iptc.size() % 2)
        payload.append(char(0));
    payload.append("8BIM\x04\x0C\0\0\0\0\0\x04"
                   "abcd",
                   16);
    return segment(0xED, payload);
}

} // namespace

void PhotoMetadataTest::blocksLeftAloneAreWrittenAsTheyWere_data()
{
    QTest::addColumn<bool>("turned");
    QTest::newRow("only the mark added") << false;
    QTest::newRow("stored upright, the XMP orientation too") << true;
}

void PhotoMetadataTest::blocksLeftAloneAreWrittenAsTheyWere()
{
    QFETCH(bool, turned);
    const QByteArray plain = encodeJpeg(picture(QSize(64, 48)), 90);
    // The identifier has 28 characters, and the zero that ends it belongs to the segment, hence
    // 29.
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + editorPacket;
    const QByteArray photoshop = photoshopSegment();
    // Both blocks go directly behind the two opening bytes, ahead of the encoder's own segments.
    const QByteArray source = plain.left(2) + segment(0xE1, xmp) + photoshop + plain.mid(2);
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(inMemory(source), &error), qPrintable(error));
    if (turned)
        metadata.setUprightOrientation();
    metadata.addProcessedMark(QStringLiteral("1.0"), QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    // The target is encoded anew and has none of the blocks, so whatever is found in it below was
    // put there by writeInto.
    QByteArray written = encodeJpeg(picture(QSize(64, 48)), 90);
    QVERIFY2(metadata.writeInto(written, &error), qPrintable(error));

    // The IPTC block and the resource beside it byte for byte: the time
    // gains no zone.
    QCOMPARE(segmentsOf(written, 0xED, "Photoshop"), QList<QByteArray>{photoshop});
    const QList<QByteArray> packets = segmentsOf(written, 0xE1, "http://ns.adobe.com/xap/1.0/");
    QCOMPARE(packets.size(), 1);
    // Skips 4 bytes of marker and length and the 29 of the identifier, so that the packet starts
    // with its own first character.
    const QByteArray packet = packets.first().mid(4 + 29);
    QVERIFY(packet.contains("cartofolio:stamped"));
    // The editor's description, empty title and rights included, as it was.
    const QByteArray description =
        QByteArray(editorPacket).left(QByteArray(editorPacket).indexOf(" </rdf:RDF>"));
    // Changed otherwise, the library writes the packet anew.
    QCOMPARE(packet.startsWith(description), !turned);
    // Read back through the library, so the values are checked whichever way the packet was
    // written, with the old text kept or all of it new.
    auto image = exivcompat::openMemory(reinterpret_cast<const Exiv2::byte *>(written.constData()),
                                        size_t(written.size()));
    image->readMetadata();
    QCOMPARE(QString::fromStdString(image->xmpData()["Xmp.cartofolio.stamped"].toString()),
             QStringLiteral("True"));
    QCOMPARE(QString::fromStdString(image->xmpData()["Xmp.photoshop.City"].toString()),
             QStringLiteral("Santiago"));
    // The editor's packet says 6. Only setUprightOrientation may change that to 1; adding the mark
    // alone must leave it.
    QCOMPARE(QString::fromStdString(image->xmpData()["Xmp.tiff.Orientation"].toString()),
             turned ? QStringLiteral("1") : QStringLiteral("6"));
}

QTEST_MAIN(PhotoMetadataTest)
#include "PhotoMetadataTest.moc"
