/*
 * Checks the conversion between latitude/longitude and UTM in both directions, along with the zone
 * lookup and the test of the latitude range. Forward results are held against published figures
 * and, where the cs2cs program is installed, against PROJ. The inverse is held against published
 * figures and against the input of the forward conversion it has to undo. Forward calls go through
 * one helper that gathers the output parameters in a struct, whose fields the tests then compare
 * or hand on to the inverse. The tests share no state, so their order does not matter.
 */
#include "geo/Utm.h"

#include <QtTest>

#include <cmath>

// Published reference values come from GeographicLib's GeoConvert(1) manual
// (C. F. F. Karney, WGS84, exact transverse Mercator), sections EXAMPLES,
// ZONE and MGRS: https://manpages.ubuntu.com/manpages/focal/man1/GeoConvert.1.html
// (source: man/GeoConvert.pod of github.com/geographiclib/geographiclib):
//   38SMB4488 -> "38n 444500 3688500" and "33:20:03.25N 044:24:13.06E"
//   "echo -1 3 | GeoConvert -u => 31s 500000 9889470"
//   "echo -1 3 | GeoConvert -u -z 31n => 31n 500000 -110530"
//   "79.9S 6.1E" -> "32CMS4324728161" (standard zone 32) and
//                   "31CEM6066227959" (neighbouring zone 31)
// MGRS squares are truncated, not rounded: 32CMS4324728161 is the 1 m square
// with its south-west corner at easting 443247, northing 1128161 (column M of
// set 2 = 400 km; row S of an even zone = 1100 km), and 31CEM6066227959 the one
// at 560662, 1127959. These series agree with the exact projection to about a
// millimetre within a few degrees of the central meridian, so each tolerance is
// the rounding of the published figure plus that.

namespace {

// About 1.4e-6 degrees, the most by which an angle printed to hundredths of a second can differ
// from the true one.
constexpr double kDmsRounding = 0.005 / 3600.0; // half of 0.01" of arc

double dms(int degrees, int minutes, double seconds)
{
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

// The zero defaults are neither a valid zone nor a band letter, so an output that latLonToUtm
// failed to set shows up in the comparisons.
struct Utm
{
    int zone = 0;
    char letter = 0;
    double easting = 0.0;
    double northing = 0.0;
};

// Takes latitude first, as the functions under test do, while cs2cs further down wants longitude
// first.
Utm forward(double latitude, double longitude)
{
    Utm utm;
    latLonToUtm(latitude, longitude, utm.zone, utm.letter, utm.easting, utm.northing);
    return utm;
}

} // namespace

// Most checks come as a pair of slots, one with rows and one with the comparison, so a new
// reference point needs just a new row.
class UtmTest : public QObject
{
    Q_OBJECT

private slots:
    void forwardMatchesReference_data();
    void forwardMatchesReference();
    void inverseMatchesReference_data();
    void inverseMatchesReference();
    void zoneNumber_data();
    void zoneNumber();
    void utmRange_data();
    void utmRange();
    void agreesWithProj_data();
    void agreesWithProj();
    void bandLetters_data();
    void bandLetters();
    void everyBandInOrder();
    void centralMeridianIsExact();
    void equatorAndJustSouthOfIt();
    void roundTrip_data();
    void roundTrip();
    void inverseHemisphereFromLetter_data();
    void inverseHemisphereFromLetter();
};

// The tolerance is in metres and belongs to the row, since the references are rounded differently:
// 0.006 is half a centimetre plus a millimetre, 0.501 half a metre plus a millimetre. The letter
// is the latitude band and not the hemisphere that GeoConvert prints, so its "31s" for latitude -1
// appears here as M.
void UtmTest::forwardMatchesReference_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zone");
    QTest::addColumn<char>("letter");
    QTest::addColumn<double>("easting");
    QTest::addColumn<double>("northing");
    QTest::addColumn<double>("tolerance");

