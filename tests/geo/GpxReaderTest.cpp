/*
 * Checks the reading of GPX files into a list of timed points, and the refusal of files that can't
 * serve as a track. The accepted cases write a document to a temporary folder, read it back and
 * compare describe()'s text line by line, so order, rounding and absent elevations all show. The
 * refused cases look for the message and check that the caller's list is left as it was. The last
 * test does the same for several files read together, where one bad file must undo the whole call.
 */
#include "geo/GpxReader.h"

#include "TestTracks.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// setTimeSpec keeps the clock digits and only relabels them as UTC, so the text must already be in
// UTC and carry no other offset.
qint64 utcMs(const char *iso)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

// "lat lon time [ele]" per point, time in UTC with milliseconds.
QStringList describe(const QList<TrackPoint> &points)
{
    QStringList lines;
    for (const TrackPoint &p : points) {
        QString line =
            QStringLiteral("%1 %2 %3")
                .arg(p.latitude, 0, 'f', 6)
                .arg(p.longitude, 0, 'f', 6)
                .arg(QDateTime::fromMSecsSinceEpoch(p.timeMs, Qt::UTC).toString(Qt::ISODateWithMs));
        // An absent elevation adds nothing to the line, which keeps it distinct from a real
        // elevation of 0.0.
        if (p.hasElevation)
            line += QStringLiteral(" %1").arg(p.elevation, 0, 'f', 1);
        lines << line;
    }
    return lines;
}

} // namespace

class GpxReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void readsSeveralFiles();

private:
    // Shared by all rows: each one overwrites the file left by the row before.
    QTemporaryDir dir;
};

void GpxReaderTest::reads_data()
{
    QTest::addColumn<QByteArray>("gpx");
    QTest::addColumn<QStringList>("expected");

    // Six of the eight points are expected, in document order; the two without a time are dropped.
    // The metadata time belongs to no point, and the 1999 time is in another namespace, so it must
    // not replace the point's own. 12:00:20+02:00 becomes 10:00:20 UTC, a time without a zone is
    // taken as UTC, and the elevation "bad" is left out while its point stays.
    QTest::newRow("1.1: tracks, segments, routes, waypoints")
        << QByteArray(
               "<?xml version=\"1.0\"?>\n"
               "<gpx version=\"1.1\" creator=\"x\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
               "     xmlns:ext=\"urn:example:ext\">\n"
               "<metadata><time>2000-01-01T00:00:00Z</time></metadata>\n"
               "<wpt lat=\"40.5\" lon=\"-3.5\"><ele>700</ele><time>2024-05-01T09:00:00Z</time></wpt>\n"
               "<wpt lat=\"41\" lon=\"-3\"><name>sin hora</name></wpt>\n"
               "<rte><rtept lat=\"40.6\" lon=\"-3.6\"><time>2024-05-01T09:30:00Z</time></rtept></rte>\n"
               "<trk><trkseg>\n"
               "<trkpt lat=\"40.000001\" lon=\"-3.000002\"><ele>600.5</ele>"
               "<time>2024-05-01T10:00:00Z</time></trkpt>\n"
               "<trkpt lat=\"40.1\" lon=\"-3.1\"><time>2024-05-01T10:00:10.250Z</time>"
               "<extensions><ext:stamp><ext:time>1999-01-01T00:00:00Z</ext:time></ext:stamp>"
               "</extensions></trkpt>\n"
               "</trkseg><trkseg>\n"
               "<trkpt lat=\"40.2\" lon=\"-3.2\"><time>2024-05-01T12:00:20+02:00</time></trkpt>\n"
               "<trkpt lat=\"40.3\" lon=\"-3.3\"/>\n"
               "</trkseg></trk>\n"
               "<trk><trkseg><trkpt lat=\"-12.5\" lon=\"179.5\"><ele>bad</ele>"
               "<time>2024-05-01T10:00:30</time></trkpt></trkseg></trk>\n"
               "</gpx>\n")
        << QStringList{QStringLiteral("40.500000 -3.500000 2024-05-01T09:00:00.000Z 700.0"),
                       QStringLiteral("40.600000 -3.600000 2024-05-01T09:30:00.000Z"),
                       QStringLiteral("40.000001 -3.000002 2024-05-01T10:00:00.000Z 600.5"),
                       QStringLiteral("40.100000 -3.100000 2024-05-01T10:00:10.250Z"),
                       QStringLiteral("40.200000 -3.200000 2024-05-01T10:00:20.000Z"),
                       QStringLiteral("-12.500000 179.500000 2024-05-01T10:00:30.000Z")};

    // The byte f1 is "ñ" in ISO-8859-1 but not valid UTF-8 here, so the declared encoding must be
    // honoured. The literal is split after it because the next "a" would be read as part of the
    // hex escape. The file's own 08:00 time must not reach the point.
    QTest::newRow("1.0: time and elevation as children of the point")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                      "<gpx version=\"1.0\" creator=\"x\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
                      "<time>2024-05-01T08:00:00Z</time>\n"
                      "<trk><name>Ca\xf1"
                      "ada</name><trkseg>\n"
                      "<trkpt lat=\"43.25\" lon=\"-2.75\"><ele>12</ele><time>2024-05-01T10:00:00Z</time>"
                      "<speed>1.5</speed></trkpt>\n"
                      "</trkseg></trk></gpx>\n")
        << QStringList{QStringLiteral("43.250000 -2.750000 2024-05-01T10:00:00.000Z 12.0")};

    // Qt's conversion to double accepts "nan" and "inf", so a successful conversion is not enough:
    // the value must be finite too. The points themselves are kept.
    QTest::newRow("an elevation that is no number is absent")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                      "<trkpt lat=\"1\" lon=\"2\"><ele>nan</ele><time>2024-05-01T10:00:00Z</time></trkpt>"
                      "<trkpt lat=\"1\" lon=\"2\"><ele>inf</ele><time>2024-05-01T10:00:01Z</time></trkpt>"
                      "<trkpt lat=\"1\" lon=\"2\"><ele>-inf</ele><time>2024-05-01T10:00:02Z</time></trkpt>"
                      "</trkseg></trk></gpx>")
        << QStringList{QStringLiteral("1.000000 2.000000 2024-05-01T10:00:00.000Z"),
                       QStringLiteral("1.000000 2.000000 2024-05-01T10:00:01.000Z"),
                       QStringLiteral("1.000000 2.000000 2024-05-01T10:00:02.000Z")};

    // A gpx root with no namespace is accepted, while one in a foreign namespace is refused
    // further down.
    QTest::newRow("no namespace")
        << QByteArray("<gpx version=\"1.1\"><trk><trkseg>"
                      "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T10:00:00Z</time></trkpt>"
                      "</trkseg></trk></gpx>")
        << QStringList{QStringLiteral("1.000000 2.000000 2024-05-01T10:00:00.000Z")};
}

