/*
 * Checks the two ways a photo gets its position: from metadata already read from its EXIF block,
 * and from a table row found by file name. Both functions are called directly, without a batch.
 * They fill the facts of a PhotoContext, add to a list of log lines and return whether a position
 * was found.
 */
#include "processing/PhotoPositioning.h"
#include "geo/Utm.h"
#include "photo/PhotoMetadata.h"

#include "TestPhotos.h"

#include <QTemporaryDir>
#include <QtTest>

class PhotoPositioningTest : public QObject
{
    Q_OBJECT

private slots:
    void fromExif_data();
    void fromExif();
    void fromTable();
};

void PhotoPositioningTest::fromExif_data()
{
    QTest::addColumn<bool>("withGps");
    // The flag decides whether GPS tags are written and is also the expected return value.
    QTest::newRow("GPS block") << true;
    QTest::newRow("no GPS block") << false;
}

void PhotoPositioningTest::fromExif()
{
    QFETCH(bool, withGps);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(testphotos::writePhoto(path));
    if (withGps)
        QVERIFY(testphotos::writeTags(path, testphotos::gpsTags(-33.43667, -70.5)));
    PhotoMetadata metadata;
    QString error;
    QVERIFY2(metadata.readFrom(path, &error), qPrintable(error));
    // The metadata read once is all it needs: the file may be gone (renamed).
    QVERIFY(QFile::remove(path));

    PhotoContext photo;
    photo.listedPath = path;
    photo.fileName = QStringLiteral("photo.jpg");
    QStringList lines;
    QCOMPARE(positionFromExif(metadata, photo, lines), withGps);

    QCOMPARE(photo.facts.hasLatLon, withGps);
    QCOMPARE(lines.size(), 1);
    if (!withGps) {
        QCOMPARE(lines.first(),
                 QStringLiteral("Datos GPS no encontrados en EXIF para photo.jpg: la foto no se modifica."));
        QCOMPARE(photo.positionSource, PositionSource::None);
        return;
    }
    QVERIFY2(lines.first().startsWith(QStringLiteral("Lat: -33.4367, Lon: -70.5")),
             qPrintable(lines.first()));
    // EXIF stores degrees as fractions, so the value read back may differ slightly; 1e-4 degrees
    // of latitude are about 11 metres.
    QVERIFY(std::abs(photo.facts.latitude + 33.43667) < 1e-4);
    QVERIFY(std::abs(photo.facts.longitude + 70.5) < 1e-4);
    // Longitude -70.5 lies 109.5 degrees east of -180; divided by 6 that is 18.25, so the zone is
    // the 19th. Latitude -33.4 falls in band H, from -40 to -32.
    QCOMPARE(photo.facts.position.zone, 19);
    QCOMPARE(photo.facts.position.zoneLetter, 'H');
}

void PhotoPositioningTest::fromTable()
{
    TxtPhotoRecord row;
    row.zone = 19;
    row.zoneLetter = 'H';
    row.easting = 346000.0;
    row.northing = 6300000.0;
    const TxtDataMap table{{QStringLiteral("photo.jpg"), row}};

    PhotoContext photo;
    photo.fileName = QStringLiteral("photo.jpg");
    QStringList lines;
    QVERIFY(positionFromTable(table, photo, lines));
    // The latitude and longitude of the stamp follow from the row.
    double latitude = 0.0;
    double longitude = 0.0;
    // The expected values come from the same conversion, so this checks that the row's numbers are
    // passed on correctly, not how exact the conversion is.
    utmToLatLon(19, 'H', 346000.0, 6300000.0, latitude, longitude);
    QVERIFY(photo.facts.hasLatLon);
    QCOMPARE(photo.facts.latitude, latitude);
    QCOMPARE(photo.facts.longitude, longitude);

    PhotoContext other;
    other.fileName = QStringLiteral("other.jpg");
    QVERIFY(!positionFromTable(table, other, lines));
    QVERIFY(!other.facts.hasLatLon);
    // The list is shared by both calls, so the message for the second photo is looked for at its
    // end.
    QCOMPARE(lines.last(),
             QStringLiteral(
                 "Coordenadas UTM no encontradas en archivo TXT para other.jpg: la foto no se modifica."));
}

QTEST_MAIN(PhotoPositioningTest)
#include "PhotoPositioningTest.moc"