    // The system's own figure for Santiago de Chile, given to the centimetre.
    QTest::newRow("Santiago") << -33.4489 << -70.6693 << 19 << 'H' << 344846.72 << 6297700.16 << 0.006;
    // GeoConvert: 33:20:03.25N 044:24:13.06E is 38n 444500 3688500; 0.005" of
    // latitude is 0.15 m, of longitude 0.13 m.
    QTest::newRow("GeoConvert 38SMB4488")
        << dms(33, 20, 3.25) << dms(44, 24, 13.06) << 38 << 'S' << 444500.0 << 3688500.0 << 0.16;
    // GeoConvert -u: -1 3 is 31s 500000 9889470, printed to the metre.
    QTest::newRow("GeoConvert -1 3") << -1.0 << 3.0 << 31 << 'M' << 500000.0 << 9889470.0 << 0.501;
    // GeoConvert MGRS 32CMS4324728161: inside the square 443247..443248,
    // 1128161..1128162, so within half a metre of its centre.
    QTest::newRow("GeoConvert 79.9S 6.1E") << -79.9 << 6.1 << 32 << 'C' << 443247.5 << 1128161.5 << 0.501;
}

// Zone and letter are compared first, since an easting or northing means nothing in another zone
// or hemisphere. A NaN result fails as well, because no comparison with NaN is true.
void UtmTest::forwardMatchesReference()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zone);
    QFETCH(char, letter);
    QFETCH(double, easting);
    QFETCH(double, northing);
    QFETCH(double, tolerance);

    const Utm utm = forward(latitude, longitude);
    QCOMPARE(utm.zone, zone);
    QCOMPARE(utm.letter, letter);
    QVERIFY2(std::fabs(utm.easting - easting) <= tolerance, qPrintable(QString::number(utm.easting, 'f', 4)));
    QVERIFY2(std::fabs(utm.northing - northing) <= tolerance,
             qPrintable(QString::number(utm.northing, 'f', 4)));
}

// Tolerances are in degrees and separate for the two axes, because a degree of longitude shrinks
// with the cosine of the latitude while a degree of latitude hardly changes.
void UtmTest::inverseMatchesReference_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<char>("letter");
    QTest::addColumn<double>("easting");
    QTest::addColumn<double>("northing");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("latTolerance");
    QTest::addColumn<double>("lonTolerance");

    QTest::newRow("GeoConvert 38SMB4488") << 38 << 'S' << 444500.0 << 3688500.0 << dms(33, 20, 3.25)
                                          << dms(44, 24, 13.06) << kDmsRounding << kDmsRounding;
    // Half a metre is 4.5e-6 degrees of latitude.
    QTest::newRow("GeoConvert 31s") << 31 << 'M' << 500000.0 << 9889470.0 << -1.0 << 3.0 << 5e-6 << 5e-6;
    // A northern-hemisphere northing below the equator stays northern.
    QTest::newRow("GeoConvert 31n") << 31 << 'N' << 500000.0 << -110530.0 << -1.0 << 3.0 << 5e-6 << 5e-6;
    // Centres of the two 1 m MGRS squares; at 79.9S half a metre east-west is
    // 2.6e-5 degrees of longitude.
    QTest::newRow("GeoConvert 32CMS4324728161")
        << 32 << 'C' << 443247.5 << 1128161.5 << -79.9 << 6.1 << 5e-6 << 2.7e-5;
    // The point lies 3.1 degrees east of the central meridian of zone 31, just past the zone's
    // edge at 6 E. The inverse must work from the zone it is given and not pull the result back
    // inside it.
    QTest::newRow("GeoConvert 31CEM6066227959 (neighbouring zone)")
        << 31 << 'C' << 560662.5 << 1127959.5 << -79.9 << 6.1 << 5e-6 << 2.7e-5;
}

// Starts from published grid positions and not from forward, so an error made equally in both
// directions cannot cancel out here.
void UtmTest::inverseMatchesReference()
{
    QFETCH(int, zone);
    QFETCH(char, letter);
    QFETCH(double, easting);
    QFETCH(double, northing);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, latTolerance);
    QFETCH(double, lonTolerance);

    double lat = 0.0;
    double lon = 0.0;
    utmToLatLon(zone, letter, easting, northing, lat, lon);
    QVERIFY2(std::fabs(lat - latitude) <= latTolerance, qPrintable(QString::number(lat, 'f', 9)));
    QVERIFY2(std::fabs(lon - longitude) <= lonTolerance, qPrintable(QString::number(lon, 'f', 9)));
}

