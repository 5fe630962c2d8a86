/*
 * Writes photos with chosen GPS tags, reads them with readExifGps() and compares the return value,
 * the four numbers and the debug output. photoWithTags() turns a row's tags into a file in a
 * folder shared by the whole run; a message handler installed around the reading then collects log
 * lines in a static list, which init() empties before each row. A position counts as a whole,
 * while direction and altitude are judged separately. Unusable tags must pass in silence, whereas
 * an unreadable file must give exactly one log line.
 */
#include "photo/ExifGps.h"

#include "TestPhotos.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using testphotos::Tag;
using Tags = QList<Tag>;
Q_DECLARE_METATYPE(Tags)

namespace {

// Collects what goes to the debug output while it lives.
class MessageCapture
{
public:
    // Installing a handler returns the one it displaces, kept here for the destructor to put back.
    // Captures that overlap must therefore end in the reverse order of their start.
    MessageCapture() { previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture() { qInstallMessageHandler(previous); }
    // Static because Qt takes a plain function pointer, which cannot carry an object. The list
    // outlives each capture, and starting a new one does not empty it.
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    // Messages of every type are stored alike and not passed on to the earlier handler.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        messages() << message;
    }
    QtMessageHandler previous = nullptr;
};

Tag tag(const char *key, const char *value, const char *type = "")
{
    return {QStringLiteral("Exif.GPSInfo.") + QLatin1String(key), QString::fromUtf8(value),
            QLatin1String(type)};
}

// Degrees, minutes and seconds: 33 + 26/60 + 56.04/3600 = 33.4489 and 70 + 40/60 + 9.48/3600 =
// 70.6693. Rows below change entries by position, so the order must stay: latitude reference,
// latitude, longitude reference, longitude.
Tags santiago(const char *latitudeRef = "S", const char *longitudeRef = "W")
{
    return {tag("GPSLatitudeRef", latitudeRef), tag("GPSLatitude", "33/1 26/1 5604/100"),
            tag("GPSLongitudeRef", longitudeRef), tag("GPSLongitude", "70/1 40/1 948/100")};
}

} // namespace

class ExifGpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsGps_data();
    void readsGps();
    void photoWithoutExifGivesZerosSilently();
    void unreadableFilesGiveOneDebugLine_data();
    void unreadableFilesGiveOneDebugLine();

private:
    QString photoWithTags(const QString &name, const Tags &tags);
    QTemporaryDir dir;
};

void ExifGpsTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

void ExifGpsTest::init()
{
    MessageCapture::messages().clear();
}

// Returns an empty path on failure, which callers must check. They call it before starting a
// capture, so the warning is not mistaken for one of readExifGps().
QString ExifGpsTest::photoWithTags(const QString &name, const Tags &tags)
{
    const QString path = dir.filePath(name);
    if (!testphotos::writePhoto(path))
        return {};
    QString error;
    if (!tags.isEmpty() && !testphotos::writeTags(path, tags, &error)) {
        qWarning() << "writeTags" << name << error;
        return {};
    }
    return path;
}

