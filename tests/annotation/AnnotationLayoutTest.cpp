#include "TestPhotos.h"
#include "annotation/Annotation.h"
#include "annotation/AnnotationOptions.h"
#include "annotation/FontRegistry.h"
#include "annotation/PhotoFacts.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFile.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QColor photoBlack(0, 0, 0);
const QColor logoRed(255, 0, 0);
const QColor textGreen(0, 255, 0);
// The translucent grey box over black.
const QColor boxOverBlack(106, 106, 106);

QString bundledFont()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
}

QImage blackPhoto(QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(photoBlack);
    return image;
}

QImage solidImage(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

bool near(const QColor &got, const QColor &want, int tolerance = 4)
{
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

bool isText(const QColor &c)
{
    return c.green() - c.red() > 60;
}

QString describe(const QColor &c)
{
    return c.name();
}

} // namespace

class AnnotationLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logoCorner_data();
    void logoCorner();
    void noLogo_data();
    void noLogo();
    void compassCorner_data();
    void compassCorner();
    void textFontSize_data();
    void textFontSize();
    void textBlocks_data();
    void textBlocks();
    void blockWithoutBackground();
    void paintingOrderAndSwitches();
    void compassLogLine();
    void coordinatesLine_data();
    void coordinatesLine();
    void unreadablePhoto();
    void uprightAndColourPhotos();
    void stampFollowsPixelsNotResolution();

private:
    QString family;
};

void AnnotationLayoutTest::initTestCase()
{
    bool ok = false;
    family = registerFontFamily(bundledFont(), &ok);
    QVERIFY(ok);
}

void AnnotationLayoutTest::logoCorner_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("arriba-izquierda") << QStringLiteral("arriba-izquierda") << QPoint(10, 10);
    QTest::newRow("arriba-derecha") << QStringLiteral("arriba-derecha") << QPoint(350, 10);
    QTest::newRow("abajo-izquierda") << QStringLiteral("abajo-izquierda") << QPoint(10, 270);
    QTest::newRow("abajo-derecha") << QStringLiteral("abajo-derecha") << QPoint(350, 270);
    QTest::newRow("unknown name: top left") << QStringLiteral("centro") << QPoint(10, 10);
    QTest::newRow("names are case-sensitive") << QStringLiteral("Abajo-Derecha") << QPoint(10, 10);
}

void AnnotationLayoutTest::logoCorner()
{
    QFETCH(QString, position);
    QFETCH(QPoint, topLeft);
    QImage photo = blackPhoto();
    QPainter painter(&photo);
    // 0.1 of 400 is 40 wide; a 50 x 25 logo is 20 high then.
    paintLogo(&painter, photo.size(), solidImage(QSize(50, 25), logoRed), 0.1, position);
    painter.end();

    const QRect logo(topLeft, QSize(40, 20));
    for (const QPoint &p :
         {logo.topLeft(), logo.topRight(), logo.bottomLeft(), logo.bottomRight(), logo.center()})
        QVERIFY2(near(photo.pixelColor(p), logoRed), qPrintable(describe(photo.pixelColor(p))));
    for (const QPoint &p : {logo.topLeft() - QPoint(1, 0), logo.topLeft() - QPoint(0, 1),
                            logo.bottomRight() + QPoint(1, 0), logo.bottomRight() + QPoint(0, 1)})
        QVERIFY2(near(photo.pixelColor(p), photoBlack), qPrintable(describe(photo.pixelColor(p))));
}

void AnnotationLayoutTest::noLogo_data()
{
    QTest::addColumn<QImage>("logo");
    QTest::addColumn<double>("ratio");
    QTest::newRow("ratio 0") << solidImage(QSize(50, 25), logoRed) << 0.0;
    QTest::newRow("null logo") << QImage() << 0.1;
    QTest::newRow("box of no pixels") << solidImage(QSize(50, 25), logoRed) << 0.001;
}

void AnnotationLayoutTest::noLogo()
{
    QFETCH(QImage, logo);
    QFETCH(double, ratio);
    QImage photo = blackPhoto();
    QPainter painter(&photo);
    paintLogo(&painter, photo.size(), logo, ratio, QStringLiteral("arriba-izquierda"));
    painter.end();
    QCOMPARE(photo, blackPhoto());
}