// Away from the exceptions the zone is the whole part of (longitude + 180) / 6, plus 1: -174 gives
// 6 / 6 + 1 = 2, and 5.9999999 gives 30 + 1 = 31. A border therefore belongs to the zone east of
// it. The rows sit on or right beside the borders, where a wrong comparison would show.
void UtmTest::zoneNumber_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zone");
    QTest::addColumn<char>("letter");

    QTest::newRow("-180") << 0.0 << -180.0 << 1 << 'N';
    QTest::newRow("border -174 is eastern") << 0.0 << -174.0 << 2 << 'N';
    QTest::newRow("just west of 6") << 45.0 << 5.9999999 << 31 << 'T';
    QTest::newRow("border 6 is eastern") << 45.0 << 6.0 << 32 << 'T';
    QTest::newRow("179.9") << 10.0 << 179.9 << 60 << 'P';
    // The plain rule would give 360 / 6 + 1 = 61, a zone that does not exist, so this one
    // longitude is taken into the zone west of it.
    QTest::newRow("180 closes zone 60") << 10.0 << 180.0 << 60 << 'P';
    QTest::newRow("-180 south") << -10.0 << -180.0 << 1 << 'L';

    // South-west Norway: 32V reaches west to 3 E.
    QTest::newRow("Norway 60.5N 4.5E") << 60.5 << 4.5 << 32 << 'V';
    // The plain rule gives 31 here. The west edge belongs to the widened zone, so the comparison
    // with 3 has to include equality; the next row checks the other side.
    QTest::newRow("Norway 3E on the border") << 60.0 << 3.0 << 32 << 'V';
    QTest::newRow("Norway just west of 3E") << 60.0 << 2.9999 << 31 << 'V';
    QTest::newRow("Norway 11.99E") << 60.0 << 11.99 << 32 << 'V';
    QTest::newRow("Norway 12E is 33") << 60.0 << 12.0 << 33 << 'V';
    // The south edge at 56 is included and the north edge at 64 is not, which matches the limits
    // of band V.
    QTest::newRow("Norway 56N on the border") << 56.0 << 5.0 << 32 << 'V';
    QTest::newRow("just south of 56N") << 55.9999 << 5.0 << 31 << 'U';
    QTest::newRow("64N is band W, no exception") << 64.0 << 5.0 << 31 << 'W';

    // Svalbard: 31X, 33X, 35X, 37X and no even zone.
    QTest::newRow("Svalbard 78.2N 8.5E") << 78.2 << 8.5 << 31 << 'X';
    // Within the exception the borders are 0, 9, 21, 33 and 42 E, each belonging to the zone east
    // of it.
    QTest::newRow("Svalbard 72N 0E") << 72.0 << 0.0 << 31 << 'X';
    QTest::newRow("Svalbard 9E") << 78.0 << 9.0 << 33 << 'X';
    QTest::newRow("Svalbard 15.6E Longyearbyen") << 78.22 << 15.65 << 33 << 'X';
    QTest::newRow("Svalbard 20.99E") << 78.0 << 20.99 << 33 << 'X';
    QTest::newRow("Svalbard 21E") << 78.0 << 21.0 << 35 << 'X';
    // The plain rule gives 213 / 6, whole part 35, plus 1 = 36, one of the zones that are not used
    // here.
    QTest::newRow("Svalbard 33E") << 80.0 << 33.0 << 37 << 'X';
    QTest::newRow("Svalbard 41.99E") << 80.0 << 41.99 << 37 << 'X';
    // 222 / 6 + 1 = 38, so the plain rule takes over again exactly at 42 E.
    QTest::newRow("42E is 38 again") << 80.0 << 42.0 << 38 << 'X';
    QTest::newRow("west of 0 is 30") << 78.0 << -0.5 << 30 << 'X';
    // Band X is 12 degrees high. Counting in steps of 8 from 80S would place 84 at index 20, one
    // past the last letter, so the top has to stay with X, and the zone exception has to hold up
    // to that edge.
    QTest::newRow("Svalbard up to 84N") << 84.0 << 10.0 << 33 << 'X';
    QTest::newRow("71.99N is band W, no exception") << 71.99 << 10.0 << 32 << 'W';
}