void ExifGpsTest::readsGps_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("direction");
    QTest::addColumn<double>("altitude");

    QTest::newRow("S and W negate") << "jpg" << santiago() << true << -33.4489 << -70.6693 << 0.0 << 0.0;
    QTest::newRow("lowercase s and w negate")
        << "jpg" << santiago("s", "w") << true << -33.4489 << -70.6693 << 0.0 << 0.0;
    QTest::newRow("N and E keep the sign")
        << "jpg" << santiago("N", "E") << true << 33.4489 << 70.6693 << 0.0 << 0.0;
    // "West" begins with W and still gives +70.6693: a longer reference is not cut down to its
    // first letter.
    QTest::newRow("empty and longer references keep the sign")
        << "jpg" << santiago("", "West") << true << 33.4489 << 70.6693 << 0.0 << 0.0;
    // 40 + 30/60 = 40.5, and 3 + 42/60 + 13.68/3600 = 3.7038, negated by the W.
    QTest::newRow("signed rationals")
        << "jpg"
        << Tags{tag("GPSLatitudeRef", "N"), tag("GPSLatitude", "40/1 30/1 0/1", "SRational"),
                tag("GPSLongitudeRef", "W"), tag("GPSLongitude", "3/1 42/1 1368/100", "SRational")}
        << true << 40.5 << -3.7038 << 0.0 << 0.0;

    Tags full = santiago();
    // 1239/10 gives 123.9; altitude reference 1 means below sea level, so 812/1 becomes -812.
    full << tag("GPSImgDirection", "1239/10") << tag("GPSAltitude", "812/1")
         << tag("GPSAltitudeRef", "1", "Byte");
    QTest::newRow("direction, altitude below sea level")
        << "jpg" << full << true << -33.4489 << -70.6693 << 123.9 << -812.0;
    Tags aboveSea = santiago();
    aboveSea << tag("GPSAltitude", "81235/100") << tag("GPSAltitudeRef", "0", "Byte");
    QTest::newRow("altitude reference 0")
        << "jpg" << aboveSea << true << -33.4489 << -70.6693 << 0.0 << 812.35;

    Tags twoComponents = santiago();
    // Without seconds there is no position, and the result is false. Direction and altitude must
    // be filled in all the same.
    twoComponents[1] = tag("GPSLatitude", "33/1 26/1");
    twoComponents << tag("GPSImgDirection", "90/1") << tag("GPSAltitude", "812/1")
                  << tag("GPSAltitudeRef", "1", "Byte");
    QTest::newRow("two-component latitude")
        << "jpg" << twoComponents << false << 0.0 << 0.0 << 90.0 << -812.0;

    Tags noRef = santiago();
    noRef.removeFirst();
    QTest::newRow("latitude reference missing") << "jpg" << noRef << false << 0.0 << 0.0 << 0.0 << 0.0;

    // Text where rationals belong converts to nonsense in Exiv2: absent.
    Tags textLatitude = santiago();
    textLatitude[1] = tag("GPSLatitude", "40", "Ascii");
    textLatitude << tag("GPSImgDirection", "90", "Ascii") << tag("GPSAltitude", "812", "Ascii");
    QTest::newRow("text-typed values") << "jpg" << textLatitude << false << 0.0 << 0.0 << 0.0 << 0.0;
    Tags shortLongitude = santiago();
    // The numbers look like degrees, minutes and seconds, but their type is not a rational one, so
    // the position is refused.
    shortLongitude[3] = tag("GPSLongitude", "70 40 9", "Short");
    QTest::newRow("integer-typed longitude") << "jpg" << shortLongitude << false << 0.0 << 0.0 << 0.0 << 0.0;

    // A zero denominator must never become an infinite or NaN value.
    Tags zeroDenominator = santiago();
    // One bad component of the longitude drops the latitude too. The altitude is still read, and
    // without a reference it stays positive.
    zeroDenominator[3] = tag("GPSLongitude", "70/1 40/1 948/0");
    zeroDenominator << tag("GPSImgDirection", "90/0") << tag("GPSAltitude", "812/1");
    QTest::newRow("zero denominator in the position")
        << "jpg" << zeroDenominator << false << 0.0 << 0.0 << 0.0 << 812.0;
    Tags zeroDirection = santiago();
    zeroDirection << tag("GPSImgDirection", "0/0") << tag("GPSAltitude", "812/0")
                  << tag("GPSAltitudeRef", "1", "Byte");
    QTest::newRow("zero denominator in direction and altitude")
        << "jpg" << zeroDirection << true << -33.4489 << -70.6693 << 0.0 << 0.0;

    // Unsigned rationals use their whole 32-bit range.
    Tags high = santiago();
    // 3000000000 is above 2147483647; taken as signed it would turn into -1294967296 and give
    // about -1295 instead of 3000.
    high << tag("GPSAltitude", "3000000000/1000000");
    QTest::newRow("unsigned rational above 2^31")
        << "jpg" << high << true << -33.4489 << -70.6693 << 0.0 << 3000.0;

    QTest::newRow("PNG") << "png" << full << true << -33.4489 << -70.6693 << 123.9 << -812.0;
    QTest::newRow("TIFF") << "tif" << full << true << -33.4489 << -70.6693 << 123.9 << -812.0;
}

