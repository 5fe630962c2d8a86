#include "annotation/CompassRose.h"
#include "annotation/FontRegistry.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentMap>
#include <QtMath>
#include <QtTest>

#include <cmath>

namespace {

const QColor arrowRed(255, 0, 0);

QString bundledFont()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
}

// The bundled font's family, registered on first use.
QString bundledFamily()
{
    static const QString family = [] {
        bool ok = false;
        return registerFontFamily(bundledFont(), &ok);
    }();
    return family;
}

// The pixel at a screen angle (degrees clockwise from +x) and radius from
// the rose's centre.
QColor pixelAt(const QImage &image, double degrees, double radius)
{
    const double h = image.width() / 2;
    const double a = qDegreesToRadians(degrees);
    return image.pixelColor(int(std::floor(h + radius * std::cos(a))),
                            int(std::floor(h + radius * std::sin(a))));
}

bool near(const QColor &got, const QColor &want, int tolerance = 4)
{
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance &&
           std::abs(got.alpha() - want.alpha()) <= tolerance;
}

bool isArrowRed(const QColor &c)
{
    return c.alpha() > 230 && c.red() > 230 && c.green() < 40 && c.blue() < 40;
}

bool isWhite(const QColor &c)
{
    return c.alpha() > 230 && c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

const QColor diskGray(211, 211, 211, 128);

} // namespace

class CompassRoseTest : public QObject
{
    Q_OBJECT

private slots:
    void noImageForNoSize_data();
    void noImageForNoSize();
    void unknownStyleIsTransparent_data();
    void unknownStyleIsTransparent();
    void diskAndRing_data();
    void diskAndRing();
    void nothingOutsideTheDisk_data();
    void nothingOutsideTheDisk();
    void ringWidthFollowsRatio_data();
    void ringWidthFollowsRatio();
    void graduationTicks_data();
    void graduationTicks();
    void pointerDirection_data();
    void pointerDirection();
    void twoToneArrow_data();
    void twoToneArrow();
    void centreLabel_data();
    void centreLabel();
    void centreLabelFitsBetweenLetters_data();
    void centreLabelFitsBetweenLetters();
    void sameRoseFromManyThreads();
};

void CompassRoseTest::noImageForNoSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void CompassRoseTest::noImageForNoSize()
{
    QFETCH(int, size);
    QVERIFY(createCompassRose(size, bundledFamily(), false, 0, arrowRed, 45.0, 0.2).isNull());
}

void CompassRoseTest::unknownStyleIsTransparent_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("4") << 4;
    QTest::newRow("-1") << -1;
}

void CompassRoseTest::unknownStyleIsTransparent()
{
    QFETCH(int, style);
    const QImage rose = createCompassRose(80, bundledFamily(), true, style, arrowRed, 45.0, 0.2);
    QCOMPARE(rose.size(), QSize(80, 80));
    QCOMPARE(rose.format(), QImage::Format_ARGB32);
    for (int y = 0; y < rose.height(); ++y)
        for (int x = 0; x < rose.width(); ++x)
            QCOMPARE(qAlpha(rose.pixel(x, y)), 0);
}

void CompassRoseTest::diskAndRing_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("rotate");
    for (int style = 0; style < 4; ++style) {
        QTest::addRow("style %d", style) << style << false;
        QTest::addRow("style %d rotated", style) << style << true;
    }
}

void CompassRoseTest::diskAndRing()
{
    QFETCH(int, style);
    QFETCH(bool, rotate);
    // Orientation 0 keeps even the turned dial upright, so the probe spots
    // (between N and NE, clear of letters, ticks and pointers) stay the same.
    const QImage rose = createCompassRose(200, bundledFamily(), rotate, style, arrowRed, 0.0, 0.18);
    QCOMPARE(rose.size(), QSize(200, 200));
    QVERIFY(!rose.hasAlphaChannel() || rose.format() == QImage::Format_ARGB32);

    QCOMPARE(rose.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(rose.pixelColor(199, 199).alpha(), 0);
    QVERIFY2(near(pixelAt(rose, -67.5, 60), diskGray),
             qPrintable(pixelAt(rose, -67.5, 60).name(QColor::HexArgb)));
    QVERIFY2(near(pixelAt(rose, 112.5, 75), diskGray),
             qPrintable(pixelAt(rose, 112.5, 75).name(QColor::HexArgb)));
    // penW is 2 here: the ring is inscribed in (1, 1, 198, 198).
    QVERIFY(isWhite(pixelAt(rose, -67.5, 98.5)));
    QVERIFY(isWhite(pixelAt(rose, 157.5, 98.5)));
}

void CompassRoseTest::nothingOutsideTheDisk_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("rotate");
    for (int style = 0; style < 4; ++style) {
        QTest::addRow("style %d", style) << style << false;
        QTest::addRow("style %d rotated", style) << style << true;
    }
}