// The zone is checked twice, once from the full conversion and once from utmZoneOf, so the two
// cannot drift apart on these points.
void UtmTest::zoneNumber()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zone);
    QFETCH(char, letter);
    const Utm utm = forward(latitude, longitude);
    QCOMPARE(utm.zone, zone);
    QCOMPARE(utm.letter, letter);
    QCOMPARE(utmZoneOf(latitude, longitude), zone);
}

// Both ends are inside the range. The rows just beyond them are 0.000001 degrees away, about 11 cm
// on the ground, so a tolerance added to the test would be noticed.
void UtmTest::utmRange_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<bool>("inside");

    QTest::newRow("84N") << 84.0 << true;
    QTest::newRow("just north of 84N") << 84.000001 << false;
    QTest::newRow("85N") << 85.0 << false;
    QTest::newRow("north pole") << 90.0 << false;
    QTest::newRow("80S") << -80.0 << true;
    QTest::newRow("just south of 80S") << -80.000001 << false;
    QTest::newRow("south pole") << -90.0 << false;
    QTest::newRow("equator") << 0.0 << true;
    // Every ordered comparison with NaN is false. A test written as "not below -80 and not above
    // 84" would let it through, so the range has to be stated as what is accepted.
    QTest::newRow("NaN") << std::nan("") << false;
}

void UtmTest::utmRange()
{
    QFETCH(double, latitude);
    QFETCH(bool, inside);
    QCOMPARE(isInUtmRange(latitude), inside);
}

// The points lie mostly far from their central meridian, where a series loses accuracy first. At 3
// E in zone 32 the distance to the meridian at 9 E is 6 degrees, twice the usual limit of 3; at
// 20.9 E in zone 33 it is 5.9.
void UtmTest::agreesWithProj_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("Santiago") << -33.4489 << -70.6693;
    QTest::newRow("Norway 60.5N 4.5E") << 60.5 << 4.5;
    QTest::newRow("Norway 3E, 6 degrees off its meridian") << 56.0 << 3.0;
    QTest::newRow("Norway 11.9E") << 63.9 << 11.9;
    QTest::newRow("Svalbard 78.2N 8.5E") << 78.2 << 8.5;
    QTest::newRow("Svalbard 0E") << 72.0 << 0.0;
    QTest::newRow("Svalbard 20.9E") << 72.0 << 20.9;
    QTest::newRow("Svalbard 41.9E") << 72.0 << 41.9;
    QTest::newRow("84N") << 84.0 << 25.0;
    QTest::newRow("80S") << -80.0 << -60.0;
    QTest::newRow("180") << 10.0 << 180.0;
}

void UtmTest::agreesWithProj()
{
    // PROJ's own transverse Mercator, given the zone we chose: the figures
    // agree within a millimetre, also across the widened zones.
    const QString cs2cs = QStandardPaths::findExecutable(QStringLiteral("cs2cs"));
    // A skipped row is not a failure, so a run without the program says nothing about the
    // agreement with PROJ.
    if (cs2cs.isEmpty())
        QSKIP("cs2cs (proj-bin) is not installed");
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const Utm utm = forward(latitude, longitude);
    // Six decimals keep the rounding of the printed metres far below the millimetre allowed. The
    // zone is forced to the one forward chose, so the check is about the projection and not about
    // the choice of zone.
    QStringList arguments{QStringLiteral("-f"),
                          QStringLiteral("%.6f"),
                          QStringLiteral("+proj=longlat"),
                          QStringLiteral("+datum=WGS84"),
                          QStringLiteral("+to"),
                          QStringLiteral("+proj=utm"),
                          QStringLiteral("+zone=%1").arg(utm.zone),
                          QStringLiteral("+datum=WGS84")};
    // This adds the 10000000 m false northing used in the south. Without it the northing for
    // Santiago would be negative and differ by that whole amount.
    if (latitude < 0)
        arguments << QStringLiteral("+south");
    QProcess proj;
    // No event loop runs in this program, so the process is driven by the blocking waitFor calls.
    proj.start(cs2cs, arguments);
    QVERIFY(proj.waitForStarted());
    // Longitude goes first, as the longlat definition expects. Ten decimals of a degree are about
    // a hundredth of a millimetre.
    proj.write(QStringLiteral("%1 %2\n").arg(longitude, 0, 'f', 10).arg(latitude, 0, 'f', 10).toLatin1());
    // cs2cs reads until its input ends. Without closing the channel it would keep waiting, and
    // waitForFinished would run into its time limit.
    proj.closeWriteChannel();
    QVERIFY(proj.waitForFinished());
    const QStringList fields = QString::fromLatin1(proj.readAllStandardOutput())
                                   .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Guards the two indexed reads below; the output can hold a third field, the height, which is
    // not used.
    QVERIFY2(fields.size() >= 2, qPrintable(fields.join(QLatin1Char(' '))));
    // Text that is not a number converts to 0, which is far from every easting in the rows, so an
    // error mark printed by cs2cs fails the check too.
    QVERIFY2(std::fabs(fields[0].toDouble() - utm.easting) < 0.001,
             qPrintable(QStringLiteral("%1 against %2").arg(fields[0]).arg(utm.easting, 0, 'f', 4)));
    QVERIFY2(std::fabs(fields[1].toDouble() - utm.northing) < 0.001,
             qPrintable(QStringLiteral("%1 against %2").arg(fields[1]).arg(utm.northing, 0, 'f', 4)));
}