void ExifGpsTest::readsGps()
{
    QFETCH(QString, suffix);
    QFETCH(Tags, tags);
    QFETCH(bool, found);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, direction);
    QFETCH(double, altitude);

    // Rows share one folder, so the counter gives each its own file name.
    static int photoNumber = 0;
    const QString path = photoWithTags(QStringLiteral("gps%1.%2").arg(++photoNumber).arg(suffix), tags);
    QVERIFY(!path.isEmpty());

    ExifGpsData data;
    // Filled with a value that no row expects, so a zero in the result must have been written by
    // readExifGps() and not just left there.
    data.latitude = data.longitude = data.direction = data.altitude = 99.0;
    MessageCapture capture;
    QCOMPARE(readExifGps(path, data), found);
    QCOMPARE(MessageCapture::messages(), QStringList());
    // An absolute tolerance also works where zero is expected, and NaN or infinity fails it.
    // Seventeen digits show a double exactly enough to tell it from its neighbours.
    QVERIFY2(std::fabs(data.latitude - latitude) < 1e-12,
             qPrintable(QString::number(data.latitude, 'g', 17)));
    QVERIFY2(std::fabs(data.longitude - longitude) < 1e-12,
             qPrintable(QString::number(data.longitude, 'g', 17)));
    QVERIFY2(std::fabs(data.direction - direction) < 1e-12,
             qPrintable(QString::number(data.direction, 'g', 17)));
    QVERIFY2(std::fabs(data.altitude - altitude) < 1e-12,
             qPrintable(QString::number(data.altitude, 'g', 17)));
}

void ExifGpsTest::photoWithoutExifGivesZerosSilently()
{
    const QString path = photoWithTags(QStringLiteral("plain.jpg"), {});
    QVERIFY(!path.isEmpty());
    // Makes sure the photo really carries no Exif key, or the test would not cover the case it is
    // meant for.
    QVERIFY(testphotos::allKeys(path).isEmpty());

    ExifGpsData data;
    data.latitude = data.longitude = data.direction = data.altitude = 99.0;
    MessageCapture capture;
    QVERIFY(!readExifGps(path, data));
    QCOMPARE(MessageCapture::messages(), QStringList());
    QCOMPARE(data.latitude, 0.0);
    QCOMPARE(data.longitude, 0.0);
    QCOMPARE(data.direction, 0.0);
    QCOMPARE(data.altitude, 0.0);
}

void ExifGpsTest::unreadableFilesGiveOneDebugLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("text file named .jpg") << "notes.jpg" << QByteArray("not a photo\n");
    // The length is given because the bytes include zeros, where a plain literal would end. The
    // literal is split because "f" is a hex digit and would be drawn into the escape before it;
    // the "E" of the truncated JPEG is split off likewise.
    QTest::newRow("movie named .jpg") << "clip.jpg"
                                      << QByteArray("\x00\x00\x00\x18"
                                                    "ftypmp42",
                                                    12);
    // Passes the signature test, then Exiv2 itself fails.
    QTest::newRow("truncated JPEG") << "broken.jpg"
                                    << QByteArray("\xFF\xD8\xFF\xE1\x00\x40"
                                                  "Exif",
                                                  10);
    QTest::newRow("missing file") << "missing.jpg" << QByteArray();
}

void ExifGpsTest::unreadableFilesGiveOneDebugLine()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);

    const QString path = dir.filePath(name);
    // Empty content means that the file is not created at all. Otherwise the QFile closes at the
    // end of the block, so its buffered bytes are written before the reading starts.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    ExifGpsData data;
    MessageCapture capture;
    QVERIFY(!readExifGps(path, data));
    const QStringList messages = MessageCapture::messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QLatin1String("Error leyendo EXIF: ")),
             qPrintable(messages.first()));
    // Something must follow the prefix: a line without a reason is not enough.
    QVERIFY(messages.first().size() > QStringLiteral("Error leyendo EXIF: ").size());
    QCOMPARE(data.latitude, 0.0);
    QCOMPARE(data.longitude, 0.0);
}

QTEST_GUILESS_MAIN(ExifGpsTest)
#include "ExifGpsTest.moc"