void AnnotationLayoutTest::compassCorner_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("arriba-izquierda") << QStringLiteral("arriba-izquierda") << QPoint(10, 10);
    QTest::newRow("arriba-derecha") << QStringLiteral("arriba-derecha") << QPoint(330, 10);
    QTest::newRow("abajo-izquierda") << QStringLiteral("abajo-izquierda") << QPoint(10, 230);
    QTest::newRow("abajo-derecha") << QStringLiteral("abajo-derecha") << QPoint(330, 230);
    QTest::newRow("unknown name: bottom right") << QStringLiteral("centro") << QPoint(330, 230);
}

void AnnotationLayoutTest::compassCorner()
{
    QFETCH(QString, position);
    QFETCH(QPoint, topLeft);

    // Through the whole painting step: compassRatio 0.2 of the 300 px side
    // gives a 60 x 60 rose; with style 2 and orientation 90 its needle
    // points right from the centre.
    AnnotationOptions options;
    options.addCompass = true;
    options.compassRatio = 0.2;
    options.compassPosition = position;
    options.compassStyle = 2;
    options.compassArrowColor = logoRed;
    options.fontFamily = family;
    PhotoFacts facts;
    facts.position.orientation = 90.0;
    facts.position.hasOrientation = true;

    QImage photo = blackPhoto();
    QPainter painter(&photo);
    paintAnnotations(&painter, photo.size(), options, facts);
    painter.end();

    const QRect rose(topLeft, QSize(60, 60));
    QVERIFY(near(photo.pixelColor(rose.center() + QPoint(15, 0)), logoRed, 30));
    QVERIFY(near(photo.pixelColor(rose.center() + QPoint(-15, 8)), boxOverBlack, 8));
    for (const QPoint &p : {rose.topLeft() - QPoint(1, -30), rose.topRight() + QPoint(1, 30),
                            rose.topLeft() + QPoint(30, -1), rose.bottomLeft() + QPoint(30, 1)})
        QVERIFY2(near(photo.pixelColor(p), photoBlack), qPrintable(describe(photo.pixelColor(p))));
    // The disk touches all four sides of its square.
    QVERIFY(!near(photo.pixelColor(rose.topLeft() + QPoint(30, 0)), photoBlack, 20));
    QVERIFY(!near(photo.pixelColor(rose.topLeft() + QPoint(0, 30)), photoBlack, 20));
    QVERIFY(!near(photo.pixelColor(rose.bottomRight() - QPoint(30, 0)), photoBlack, 20));
}

void AnnotationLayoutTest::textFontSize_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("0.05 of 300") << 0.05 << 300 << 15;
    QTest::newRow("truncated") << 0.05 << 319 << 15;
    QTest::newRow("7 is raised to 10") << 0.07 << 100 << 10;
    QTest::newRow("exactly 10") << 0.1 << 100 << 10;
    QTest::newRow("11") << 0.11 << 100 << 11;
    QTest::newRow("ratio 0") << 0.0 << 100 << 10;
}

void AnnotationLayoutTest::textFontSize()
{
    QFETCH(double, ratio);
    QFETCH(int, height);
    QFETCH(int, pointSize);
    QCOMPARE(textFont(family, ratio, height).pointSize(), pointSize);
    QCOMPARE(textFont(family, ratio, height).family(), family);
    QCOMPARE(textFont(QString(), ratio, height).pointSize(), pointSize);
    QCOMPARE(textFont(QString(), ratio, height).styleHint(), QFont::SansSerif);
}

void AnnotationLayoutTest::textBlocks_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");
    const QStringList two{QStringLiteral("01/05/2024 10:30:00"), QStringLiteral("UTM 19J 500000 6000000")};
    const QStringList four =
        two + QStringList{QStringLiteral("045° NE"), QStringLiteral("Altitud: 523 msnm")};
    QTest::newRow("arriba-izquierda") << QStringLiteral("arriba-izquierda") << four << false << false;
    QTest::newRow("arriba-derecha") << QStringLiteral("arriba-derecha") << two << true << false;
    QTest::newRow("abajo-izquierda") << QStringLiteral("abajo-izquierda") << two << false << true;
    QTest::newRow("abajo-derecha") << QStringLiteral("abajo-derecha") << two << true << true;
    QTest::newRow("one line") << QStringLiteral("abajo-derecha") << QStringList{QStringLiteral("045° NE")}
                              << true << true;
    QTest::newRow("neither side named: top left") << QStringLiteral("centro") << two << false << false;
    QTest::newRow("only the substrings count") << QStringLiteral("xabajox") << two << false << true;
}