// A border belongs to the band north of it on both sides of the equator: -8 is M and -72 is D.
// Latitudes beyond the grid still get the nearest letter, X or C, so the conversion does not
// report them; isInUtmRange is the test for that.
void UtmTest::bandLetters_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<char>("letter");

    QTest::newRow("84.5 beyond the grid") << 84.5 << 'X';
    QTest::newRow("72 starts X") << 72.0 << 'X';
    QTest::newRow("just below 72") << 71.9999999 << 'W';
    QTest::newRow("0 is N") << 0.0 << 'N';
    QTest::newRow("-0.000001 is M") << -0.000001 << 'M';
    QTest::newRow("-8 is M") << -8.0 << 'M';
    QTest::newRow("just below -8") << -8.0000001 << 'L';
    QTest::newRow("-72 is D") << -72.0 << 'D';
    QTest::newRow("just below -72") << -72.0000001 << 'C';
    QTest::newRow("-81 beyond the grid") << -81.0 << 'C';
}

void UtmTest::bandLetters()
{
    QFETCH(double, latitude);
    QFETCH(char, letter);
    QCOMPARE(forward(latitude, 10.0).letter, letter);
}

void UtmTest::everyBandInOrder()
{
    // Bands of 8 degrees from 80S, I and O left out.
    const QByteArray letters("CDEFGHJKLMNPQRSTUVWX");
    // The points run from -76 for C to 76 for X. The last band reaches from 72 to 84, so 76 is not
    // its middle but still lies well inside it.
    for (int i = 0; i < letters.size(); ++i) {
        const double middle = -80.0 + 8.0 * i + 4.0;
        QCOMPARE(forward(middle, -60.0).letter, letters.at(i));
    }
}

// Longitude 3 is the central meridian of zone 31, where the easting is the false easting alone.
// QCOMPARE allows doubles a relative difference of about 1e-12, here half a micrometre. The
// northing at 5 N is about 553 km, so the bounds also show that no southern offset was added.
void UtmTest::centralMeridianIsExact()
{
    const Utm utm = forward(5.0, 3.0);
    QCOMPARE(utm.zone, 31);
    QCOMPARE(utm.easting, 500000.0);
    QVERIFY(utm.northing > 0.0 && utm.northing < 1e6);
}

// The equator itself counts as north, so the northing jumps from 0 to nearly 10000000 on crossing
// it, and the letter must change at the same point.
void UtmTest::equatorAndJustSouthOfIt()
{
    const Utm equator = forward(0.0, 3.0);
    QCOMPARE(equator.letter, 'N');
    // The relative tolerance of QCOMPARE shrinks to nothing at zero, so this asks for exactly 0.
    QCOMPARE(equator.northing, 0.0);

    const Utm south = forward(-0.000001, 3.0);
    QCOMPARE(south.letter, 'M');
    // 0.000001 degrees is about 0.11 m, so the expected northing is near 9999999.89.
    QVERIFY(south.northing < 10000000.0 && south.northing > 10000000.0 - 1.0);

    for (const double latitude : {0.0, -0.000001}) {
        const Utm utm = forward(latitude, 3.0);
        // Starts away from the expected latitude; with 0.0 an output left unset would pass for the
        // equator.
        double lat = 1.0;
        double lon = 0.0;
        utmToLatLon(utm.zone, utm.letter, utm.easting, utm.northing, lat, lon);
        QVERIFY(std::fabs(lat - latitude) <= 1e-12);
        QVERIFY(std::fabs(lon - 3.0) <= 1e-12);
    }
}

