#include "annotation/AnnotationText.h"
#include "annotation/AnnotationOptions.h"
#include "annotation/CompassPoints.h"
#include "geo/PhotoPosition.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <limits>
#include <numeric>

class AnnotationTextTest : public QObject
{
    Q_OBJECT

private slots:
    void dms_data();
    void dms();
    void latLonDms();
    void orientation_data();
    void orientation();
    void altitude_data();
    void altitude();
    void date();
    void compassPointsFromManyThreads();
    void entries_data();
    void entries();
    void grouping();
    void unknownDateIsLeftOut();
};

void AnnotationTextTest::dms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("southern latitude") << -33.43667 << QStringLiteral("33° 26' 12\" S");
    QTest::newRow("no carry into minutes") << 10.99999 << QStringLiteral("10° 59' 60\" N");
    QTest::newRow("zero is northern") << 0.0 << QStringLiteral("0° 0' 0\" N");
    QTest::newRow("whole degrees") << 70.0 << QStringLiteral("70° 0' 0\" N");
    QTest::newRow("small negative") << -0.5 << QStringLiteral("0° 30' 0\" S");
}

void AnnotationTextTest::dms()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(formatDms(value, {QStringLiteral("N"), QStringLiteral("S")}), expected);
}

void AnnotationTextTest::latLonDms()
{
    QCOMPARE(formatLatLonDms(-33.43667, -70.5), QStringLiteral("33° 26' 12\" S 70° 30' 0\" W"));
    QCOMPARE(formatLatLonDms(40.25, 3.75), QStringLiteral("40° 15' 0\" N 3° 45' 0\" E"));
    // A coordinate that could not be computed still gives defined numbers.
    QVERIFY(formatLatLonDms(std::numeric_limits<double>::quiet_NaN(), 1.0)
                .startsWith(QStringLiteral("0° 0' 0\" ")));
}

void AnnotationTextTest::orientation_data()
{
    QTest::addColumn<double>("orientation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("45.3") << 45.3 << QStringLiteral("045° NE");
    QTest::newRow("359.6 wraps to north") << 359.6 << QStringLiteral("000° N");
    QTest::newRow("11.25 rounds up to NNE") << 11.25 << QStringLiteral("011° NNE");
    QTest::newRow("370") << 370.0 << QStringLiteral("010° N");
    QTest::newRow("half degree away from zero") << 89.5 << QStringLiteral("090° E");
    QTest::newRow("south-west") << 225.0 << QStringLiteral("225° SW");
    QTest::newRow("-10 keeps its sign") << -10.0 << QStringLiteral("-010° N");
    QTest::newRow("-22.5 names NNW") << -22.5 << QStringLiteral("-023° NNW");
    QTest::newRow("-90 names W") << -90.0 << QStringLiteral("-090° W");
    QTest::newRow("-400") << -400.0 << QStringLiteral("-040° NW");
    QTest::newRow("-720") << -720.0 << QStringLiteral("000° N");
}

void AnnotationTextTest::orientation()
{
    QFETCH(double, orientation);
    QFETCH(QString, expected);
    QCOMPARE(orientationLine(orientation), expected);
}

void AnnotationTextTest::altitude_data()
{
    QTest::addColumn<double>("altitude");
    QTest::addColumn<QString>("expected");
    QTest::newRow("522.6") << 522.6 << QStringLiteral("Altitud: 523 msnm");
    QTest::newRow("2.5 away from zero") << 2.5 << QStringLiteral("Altitud: 3 msnm");
    QTest::newRow("-3.5 away from zero") << -3.5 << QStringLiteral("Altitud: -4 msnm");
    QTest::newRow("no padding") << 7.0 << QStringLiteral("Altitud: 7 msnm");
    QTest::newRow("high") << 6893.49 << QStringLiteral("Altitud: 6893 msnm");
}

void AnnotationTextTest::altitude()
{
    QFETCH(double, altitude);
    QFETCH(QString, expected);
    QCOMPARE(altitudeLine(altitude), expected);
}

void AnnotationTextTest::date()
{
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 3, 7));
    QCOMPARE(dateLine(when, true), QStringLiteral("01/05/2024 09:03:07"));
    QCOMPARE(dateLine(when, false), QStringLiteral("01/05/2024"));
}

void AnnotationTextTest::compassPointsFromManyThreads()
{
    QList<int> indexes(64);
    std::iota(indexes.begin(), indexes.end(), -32);
    const QStringList names = QtConcurrent::blockingMapped<QStringList>(
        indexes, [](int i) { return compassPointNames().at(compassPointIndex(i * 22.5)); });
    QCOMPARE(compassPointNames().size(), 16);
    for (int i = 0; i < indexes.size(); ++i)
        QCOMPARE(names.at(i), compassPointNames().at(((indexes.at(i) % 16) + 16) % 16));
    QCOMPARE(compassPointNames().first(), QStringLiteral("N"));
    QCOMPARE(compassPointNames().at(9), QStringLiteral("SSW"));
    QCOMPARE(compassPointNames().last(), QStringLiteral("NNW"));
}