void AnnotationLayoutTest::textBlocks()
{
    QFETCH(QString, position);
    QFETCH(QStringList, lines);
    QFETCH(bool, right);
    QFETCH(bool, bottom);

    QImage photo = blackPhoto();
    const QFont font = textFont(family, 0.05, photo.height());
    QPainter painter(&photo);
    painter.setFont(font);
    painter.setPen(QPen(textGreen));
    paintTextBlocks(&painter, photo.size(), {{position, lines}}, true);
    painter.end();

    const QFontMetrics metrics(font, &photo);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int blockHeight = (metrics.height() + 5) * int(lines.size());
    const int w = photo.width();
    const int h = photo.height();
    const QRect box(right ? w - 35 - widest : 15, bottom ? h - blockHeight - 25 : 20, widest + 20,
                    blockHeight + 5);

    // Inside the box, just within its left and right edges (the text keeps
    // 10 px away): grey over black. The white 2 px border on the edge itself.
    for (int y : {box.top() + 8, box.center().y(), box.bottom() - 8}) {
        QVERIFY2(near(photo.pixelColor(box.left() + 4, y), boxOverBlack),
                 qPrintable(describe(photo.pixelColor(box.left() + 4, y))));
        QVERIFY2(near(photo.pixelColor(box.right() - 4, y), boxOverBlack),
                 qPrintable(describe(photo.pixelColor(box.right() - 4, y))));
        QVERIFY(photo.pixelColor(box.left(), y).red() > 200);
        QVERIFY(photo.pixelColor(box.right(), y).red() > 200);
        QVERIFY(near(photo.pixelColor(box.left() - 3, y), photoBlack));
        QVERIFY(near(photo.pixelColor(box.right() + 3, y), photoBlack));
    }
    for (int x : {box.left() + 8, box.center().x(), box.right() - 8}) {
        QVERIFY(photo.pixelColor(x, box.top()).red() > 200);
        QVERIFY(photo.pixelColor(x, box.bottom()).red() > 200);
        QVERIFY(near(photo.pixelColor(x, box.top() - 3), photoBlack));
        QVERIFY(near(photo.pixelColor(x, box.bottom() + 3), photoBlack));
    }
    // Rounded corners: the very corner pixel stays outside.
    QVERIFY(near(photo.pixelColor(box.topLeft()), photoBlack, 30));
    QVERIFY(near(photo.pixelColor(box.bottomRight()), photoBlack, 30));

    // The text stays inside the box, starts 25 px from the left edge or ends
    // 25 px from the right one.
    int minX = w;
    int maxX = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (isText(photo.pixelColor(x, y))) {
                QVERIFY2(box.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    QVERIFY(maxX >= 0);
    if (right) {
        QVERIFY2(maxX < w - 25 && maxX >= w - 25 - 4, qPrintable(QString::number(maxX)));
    } else {
        QVERIFY2(minX >= 25 && minX <= 25 + 4, qPrintable(QString::number(minX)));
    }
}

void AnnotationLayoutTest::blockWithoutBackground()
{
    QImage photo = blackPhoto();
    QPainter painter(&photo);
    painter.setFont(textFont(family, 0.05, photo.height()));
    painter.setPen(QPen(textGreen));
    paintTextBlocks(&painter, photo.size(), {{QStringLiteral("abajo-izquierda"), {QStringLiteral("HHHH")}}},
                    false);
    painter.end();
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const QColor c = photo.pixelColor(x, y);
            QVERIFY(c.red() == 0 && c.blue() == 0);
        }
}

void AnnotationLayoutTest::paintingOrderAndSwitches()
{
    // Logo, text and rose all in the top left corner: the box covers the
    // logo and the rose covers both. drawData off keeps the others.
    AnnotationOptions options;
    options.logo = solidImage(QSize(100, 100), logoRed);
    options.fontFamily = family;
    options.logoRatio = 0.25;
    options.logoPosition = QStringLiteral("arriba-izquierda");
    options.drawData = true;
    options.bgText = true;
    options.fontSizeRatio = 0.05;
    options.fontColor = textGreen;
    options.dtPosition = QStringLiteral("arriba-izquierda");
    options.coordsPosition = QStringLiteral("arriba-izquierda");
    options.addCompass = true;
    options.compassRatio = 0.1;
    options.compassStyle = 2;
    options.compassArrowColor = QColor(0, 0, 255);
    options.compassPosition = QStringLiteral("arriba-izquierda");
    PhotoFacts facts; // at the fixed position 19J 500000 6000000
    facts.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30));
    facts.position.hasOrientation = true;
    facts.position.orientation = 180.0;

    QImage photo = blackPhoto();
    QPainter painter(&photo);
    paintAnnotations(&painter, photo.size(), options, facts);
    painter.end();
    // The logo spans (10, 10)-(109, 109), the 30 px rose (10, 10)-(39, 39),
    // the box starts at (15, 20).
    QVERIFY(near(photo.pixelColor(105, 15), logoRed));
    const QColor boxOverRed = photo.pixelColor(19, 60);
    QVERIFY2(boxOverRed.red() > 150 && boxOverRed.green() > 80 && boxOverRed.green() < 130,
             qPrintable(describe(boxOverRed)));
    QVERIFY(near(photo.pixelColor(24, 28), QColor(0, 0, 255), 40)); // the needle, pointing down

    options.drawData = false;
    QImage withoutText = blackPhoto();
    painter.begin(&withoutText);
    paintAnnotations(&painter, withoutText.size(), options, facts);
    painter.end();
    QVERIFY(near(withoutText.pixelColor(19, 60), logoRed));
    QVERIFY(near(withoutText.pixelColor(24, 28), QColor(0, 0, 255), 40));
    for (int y = 0; y < withoutText.height(); ++y)
        for (int x = 0; x < withoutText.width(); ++x)
            QVERIFY(!isText(withoutText.pixelColor(x, y)));
}