// Many points lie 0.0001 degrees inside a zone border, about 3 degrees from the central meridian,
// where the forward and inverse series have most to correct. The rows cover both hemispheres and
// the first and last zones.
void UtmTest::roundTrip_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("Santiago") << -33.4489 << -70.6693;
    QTest::newRow("Madrid") << 40.4168 << -3.7038;
    QTest::newRow("Sydney") << -33.8688 << 151.2093;
    QTest::newRow("equator, west edge of 31") << 0.0001 << 0.0001;
    QTest::newRow("equator, east edge of 31") << -0.0001 << 5.9999;
    QTest::newRow("45N, east edge of 31") << 45.0 << 5.9999;
    QTest::newRow("40S, west edge of 19") << -40.0 << -71.9999;
    QTest::newRow("70S, east edge of 1") << -70.0 << -174.0001;
    QTest::newRow("70N, west edge of 60") << 70.0 << 174.0001;
    QTest::newRow("79.9S, 2 degrees west in 1") << -79.9 << -179.0;
    QTest::newRow("83.9N near its meridian") << 83.9 << 177.5;
    QTest::newRow("10N, east edge of 2") << 10.0 << -168.0001;
}

void UtmTest::roundTrip()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    const Utm utm = forward(latitude, longitude);
    double lat = 0.0;
    double lon = 0.0;
    utmToLatLon(utm.zone, utm.letter, utm.easting, utm.northing, lat, lon);
    // 1e-8 degrees is about a millimetre of latitude. The messages print the difference and not
    // the value, as the value would look right at normal precision.
    QVERIFY2(std::fabs(lat - latitude) <= 1e-8, qPrintable(QString::number(lat - latitude, 'e', 3)));
    QVERIFY2(std::fabs(lon - longitude) <= 1e-8, qPrintable(QString::number(lon - longitude, 'e', 3)));
}

// The expected results split at N by character code: letters from N upwards are northern and those
// below are southern. Lowercase letters have higher codes than N and so count as northern, even h
// and c, which means a southern band must be passed as a capital.
void UtmTest::inverseHemisphereFromLetter_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("southern");

    QTest::newRow("M") << 'M' << true;
    QTest::newRow("C") << 'C' << true;
    QTest::newRow("N") << 'N' << false;
    QTest::newRow("X") << 'X' << false;
    QTest::newRow("Z") << 'Z' << false;
    QTest::newRow("lowercase h") << 'h' << false;
    QTest::newRow("lowercase c") << 'c' << false;
    // NUL has the lowest code and falls on the southern side, so a letter that was never set is
    // read as south.
    QTest::newRow("NUL") << '\0' << true;
    // As a signed char this byte is -61, below N, which gives the southern result expected here;
    // as an unsigned value it would be 195 and lie above N.
    QTest::newRow("byte 0xC3") << static_cast<char>(0xC3) << true;
}

void UtmTest::inverseHemisphereFromLetter()
{
    QFETCH(char, letter);
    QFETCH(bool, southern);

    // Zone, easting and northing stay those of Santiago while the letter changes, so the
    // hemisphere is the one thing that can alter the result. Read as southern, the northing
    // 6297700 means 10000000 - 6297700 = 3702300 m south of the equator, which leads back to
    // -33.4489.
    const Utm santiago = forward(-33.4489, -70.6693);
    double lat = 0.0;
    double lon = 0.0;
    utmToLatLon(santiago.zone, letter, santiago.easting, santiago.northing, lat, lon);
    if (southern) {
        QVERIFY(std::fabs(lat - -33.4489) <= 1e-8);
        QVERIFY(std::fabs(lon - -70.6693) <= 1e-8);
    } else {
        // The same northing read as northern lies far north of the equator.
        QVERIFY2(lat > 50.0 && lat < 60.0, qPrintable(QString::number(lat)));
    }
}

// No application object is created; the conversions need none, and the one test that starts a
// process waits for it directly.
QTEST_APPLESS_MAIN(UtmTest)
#include "UtmTest.moc"