void GpxReaderTest::reads()
{
    QFETCH(QByteArray, gpx);
    QFETCH(QStringList, expected);
    // The same name is used for each row; the refused cases use another because their messages
    // quote it.
    const QString path = dir.filePath(QStringLiteral("track.gpx"));
    QVERIFY(testtracks::writeFile(path, gpx));

    QList<TrackPoint> points;
    QString error;
    QVERIFY2(readGpxFile(path, points, error), qPrintable(error));
    QCOMPARE(describe(points), expected);
    // Success must leave the error text empty.
    QVERIFY(error.isEmpty());
}

void GpxReaderTest::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // A good point, put into some of the broken files so that they fail for their own defect and
    // not for lack of a timed point. It also means a point may have been read before the failure.
    const QByteArray timed = "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T10:00:00Z</time></trkpt>";
    QTest::newRow("plain text") << QByteArray("nombre;zona;letra\nfoto.jpg;30;T\n")
                                << QStringLiteral("roto.gpx no es un archivo GPX.");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("roto.gpx no es un archivo GPX.");
    QTest::newRow("other XML") << QByteArray(
                                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark/></kml>")
                               << QStringLiteral("roto.gpx no es un archivo GPX.");
    // The root is called gpx and holds a good point, so the namespace alone decides.
    QTest::newRow("gpx of another namespace")
        << QByteArray("<gpx xmlns=\"urn:other\"><trk><trkseg>" + timed + "</trkseg></trk></gpx>")
        << QStringLiteral("roto.gpx no es un archivo GPX.");
    QTest::newRow("cut short") << QByteArray(
                                      "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n" +
                                      timed + "\n<trkpt lat=\"1\" lon=\"2\"><time>2024-05")
                               << QStringLiteral("roto.gpx está dañado (línea 4)");
    QTest::newRow("mismatched tags") << QByteArray(
                                            "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>" +
                                            timed + "</trk></gpx>")
                                     << QStringLiteral("roto.gpx está dañado (línea 1)");
    QTest::newRow("no timed point")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                      "<trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt></trkseg></trk></gpx>")
        << QStringLiteral("roto.gpx no tiene ningún punto con hora.");
    // An empty root is still a GPX file, so the message differs from the one for other XML.
    QTest::newRow("no point at all") << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/0\"/>")
                                     << QStringLiteral("roto.gpx no tiene ningún punto con hora.");
    QTest::newRow("latitude out of range")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"91\" lon=\"2\">"
                      "<time>2024-05-01T10:00:00Z</time></wpt></gpx>")
        << QStringLiteral("roto.gpx tiene un punto con coordenadas no válidas (línea 2).");
    // A missing attribute is an error and must not pass as longitude 0.
    QTest::newRow("longitude missing")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\">"
                      "<time>2024-05-01T10:00:00Z</time></wpt></gpx>")
        << QStringLiteral("roto.gpx tiene un punto con coordenadas no válidas (línea 1).");
    // A time that is present but unreadable refuses the whole file, unlike a missing time, which
    // skips the point, or a bad elevation, which is left out.
    QTest::newRow("time unreadable")
        << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"2\">"
                      "<time>ayer</time></wpt></gpx>")
        << QStringLiteral("roto.gpx tiene una hora no válida «ayer» (línea 1).");
}