void CompassRoseTest::nothingOutsideTheDisk()
{
    // The letters are sized in points from the radius: they must stay on
    // the dial whatever the resolution of the screen.
    QFETCH(int, style);
    QFETCH(bool, rotate);
    const QImage rose = createCompassRose(200, bundledFamily(), rotate, style, arrowRed, 22.5, 0.18);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const double r = std::hypot(x + 0.5 - 100.0, y + 0.5 - 100.0);
            if (r > 102.5) // tick caps reach a pixel beyond the rim
                QVERIFY2(rose.pixelColor(x, y).alpha() == 0,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
}

void CompassRoseTest::ringWidthFollowsRatio_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("whiteAt191");
    // S = 400: penW = 400 * 0.03 * ratio, at least 2.
    QTest::newRow("0.18 gives the minimum 2") << 0.18 << false;
    QTest::newRow("1.0 gives 12") << 1.0 << true;
}

void CompassRoseTest::ringWidthFollowsRatio()
{
    QFETCH(double, ratio);
    QFETCH(bool, whiteAt191);
    const QImage rose = createCompassRose(400, bundledFamily(), false, 3, arrowRed, 180.0, ratio);
    QCOMPARE(isWhite(pixelAt(rose, -67.5, 191)), whiteAt191);
    QVERIFY(isWhite(pixelAt(rose, -67.5, 199)));
    QVERIFY(near(pixelAt(rose, -67.5, 150), diskGray));
}

void CompassRoseTest::graduationTicks_data()
{
    QTest::addColumn<double>("radiusFraction");
    QTest::addColumn<int>("ticks");
    // c = 200: long ticks reach 0.2c in, medium ones 0.1c, short ones 0.05c.
    QTest::newRow("rim: all 72") << 0.97 << 72;
    QTest::newRow("medium depth: 36") << 0.925 << 36;
    QTest::newRow("long depth: the 4 cardinals") << 0.85 << 4;
}

void CompassRoseTest::graduationTicks()
{
    QFETCH(double, radiusFraction);
    QFETCH(int, ticks);
    const QImage rose = createCompassRose(400, bundledFamily(), false, 1, arrowRed, 0.0, 0.18);

    // Walk once round the circle and count the grey-to-white edges.
    const double radius = radiusFraction * 200.0;
    const int steps = 7200;
    int edges = 0;
    bool previous = isWhite(pixelAt(rose, -1.0, radius));
    bool northTick = false;
    for (int i = 0; i < steps; ++i) {
        const double degrees = -1.0 + 360.0 * i / steps;
        const bool white = isWhite(pixelAt(rose, degrees, radius));
        if (white && !previous)
            ++edges;
        if (white && std::abs(degrees - 270.0) < 0.5)
            northTick = true;
        previous = white;
    }
    QCOMPARE(edges, ticks);
    QVERIFY(northTick);
}

void CompassRoseTest::pointerDirection_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<double>("orientation");
    QTest::addColumn<double>("pointsTo"); // screen angle of the pointer
    QTest::addColumn<double>("radius");   // where along it to look

    // The needle reaches 0.95c, the marker of style 3 lies between 0.65c and
    // 0.9c.
    QTest::newRow("needle, 90, north up: right") << 2 << false << 90.0 << 0.0 << 0.5;
    QTest::newRow("needle, 90, dial turned: up") << 2 << true << 90.0 << -90.0 << 0.5;
    QTest::newRow("needle, 200, north up") << 2 << false << 200.0 << 110.0 << 0.8;
    QTest::newRow("marker, 45: upper right") << 3 << false << 45.0 << -45.0 << 0.8;
    QTest::newRow("marker, 45, dial turned: up") << 3 << true << 45.0 << -90.0 << 0.8;
    QTest::newRow("marker, -90: left") << 3 << false << -90.0 << 180.0 << 0.8;
}

void CompassRoseTest::pointerDirection()
{
    QFETCH(int, style);
    QFETCH(bool, rotate);
    QFETCH(double, orientation);
    QFETCH(double, pointsTo);
    QFETCH(double, radius);
    const QImage rose = createCompassRose(200, bundledFamily(), rotate, style, arrowRed, orientation, 0.18);

    const double r = radius * 100.0;
    QVERIFY(isArrowRed(pixelAt(rose, pointsTo, r)));
    QVERIFY(!isArrowRed(pixelAt(rose, pointsTo + 90.0, r)));
    QVERIFY(!isArrowRed(pixelAt(rose, pointsTo + 180.0, r)));
    QVERIFY(!isArrowRed(pixelAt(rose, pointsTo - 90.0, r)));
    if (style == 3) {
        // Nothing of the marker beyond its tip at 0.9c.
        QVERIFY(!isArrowRed(pixelAt(rose, pointsTo, 93.0)));
    }
}