void AnnotationTextTest::entries_data()
{
    QTest::addColumn<bool>("drawOrientation");
    QTest::addColumn<bool>("hasOrientation");
    QTest::addColumn<bool>("drawAltitude");
    QTest::addColumn<bool>("hasAltitude");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("positions");

    const QString date = QStringLiteral("01/05/2024 10:30:00");
    const QString coords = QStringLiteral("UTM 19J 500000 6000000");
    const QString orientation = QStringLiteral("045° NE");
    const QString altitude = QStringLiteral("Altitud: 523 msnm");
    const QStringList all{QStringLiteral("p-date"), QStringLiteral("p-coords"),
                          QStringLiteral("p-orientation"), QStringLiteral("p-altitude")};
    QTest::newRow("all") << true << true << true << true << QStringList{date, coords, orientation, altitude}
                         << all;
    QTest::newRow("orientation unknown")
        << true << false << true << true << QStringList{date, coords, altitude}
        << QStringList{all[0], all[1], all[3]};
    QTest::newRow("altitude unknown")
        << true << true << true << false << QStringList{date, coords, orientation}
        << QStringList{all[0], all[1], all[2]};
    QTest::newRow("both switched off")
        << false << true << false << true << QStringList{date, coords} << QStringList{all[0], all[1]};
}

void AnnotationTextTest::entries()
{
    QFETCH(bool, drawOrientation);
    QFETCH(bool, hasOrientation);
    QFETCH(bool, drawAltitude);
    QFETCH(bool, hasAltitude);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, positions);

    AnnotationOptions options;
    options.drawTime = true;
    options.drawOrientation = drawOrientation;
    options.drawAltitude = drawAltitude;
    options.dtPosition = QStringLiteral("p-date");
    options.coordsPosition = QStringLiteral("p-coords");
    options.orientationPosition = QStringLiteral("p-orientation");
    options.altitudePosition = QStringLiteral("p-altitude");
    PhotoPosition position;
    position.orientation = 45.3;
    position.hasOrientation = hasOrientation;
    position.altitude = 522.6;
    position.hasAltitude = hasAltitude;

    const QList<TextEntry> entries =
        buildTextEntries(options, position, QDateTime(QDate(2024, 5, 1), QTime(10, 30)),
                         QStringLiteral("UTM 19J 500000 6000000"));
    QStringList gotTexts;
    QStringList gotPositions;
    for (const TextEntry &entry : entries) {
        gotTexts << entry.text;
        gotPositions << entry.position;
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotPositions, positions);
}

void AnnotationTextTest::grouping()
{
    // Blocks come out in plain string order of their positions; lines keep
    // the entry order within a block.
    const QList<TextEntry> entries{
        {QStringLiteral("date"), QStringLiteral("abajo-derecha")},
        {QStringLiteral("coords"), QStringLiteral("abajo-derecha")},
        {QStringLiteral("orientation"), QStringLiteral("arriba-izquierda")},
        {QStringLiteral("altitude"), QStringLiteral("Arriba")},
    };
    const TextBlocks blocks = groupTextEntries(entries);
    QCOMPARE(blocks.keys(), (QStringList{QStringLiteral("Arriba"), QStringLiteral("abajo-derecha"),
                                         QStringLiteral("arriba-izquierda")}));
    QCOMPARE(blocks.value(QStringLiteral("abajo-derecha")),
             (QStringList{QStringLiteral("date"), QStringLiteral("coords")}));

    const QList<TextEntry> together{
        {QStringLiteral("date"), QStringLiteral("arriba-izquierda")},
        {QStringLiteral("coords"), QStringLiteral("arriba-izquierda")},
        {QStringLiteral("orientation"), QStringLiteral("arriba-izquierda")},
        {QStringLiteral("altitude"), QStringLiteral("arriba-izquierda")},
    };
    const TextBlocks one = groupTextEntries(together);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first(), (QStringList{QStringLiteral("date"), QStringLiteral("coords"),
                                       QStringLiteral("orientation"), QStringLiteral("altitude")}));
}

void AnnotationTextTest::unknownDateIsLeftOut()
{
    AnnotationOptions options;
    options.dtPosition = QStringLiteral("p-date");
    options.coordsPosition = QStringLiteral("p-coords");
    const QList<TextEntry> entries =
        buildTextEntries(options, PhotoPosition(), QDateTime(), QStringLiteral("UTM 19J 500000 6000000"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().text, QStringLiteral("UTM 19J 500000 6000000"));
    QCOMPARE(entries.first().position, QStringLiteral("p-coords"));
}

QTEST_GUILESS_MAIN(AnnotationTextTest)
#include "AnnotationTextTest.moc"