// A file that cannot serve as a track is refused as a whole, with a message
// that names it, and adds nothing.
void GpxReaderTest::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = dir.filePath(QStringLiteral("roto.gpx"));
    QVERIFY(testtracks::writeFile(path, bytes));

    // The list starts with one point, so a reader that cleared it on failure would be caught as
    // surely as one that added to it.
    QList<TrackPoint> points{TrackPoint{utcMs("2024-05-01T00:00:00"), 1.0, 2.0, 0.0, false}};
    QString error;
    QVERIFY(!readGpxFile(path, points, error));
    // Looks for a part of the text, as the message may say more, such as the XML parser's own
    // reason.
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(points.size(), 1);
}

void GpxReaderTest::readsSeveralFiles()
{
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const QString first = dir.filePath(QStringLiteral("a.gpx"));
    const QString second = dir.filePath(QStringLiteral("b.gpx"));
    const QString broken = dir.filePath(QStringLiteral("c.gpx"));
    QVERIFY(testtracks::writeFile(
        first, testtracks::gpx11(testtracks::straightTrack(start, 3, 10, 40, -3, 0.1, 0))));
    QVERIFY(testtracks::writeFile(second,
                                  testtracks::gpx11(testtracks::straightTrack(start, 2, 5, 41, -3, 0.1, 0))));
    // The tag never closes, so this file fails to parse.
    QVERIFY(testtracks::writeFile(broken, "<gpx"));

    QList<TrackPoint> points;
    QString error;
    QVERIFY2(readGpxFiles({first, second}, points, error), qPrintable(error));
    // Three points from the first file and two from the second. Index 3 is then the first point of
    // the second, at latitude 41, which proves the files are joined in the order given.
    QCOMPARE(points.size(), 5);
    QCOMPARE(points.at(3).latitude, 41.0);

    QList<TrackPoint> untouched;
    // The broken file stands in the middle: the points of the first, already read, must be dropped
    // as well.
    QVERIFY(!readGpxFiles({first, broken, second}, untouched, error));
    QVERIFY2(error.contains(QStringLiteral("c.gpx")), qPrintable(error));
    QVERIFY(untouched.isEmpty());

    // The text still holds the message about c.gpx; without clearing it, the check after the next
    // call would pass on that old text.
    error.clear();
    // An empty list of files is a failure with a message, not a success without points.
    QVERIFY(!readGpxFiles({}, untouched, error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!readGpxFile(dir.filePath(QStringLiteral("falta.gpx")), untouched, error));
    // The whole message is compared here, full path and reason included.
    QVERIFY2(error == QStringLiteral("No se puede abrir el archivo GPX %1: no existe")
                          .arg(dir.filePath(QStringLiteral("falta.gpx"))),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(GpxReaderTest)
#include "GpxReaderTest.moc"