void AnnotationLayoutTest::compassLogLine()
{
    AnnotationOptions options;
    options.addCompass = true;
    options.compassRatio = 0.2;
    options.compassStyle = 4;
    PhotoFacts facts;
    facts.position.orientation = 45.5;
    facts.position.hasOrientation = true;

    // Style 4 paints nothing, but the line is still handed back for the log.
    QImage photo = blackPhoto();
    QPainter painter(&photo);
    QStringList logged = paintAnnotations(&painter, photo.size(), options, facts);
    facts.position.orientation = 123.456789;
    logged << paintAnnotations(&painter, photo.size(), options, facts);
    facts.position.hasOrientation = false;
    logged << paintAnnotations(&painter, photo.size(), options, facts);
    painter.end();
    QCOMPARE(logged, (QStringList{QStringLiteral("Dibujando rosa con orientación 45.5"),
                                  QStringLiteral("Dibujando rosa con orientación 123.457")}));
    QCOMPARE(photo, blackPhoto());
}

void AnnotationLayoutTest::coordinatesLine_data()
{
    QTest::addColumn<bool>("drawGeo");
    QTest::addColumn<bool>("hasLatLon");
    QTest::addColumn<QString>("expected");
    const QString utm = QStringLiteral("UTM 19H 346000 6300000");
    QTest::newRow("UTM") << false << true << utm;
    QTest::newRow("UTM, no latitude/longitude") << false << false << utm;
    QTest::newRow("latitude/longitude") << true << true << QStringLiteral("33° 26' 12\" S 70° 30' 0\" W");
    QTest::newRow("no latitude/longitude keeps UTM") << true << false << utm;
}

void AnnotationLayoutTest::coordinatesLine()
{
    QFETCH(bool, drawGeo);
    QFETCH(bool, hasLatLon);
    QFETCH(QString, expected);

    AnnotationOptions options;
    options.drawGeo = drawGeo;
    PhotoFacts facts;
    facts.position.zone = 19;
    facts.position.zoneLetter = 'H';
    facts.position.easting = 346000.0;
    facts.position.northing = 6300000.0;
    facts.hasLatLon = hasLatLon;
    facts.latitude = -33.43667;
    facts.longitude = -70.5;

    QCOMPARE(::coordinatesLine(options, facts), expected);
}

