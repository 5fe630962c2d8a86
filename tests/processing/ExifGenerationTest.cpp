/*
 * Checks the EXIF tags that a batch generates from a table row, first through the conversion
 * functions alone and then by reading back photos that went through a whole batch. The batch tests
 * share one helper, which writes a tagged photo and a one-row table, runs the batch and hands back
 * the photo path and the log lines. Values are compared as exact fractions, and one test reads the
 * file again with the exiv2 command-line tool, which must be installed. Other tests cover what
 * happens to the metadata a photo already had, the conversion of GPS time to UTC and rows with
 * values left out.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"

#include "photo/ExifGeneration.h"
#include "processing/TableExifTags.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <cmath>
#include <ctime>
#include <limits>

using namespace pipelinefixture;

namespace {

using Rationals = QList<QPair<qint64, qint64>>;

// Sets the process's time zone for the lifetime of the object.
class TimeZoneOverride
{
public:
    // Whether TZ was set is kept apart from its value, because an unset variable and an empty one
    // both read as empty. tzset() makes the C library take up the new value.
    explicit TimeZoneOverride(const QByteArray &tz)
        : hadTz(qEnvironmentVariableIsSet("TZ")), oldTz(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    // Removes the variable if it was not set before, as putting back an empty value would not be
    // the same. The C library then has to be told again.
    ~TimeZoneOverride()
    {
        if (hadTz)
            qputenv("TZ", oldTz);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool hadTz;
    QByteArray oldTz;
};

// key -> (type, value) as the exiv2 command-line tool prints them.
QMap<QString, QPair<QString, QString>> readWithExiv2Tool(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-PEkyv"), path});
    QMap<QString, QPair<QString, QString>> tags;
    // A tool that is missing or takes over 30 seconds gives an empty map, so the caller's
    // comparisons fail instead of the test hanging.
    if (!tool.waitForFinished(30000))
        return tags;
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The tool pads its columns with spaces. Once these are collapsed, the first word is the
        // key, the second the type and the rest the value, so "33/1 26/1 56040/1000" is joined
        // again from three words. Lines without a value are dropped.
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() >= 3)
            tags.insert(parts[0], {parts[1], parts.mid(2).join(QLatin1Char(' '))});
    }
    return tags;
}

// If the set-up fails, lines stays empty while photo already holds the path, so the caller's
// checks on the log or the tags fail.
struct GeneratedRun
{
    QString photo;
    QStringList lines;
};

// One photo through a table-mode batch with EXIF generation.
GeneratedRun runGenerated(const QString &dir, const QString &fileName, const QString &row,
                          const QList<testphotos::Tag> &sourceTags = testphotos::cameraTags(),
                          bool embed = true)
{
    GeneratedRun run;
    run.photo = QDir(dir).filePath(QStringLiteral("photos/") + fileName);
    QDir(dir).mkpath(QStringLiteral("photos"));
    if (!testphotos::writePhoto(run.photo) || !testphotos::writeTags(run.photo, sourceTags))
        return run;
    // The table lies beside the photos folder, not in it, so the batch folder holds nothing but
    // the photo.
    const QString table = QDir(dir).filePath(QStringLiteral("table.csv"));
    if (!writeTable(table, {row}))
        return run;
    ProcessingOptions options = tableOptions(table);
    options.embedTxtInExif = embed;
    run.lines = runBatch(QDir(dir).filePath(QStringLiteral("photos")), options);
    return run;
}

// Has tags in Exif, IPTC and XMP, so a test can tell whether generation clears all three kinds.
// The position is in the south and west, unlike the table row it is used with.
QList<testphotos::Tag> richSourceTags()
{
    QList<testphotos::Tag> tags = testphotos::cameraTags();
    tags << testphotos::gpsTags(-33.4489, -70.6693);
    tags << testphotos::Tag{QStringLiteral("Exif.Photo.ExposureTime"), QStringLiteral("1/250"), {}};
    tags << testphotos::Tag{QStringLiteral("Iptc.Application2.Caption"), QStringLiteral("Quebrada"), {}};
    tags << testphotos::Tag{QStringLiteral("Xmp.dc.title"), QStringLiteral("Cerro"), {}};
    return tags;
}

} // namespace

class ExifGenerationTest : public QObject
{
    Q_OBJECT

private slots:
    void degreeTriples_data();
    void degreeTriples();
    void saturatedRounding_data();
    void saturatedRounding();
    void directionIsNeitherNegativeNorReduced();
    void workedExampleReadsBackExactly_data();
    void workedExampleReadsBackExactly();
    void rowWithoutOrientationOrAltitudeWritesNeither();
    void sourceMetadataIsReplacedOnlyByGeneration_data();
    void sourceMetadataIsReplacedOnlyByGeneration();
    void gpsDateIsUtc_data();
    void gpsDateIsUtc();
    void missingDateIsNeverWritten();
};

void ExifGenerationTest::degreeTriples_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QList<quint32>>("expected"); // d, m, s1000

    // The sign is dropped, as the hemisphere goes into a separate tag. For 33.4489, 0.4489 * 60
    // gives 26.934 minutes, and 0.934 * 60 gives 56.04 seconds, stored as 56040 thousandths.
    QTest::newRow("south latitude") << -33.4489 << QList<quint32>{33, 26, 56040};
    QTest::newRow("west longitude") << -70.6693 << QList<quint32>{70, 40, 9480};
    QTest::newRow("zero") << 0.0 << QList<quint32>{0, 0, 0};
    // The seconds come to 59.999964, which rounds to 60000 thousandths. The result stays at 10,
    // 59, 60 and is not carried over to 11 degrees.
    QTest::newRow("seconds not carried") << 10.99999999 << QList<quint32>{10, 59, 60000};
}

void ExifGenerationTest::degreeTriples()
{
    QFETCH(double, degrees);
    QFETCH(QList<quint32>, expected);
    const QList<UnsignedRational> triple = exifDegreeTriple(degrees);
    QCOMPARE(triple.size(), 3);
    // Degrees and minutes are whole numbers; only the seconds are stored in thousandths.
    const QList<quint32> denominators{1, 1, 1000};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(triple[i].numerator, expected[i]);
        QCOMPARE(triple[i].denominator, denominators[i]);
    }
}

void ExifGenerationTest::saturatedRounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("half away from zero") << 2.5 << quint32(3);
    QTest::newRow("below half") << 1230.4999 << quint32(1230);
    QTest::newRow("negative") << -4.6 << quint32(0);
    // Values outside the range of quint32 go to its nearest end, and a value that is not a number
    // becomes 0. Casting such doubles directly would be undefined behaviour.
    QTest::newRow("too large") << 1e20 << std::numeric_limits<quint32>::max();
    QTest::newRow("not a number") << std::nan("") << quint32(0);
}

void ExifGenerationTest::saturatedRounding()
{
    QFETCH(double, value);
    QFETCH(quint32, expected);
    QCOMPARE(saturatedUnsigned(value), expected);
}

void ExifGenerationTest::directionIsNeitherNegativeNorReduced()
{
    // Gives the direction tag as numerator and denominator, or -1 and -1 if the tag is absent,
    // which no expected value equals. The date passed in plays no part in the result.
    const auto directionOf = [](double orientation) {
        PhotoPosition position;
        position.orientation = orientation;
        position.hasOrientation = true;
        for (const ExifTagValue &tag : generateExifTags(position, QDateTime::currentDateTime()))
            if (tag.key == QLatin1String("Exif.GPSInfo.GPSImgDirection") && tag.rationals.size() == 1)
                return qMakePair(qint64(tag.rationals[0].numerator), qint64(tag.rationals[0].denominator));
        return qMakePair(qint64(-1), qint64(-1));
    };
    // A negative angle becomes 0 instead of turning into 350, and 370 degrees stays 370 instead of
    // wrapping round to 10. Both are stored in hundredths.
    QCOMPARE(directionOf(-10.0), qMakePair(qint64(0), qint64(100)));
    QCOMPARE(directionOf(370.0), qMakePair(qint64(37000), qint64(100)));
}

void ExifGenerationTest::workedExampleReadsBackExactly_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("jpeg") << QStringLiteral("IMG_1.jpg");
    QTest::newRow("png") << QStringLiteral("IMG_1.png");
}

void ExifGenerationTest::workedExampleReadsBackExactly()
{
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const GeneratedRun run =
        runGenerated(dir.path(), fileName,
                     tableRow(fileName, -33.4489, -70.6693, QStringLiteral("45.5"),
                              QStringLiteral("2024-05-01 10:30:00"), QStringLiteral("-12.3")));
    QVERIFY2(run.lines.contains(QStringLiteral("Generando nuevos metadatos EXIF desde datos TXT para ") +
                                fileName),
             qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains(QStringLiteral("Metadatos escritos para ") + fileName));

    const QString &photo = run.photo;
    QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.GPSInfo.GPSLatitudeRef")), QStringLiteral("S"));
    // The parentheses around the expected list are needed: without them the macro would take the
    // commas inside the braces as separators between its arguments.
    QCOMPARE(testphotos::readRationals(photo, QStringLiteral("Exif.GPSInfo.GPSLatitude")),
             (Rationals{{33, 1}, {26, 1}, {56040, 1000}}));
    QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.GPSInfo.GPSLongitudeRef")), QStringLiteral("W"));
    QCOMPARE(testphotos::readRationals(photo, QStringLiteral("Exif.GPSInfo.GPSLongitude")),
             (Rationals{{70, 1}, {40, 1}, {9480, 1000}}));
    QCOMPARE(testphotos::readRationals(photo, QStringLiteral("Exif.GPSInfo.GPSImgDirection")),
             (Rationals{{4550, 100}}));
    // The altitude of -12.3 is stored without its sign, as 1230 hundredths. That it lies below sea
    // level is told by the reference tag, which must be 1.
    QCOMPARE(testphotos::readRationals(photo, QStringLiteral("Exif.GPSInfo.GPSAltitude")),
             (Rationals{{1230, 100}}));
    QCOMPARE(testphotos::tagType(photo, QStringLiteral("Exif.GPSInfo.GPSAltitudeRef")),
             QStringLiteral("Byte"));

    // The same file through an independent reader.
    const auto tags = readWithExiv2Tool(photo);
    // Type and value as the tool prints them. The GPS date and time are left out because their
    // values depend on the time zone of the machine.
    const QMap<QString, QPair<QString, QString>> expected{
        {"Exif.GPSInfo.GPSLatitudeRef", {"Ascii", "S"}},
        {"Exif.GPSInfo.GPSLatitude", {"Rational", "33/1 26/1 56040/1000"}},
        {"Exif.GPSInfo.GPSLongitudeRef", {"Ascii", "W"}},
        {"Exif.GPSInfo.GPSLongitude", {"Rational", "70/1 40/1 9480/1000"}},
        {"Exif.GPSInfo.GPSImgDirection", {"Rational", "4550/100"}},
        {"Exif.GPSInfo.GPSImgDirectionRef", {"Ascii", "T"}},
        {"Exif.GPSInfo.GPSAltitude", {"Rational", "1230/100"}},
        {"Exif.GPSInfo.GPSAltitudeRef", {"Byte", "1"}},
        {"Exif.GPSInfo.GPSVersionID", {"Byte", "2 3 0 0"}},
        {"Exif.Photo.DateTimeOriginal", {"Ascii", "2024:05:01 10:30:00"}},
        {"Exif.Photo.DateTimeDigitized", {"Ascii", "2024:05:01 10:30:00"}},
        {"Exif.Image.DateTime", {"Ascii", "2024:05:01 10:30:00"}},
    };
    // A key the tool did not print gives a pair of empty strings, so a missing tag fails the
    // comparison too.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(tags.value(it.key()), it.value());
    // Only the types are checked here; gpsDateIsUtc() checks the values under a fixed time zone.
    QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSDateStamp")).first, QStringLiteral("Ascii"));
    QCOMPARE(tags.value(QStringLiteral("Exif.GPSInfo.GPSTimeStamp")).first, QStringLiteral("Rational"));
}

void ExifGenerationTest::rowWithoutOrientationOrAltitudeWritesNeither()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The row is built without the optional orientation and altitude arguments.
    const GeneratedRun run = runGenerated(dir.path(), QStringLiteral("IMG_1.jpg"),
                                          tableRow(QStringLiteral("IMG_1.jpg"), -33.4489, -70.6693));
    const QStringList keys = testphotos::allKeys(run.photo);
    // Makes sure that tags were generated at all; otherwise the absence of the others would prove
    // nothing.
    QVERIFY2(keys.contains(QStringLiteral("Exif.GPSInfo.GPSLatitude")), qPrintable(run.lines.join('\n')));
    for (const char *absent : {"Exif.GPSInfo.GPSImgDirection", "Exif.GPSInfo.GPSImgDirectionRef",
                               "Exif.GPSInfo.GPSAltitude", "Exif.GPSInfo.GPSAltitudeRef"})
        QVERIFY2(!keys.contains(QLatin1String(absent)), absent);
}

void ExifGenerationTest::sourceMetadataIsReplacedOnlyByGeneration_data()
{
    QTest::addColumn<bool>("useExif");
    QTest::addColumn<bool>("embed");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("table, generated") << false << true << true;
    QTest::newRow("table, not generated") << false << false << false;
    // When the data comes from the photo's own EXIF, the embed option has no effect and the source
    // tags stay.
    QTest::newRow("exif mode ignores generation") << true << true << false;
}

void ExifGenerationTest::sourceMetadataIsReplacedOnlyByGeneration()
{
    QFETCH(bool, useExif);
    QFETCH(bool, embed);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photos")));
    const QString photo = dir.filePath(QStringLiteral("photos/IMG_1.jpg"));
    QVERIFY(testphotos::writePhoto(photo));
    QVERIFY(testphotos::writeTags(photo, richSourceTags()));
    // Keys and values are taken before the batch runs, because the photo is changed in place under
    // the same name.
    const QStringList sourceKeys = testphotos::allKeys(photo);
    QMap<QString, std::optional<QString>> sourceValues;
    for (const QString &key : sourceKeys)
        sourceValues.insert(key, testphotos::readTag(photo, key));
    const QString table = dir.filePath(QStringLiteral("table.csv"));
    // The position is north and east while the photo's own is south and west, so the latitude
    // reference alone shows which of the two was written.
    QVERIFY(writeTable(table, {tableRow(QStringLiteral("IMG_1.jpg"), 10.0, 20.0, QStringLiteral("90"))}));

    ProcessingOptions options = tableOptions(table);
    options.useExif = useExif;
    options.embedTxtInExif = embed;
    const QStringList lines = runBatch(dir.filePath(QStringLiteral("photos")), options);
    QVERIFY2(lines.contains(QStringLiteral("Metadatos escritos para IMG_1.jpg")),
             qPrintable(lines.join('\n')));

    // The batch's own mark comes with any written photo.
    QStringList keys = testphotos::allKeys(photo);
    QVERIFY(keys.contains(QStringLiteral("Xmp.cartofolio.stamped")));
    // The batch's own tags are taken out, so that the rest can be compared with the source keys as
    // they were.
    keys.erase(
        std::remove_if(keys.begin(), keys.end(),
                       [](const QString &key) { return key.startsWith(QLatin1String("Xmp.cartofolio.")); }),
        keys.end());
    // After generation only GPS and date tags may remain, along with the two Exif.Image entries
    // that point to the GPS and Exif blocks. Any other key, such as the exposure time, caption or
    // title, would be left over from the source.
    if (replaced) {
        for (const QString &key : keys)
            QVERIFY2(key.startsWith(QLatin1String("Exif.GPSInfo.")) ||
                         key.startsWith(QLatin1String("Exif.Photo.DateTime")) ||
                         key == QLatin1String("Exif.Image.DateTime") ||
                         key == QLatin1String("Exif.Image.GPSTag") ||
                         key == QLatin1String("Exif.Image.ExifTag"),
                     qPrintable(key));
        QCOMPARE(testphotos::readTag(photo, QStringLiteral("Exif.GPSInfo.GPSLatitudeRef")),
                 QStringLiteral("N"));
        QCOMPARE(testphotos::readRationals(photo, QStringLiteral("Exif.GPSInfo.GPSImgDirection")),
                 (Rationals{{9000, 100}}));
    } else {
        // Without generation the key list must match in content and order, and each value must be
        // the one read before the batch.
        QCOMPARE(keys, sourceKeys);
        for (const QString &key : keys)
            QCOMPARE(testphotos::readTag(photo, key), sourceValues.value(key));
    }
}

void ExifGenerationTest::gpsDateIsUtc_data()
{
    // Both rows use the same local time, 23:30 on 31 December 2024. Three hours ahead of UTC that
    // is 20:30 on the same day.
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("dateStamp");
    QTest::addColumn<Rationals>("timeStamp");
    // POSIX offsets are west-positive: "EAST-3" is three hours ahead of UTC.
    QTest::newRow("east of UTC") << QByteArray("EAST-3") << QStringLiteral("2024:12:31")
                                 << Rationals{{20, 1}, {30, 1}, {0, 1}};
    // Five hours behind UTC, 23:30 becomes 04:30 on the next day, so the day, month and year of
    // the stamp all change.
    QTest::newRow("west of UTC") << QByteArray("WEST+5") << QStringLiteral("2025:01:01")
                                 << Rationals{{4, 1}, {30, 1}, {0, 1}};
}

void ExifGenerationTest::gpsDateIsUtc()
{
    QFETCH(QByteArray, tz);
    QFETCH(QString, dateStamp);
    QFETCH(Rationals, timeStamp);
    // The object needs a name to live until the end of the test; an unnamed one would put the old
    // zone back at once, before the batch runs.
    const TimeZoneOverride zone(tz);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const GeneratedRun run = runGenerated(
        dir.path(), QStringLiteral("IMG_1.jpg"),
        tableRow(QStringLiteral("IMG_1.jpg"), -33.4489, -70.6693, {}, QStringLiteral("2024-12-31 23:30:00")));
    // The capture date keeps the local time of the row; only the GPS stamps are converted.
    QCOMPARE(testphotos::readTag(run.photo, QStringLiteral("Exif.Photo.DateTimeOriginal")),
             QStringLiteral("2024:12:31 23:30:00"));
    QCOMPARE(testphotos::readTag(run.photo, QStringLiteral("Exif.GPSInfo.GPSDateStamp")), dateStamp);
    QCOMPARE(testphotos::readRationals(run.photo, QStringLiteral("Exif.GPSInfo.GPSTimeStamp")), timeStamp);
}

void ExifGenerationTest::missingDateIsNeverWritten()
{
    // Neither the row nor the photo has a date: no date tags are made up, and
    // an unreadable date the photo carries stays as it was.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The source tags are given here in place of the default camera tags, so the all-zero date is
    // the only one the photo has. The row is built without a date.
    const GeneratedRun run = runGenerated(
        dir.path(), QStringLiteral("IMG_1.jpg"), tableRow(QStringLiteral("IMG_1.jpg"), -33.4489, -70.6693),
        {{QStringLiteral("Exif.Image.Make"), QStringLiteral("TestCam"), {}},
         {QStringLiteral("Exif.Image.DateTime"), QStringLiteral("0000:00:00 00:00:00"), {}}});
    // The message must come exactly once for the photo, not once for each tag left out.
    QCOMPARE(run.lines.count(
                 QStringLiteral("Fecha de captura desconocida para IMG_1.jpg: no se estampa ni se escribe.")),
             1);
    QVERIFY(!testphotos::readTag(run.photo, QStringLiteral("Exif.Photo.DateTimeOriginal")));
    QVERIFY(!testphotos::readTag(run.photo, QStringLiteral("Exif.Photo.DateTimeDigitized")));
    QVERIFY(!testphotos::readTag(run.photo, QStringLiteral("Exif.GPSInfo.GPSDateStamp")));
    QCOMPARE(testphotos::readTag(run.photo, QStringLiteral("Exif.Image.DateTime")),
             std::optional<QString>(QStringLiteral("0000:00:00 00:00:00")));
    // The position is still written, so the missing date tags are not just the result of
    // generation being skipped.
    QVERIFY(testphotos::readTag(run.photo, QStringLiteral("Exif.GPSInfo.GPSLatitude")));
}

QTEST_GUILESS_MAIN(ExifGenerationTest)
#include "ExifGenerationTest.moc"