void CompassRoseTest::twoToneArrow_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<double>("orientation");
    QTest::addColumn<double>("turn"); // how far the arrow is turned on screen

    for (int style = 0; style < 2; ++style) {
        QTest::addRow("style %d, 0", style) << style << false << 0.0 << 0.0;
        QTest::addRow("style %d, 90", style) << style << false << 90.0 << 90.0;
        QTest::addRow("style %d, 200", style) << style << false << 200.0 << 200.0;
        QTest::addRow("style %d, 200, dial turned", style) << style << true << 200.0 << 0.0;
    }
}

void CompassRoseTest::twoToneArrow()
{
    QFETCH(int, style);
    QFETCH(bool, rotate);
    QFETCH(double, orientation);
    QFETCH(double, turn);
    const QImage rose = createCompassRose(200, bundledFamily(), rotate, style, arrowRed, orientation, 0.18);

    // Offsets from the centre in the upright arrow (L = 0.8c = 80): the tip is
    // 48 up, the halves meet on the vertical axis.
    auto at = [&](double dx, double dy) {
        const double a = qDegreesToRadians(turn);
        const double x = 100 + dx * std::cos(a) - dy * std::sin(a);
        const double y = 100 + dx * std::sin(a) + dy * std::cos(a);
        return rose.pixelColor(int(std::floor(x)), int(std::floor(y)));
    };
    QVERIFY(isArrowRed(at(12, 8)));
    QVERIFY(isWhite(at(-12, 8)));
    QVERIFY(isArrowRed(at(0, -47))); // the outline at the tip
    QVERIFY(!isArrowRed(at(0, -56)));
    QVERIFY(!isArrowRed(at(20, -40)));
    QVERIFY(!isArrowRed(at(-20, -40)));
    QVERIFY(!isArrowRed(at(0, 40)));
}

void CompassRoseTest::centreLabel_data()
{
    QTest::addColumn<double>("orientation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("45") << 45.0 << QStringLiteral("45° NE");
    QTest::newRow("359.6: no wrapping of the number") << 359.6 << QStringLiteral("360° N");
    QTest::newRow("half away from zero") << 0.5 << QStringLiteral("1° N");
    QTest::newRow("400") << 400.0 << QStringLiteral("400° NE");
    QTest::newRow("-22.5") << -22.5 << QStringLiteral("-23° NNW");
    QTest::newRow("-180") << -180.0 << QStringLiteral("-180° S");
}

void CompassRoseTest::centreLabel()
{
    QFETCH(double, orientation);
    QFETCH(QString, expected);
    QCOMPARE(compassCentreLabel(orientation), expected);

    // The label is white text over the centre of the dial; the marker is
    // elsewhere.
    const QImage rose = createCompassRose(200, bundledFamily(), false, 3, arrowRed, orientation, 0.18);
    int white = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 40; x < 160; ++x)
            white += isWhite(rose.pixelColor(x, y)) ? 1 : 0;
    QVERIFY(white > 20);
}

void CompassRoseTest::centreLabelFitsBetweenLetters_data()
{
    QTest::addColumn<double>("orientation");
    QTest::addColumn<int>("minWidth");
    QTest::addColumn<int>("maxWidth");
    // S = 200: the W and E letters leave a bit over 110 px between them, of
    // which the label takes 103 at most, centred. With the dial turned away
    // from the axes, the centre rows hold the label alone.
    QTest::newRow("short label keeps its size") << 45.0 << 65 << 80;
    QTest::newRow("long label is made smaller") << -1237.5 << 80 << 104;
}

void CompassRoseTest::centreLabelFitsBetweenLetters()
{
    QFETCH(double, orientation);
    QFETCH(int, minWidth);
    QFETCH(int, maxWidth);
    const QImage rose = createCompassRose(200, bundledFamily(), true, 3, arrowRed, orientation, 0.18);
    int left = 200;
    int right = -1;
    for (int y = 92; y < 108; ++y)
        for (int x = 20; x < 180; ++x) // inside the ring
            if (isWhite(rose.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    const int width = right - left + 1;
    QVERIFY2(width >= minWidth && width <= maxWidth, qPrintable(QString::number(width)));
    QVERIFY(std::abs((left + right) / 2 - 100) <= 3);
}

void CompassRoseTest::sameRoseFromManyThreads()
{
    // Photos of a batch draw their roses at the same time, the custom font
    // included; every call must draw the same picture.
    const QImage expected = createCompassRose(120, bundledFamily(), false, 0, arrowRed, 30.0, 0.2);
    QList<int> calls(48);
    const QList<QImage> roses = QtConcurrent::blockingMapped<QList<QImage>>(
        calls, [](int) { return createCompassRose(120, bundledFamily(), false, 0, arrowRed, 30.0, 0.2); });
    for (const QImage &rose : roses)
        QCOMPARE(rose, expected);
}

QTEST_MAIN(CompassRoseTest)
#include "CompassRoseTest.moc"