void AnnotationLayoutTest::unreadablePhoto()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
    file.close();
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    QVERIFY(loadUprightImage(readPhotoFile(path), path).isNull());
    QVERIFY(loadUprightImage(readPhotoFile(missing), missing).isNull());

    // Nothing to paint on: nothing painted, nothing reported.
    AnnotationOptions options;
    options.addCompass = true;
    options.compassRatio = 0.2;
    PhotoFacts facts;
    facts.position.hasOrientation = true;
    QStringList lines{QStringLiteral("earlier")};
    QVERIFY(annotateImage(QImage(), options, facts, lines).isNull());
    QCOMPARE(lines, QStringList{QStringLiteral("earlier")});
}

void AnnotationLayoutTest::uprightAndColourPhotos()
{
    QTemporaryDir dir;
    AnnotationOptions options;
    options.logo = solidImage(QSize(50, 25), logoRed);
    options.logoRatio = 0.25;
    options.logoPosition = QStringLiteral("arriba-izquierda");
    const PhotoFacts facts;

    // A camera held upright stores a landscape frame and the orientation tag
    // 6: the stamp goes on the upright picture.
    const QString rotated = dir.filePath(QStringLiteral("rotated.jpg"));
    QVERIFY(testphotos::writePhoto(rotated, QSize(64, 48), photoBlack));
    QVERIFY(testphotos::writeTags(rotated,
                                  {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("6"), {}}}));
    QStringList lines;
    const QImage upright =
        annotateImage(loadUprightImage(readPhotoFile(rotated), rotated), options, facts, lines);
    QCOMPARE(upright.size(), QSize(48, 64));
    QCOMPARE(lines, QStringList());
    QVERIFY(near(upright.pixelColor(12, 12), logoRed, 40)); // 12 x 6 logo at (10, 10)

    // A palette PNG cannot be painted on as it is, and a grey one would lose
    // the colours; both are stamped in colour.
    for (QImage::Format format : {QImage::Format_Indexed8, QImage::Format_Grayscale8}) {
        QImage source(64, 48, QImage::Format_RGB32);
        source.fill(QColor(90, 90, 90));
        const QString path = dir.filePath(QStringLiteral("format%1.png").arg(int(format)));
        QVERIFY(source.convertToFormat(format).save(path));
        const QImage stamped =
            annotateImage(loadUprightImage(readPhotoFile(path), path), options, facts, lines);
        QVERIFY(!stamped.isNull());
        QVERIFY2(near(stamped.pixelColor(15, 12), logoRed), qPrintable(describe(stamped.pixelColor(15, 12))));
        QVERIFY(near(stamped.pixelColor(40, 30), QColor(90, 90, 90)));
    }
}

void AnnotationLayoutTest::stampFollowsPixelsNotResolution()
{
    // 72 dpi, 300 dpi and the default: the same pixels get the same stamp,
    // and each keeps its own resolution.
    AnnotationOptions options;
    options.drawData = true;
    options.bgText = true;
    options.fontFamily = family;
    options.fontSizeRatio = 0.05;
    options.fontColor = textGreen;
    options.dtPosition = QStringLiteral("arriba-izquierda");
    options.coordsPosition = QStringLiteral("abajo-derecha");
    PhotoFacts facts;
    facts.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30));
    QStringList lines;
    const QImage reference = annotateImage(blackPhoto(), options, facts, lines);
    for (int dotsPerMeter : {2835, 11811}) {
        QImage photo = blackPhoto();
        photo.setDotsPerMeterX(dotsPerMeter);
        photo.setDotsPerMeterY(dotsPerMeter);
        QImage stamped = annotateImage(photo, options, facts, lines);
        QCOMPARE(stamped.dotsPerMeterX(), dotsPerMeter);
        QCOMPARE(stamped.dotsPerMeterY(), dotsPerMeter);
        stamped.setDotsPerMeterX(reference.dotsPerMeterX());
        stamped.setDotsPerMeterY(reference.dotsPerMeterY());
        QCOMPARE(stamped, reference);
    }
}

QTEST_MAIN(AnnotationLayoutTest)
#include "AnnotationLayoutTest.moc"
