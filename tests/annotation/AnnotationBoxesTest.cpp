#include "annotation/AnnotationBoxes.h"
#include "annotation/Annotation.h"
#include "annotation/AnnotationOptions.h"
#include "annotation/FontRegistry.h"
#include "annotation/PhotoFacts.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtTest>

namespace {

QString bundledFont()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
}

QImage black(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Every element, with the corners of a row: logo, date, coordinates and
// orientation lines, altitude, rose.
AnnotationOptions everything(const QString &family, const QStringList &corners)
{
    AnnotationOptions options;
    options.fontFamily = family;
    options.drawData = true;
    options.drawTime = true;
    options.drawOrientation = true;
    options.drawAltitude = true;
    options.bgText = true;
    options.fontColor = QColor(0, 255, 0);
    options.fontSizeRatio = 0.04;
    QImage logo(50, 25, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0));
    options.logo = logo;
    options.logoRatio = 0.15;
    options.logoPosition = corners.at(0);
    options.dtPosition = corners.at(1);
    options.coordsPosition = corners.at(2);
    options.orientationPosition = corners.at(3);
    options.altitudePosition = corners.at(4);
    options.addCompass = true;
    options.compassRatio = 0.2;
    options.compassPosition = corners.at(5);
    options.compassStyle = 0;
    options.compassArrowColor = QColor(255, 0, 255);
    return options;
}

PhotoFacts someFacts()
{
    PhotoFacts facts;
    facts.position.zone = 19;
    facts.position.zoneLetter = 'H';
    facts.position.easting = 512345.6;
    facts.position.northing = 6234567.8;
    facts.position.orientation = 123.0;
    facts.position.hasOrientation = true;
    facts.position.altitude = 523.0;
    facts.position.hasAltitude = true;
    facts.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30, 0));
    return facts;
}

bool inAny(const QList<QRect> &boxes, const QPoint &p)
{
    for (const QRect &box : boxes)
        if (box.contains(p))
            return true;
    return false;
}

// What a viewer shows of a stored frame with the EXIF orientation, turned as
// the toolkit's reader turns it.
QImage asViewerShows(const QImage &stored, int orientation)
{
    const bool mirror = orientation == 2 || orientation == 7;
    const bool flip = orientation == 4 || orientation == 5;
    QImage image = stored;
    if (orientation == 3)
        return image.mirrored(true, true);
    if (orientation == 8)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(mirror, flip);
    if (orientation >= 5)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

double meanDifference(const QImage &a, const QImage &b, const QList<QRect> &boxes)
{
    double sum = 0;
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inAny(boxes, QPoint(x, y)))
                continue;
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    return count ? sum / (3.0 * count) : 0.0;
}

} // namespace

class AnnotationBoxesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void boxesHoldEverythingPainted_data();
    void boxesHoldEverythingPainted();
    void storedFrameShowsTheStampUpright_data();
    void storedFrameShowsTheStampUpright();

private:
    QString family;
};

void AnnotationBoxesTest::initTestCase()
{
    bool ok = false;
    family = registerFontFamily(bundledFont(), &ok);
    QVERIFY(ok);
}

void AnnotationBoxesTest::boxesHoldEverythingPainted_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("corners");
    const QString tl = QStringLiteral("arriba-izquierda");
    const QString tr = QStringLiteral("arriba-derecha");
    const QString bl = QStringLiteral("abajo-izquierda");
    const QString br = QStringLiteral("abajo-derecha");
    QTest::newRow("landscape, one corner each") << QSize(480, 320) << QStringList{tl, tr, tr, bl, bl, br};
    QTest::newRow("portrait, turned round") << QSize(320, 480) << QStringList{br, bl, bl, tr, tr, tl};
    QTest::newRow("every line in one corner") << QSize(400, 300) << QStringList{tr, bl, bl, bl, bl, tl};
    QTest::newRow("unknown corner names") << QSize(300, 300) << QStringList{"centro", tr, tl, br, bl, "x"};
}

void AnnotationBoxesTest::boxesHoldEverythingPainted()
{
    QFETCH(QSize, size);
    QFETCH(QStringList, corners);
    const AnnotationOptions options = everything(family, corners);
    const PhotoFacts facts = someFacts();
    QStringList lines;
    const QImage painted = annotateImage(black(size), options, facts, lines);
    const QList<QRect> boxes = annotationBoxes(size, options, facts);
    QCOMPARE(boxes.size(),
             2 + int(groupTextEntries(buildTextEntries(options, facts.position, facts.captureDateTime,
                                                       coordinatesLine(options, facts)))
                         .size()));
    QList<int> paintedIn(boxes.size(), 0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            if (painted.pixel(x, y) == qRgb(0, 0, 0))
                continue;
            if (!inAny(boxes, QPoint(x, y)))
                QFAIL(qPrintable(QStringLiteral("painted outside every box at %1,%2").arg(x).arg(y)));
            for (int i = 0; i < boxes.size(); ++i)
                paintedIn[i] += boxes.at(i).contains(x, y);
        }
    // Each box holds what it stands for, not empty space.
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(paintedIn.at(i) > boxes.at(i).width() * boxes.at(i).height() / 4,
                 qPrintable(QString::number(i)));
}

void AnnotationBoxesTest::storedFrameShowsTheStampUpright_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::newRow(qPrintable(QString::number(orientation))) << orientation;
}

void AnnotationBoxesTest::storedFrameShowsTheStampUpright()
{
    QFETCH(int, orientation);
    const QSize stored(420, 300);
    const AnnotationOptions options =
        everything(family, {QStringLiteral("arriba-izquierda"), QStringLiteral("arriba-derecha"),
                            QStringLiteral("arriba-derecha"), QStringLiteral("abajo-izquierda"),
                            QStringLiteral("abajo-izquierda"), QStringLiteral("abajo-derecha")});
    const PhotoFacts facts = someFacts();
    const QSize upright = uprightSizeOf(stored, orientation);
    QCOMPARE(upright, orientation >= 5 ? QSize(300, 420) : stored);

    // Painted in two parts, as the areas of a photo are.
    QImage frame = black(stored);
    const QRect left(0, 0, 208, 300);
    const QRect right(208, 0, 212, 300);
    for (const QRect &part : {left, right}) {
        QImage pixels = frame.copy(part);
        paintAnnotationsInStoredFrame(pixels, part.topLeft(), stored, orientation, options, facts);
        QPainter painter(&frame);
        painter.drawImage(part.topLeft(), pixels);
    }
    const QList<QRect> storedBoxes = storedAnnotationBoxes(stored, orientation, options, facts);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            if (frame.pixel(x, y) != qRgb(0, 0, 0) && !inAny(storedBoxes, QPoint(x, y)))
                QFAIL(qPrintable(QStringLiteral("painted outside every box at %1,%2").arg(x).arg(y)));

    QStringList lines;
    const QImage wanted = annotateImage(black(upright), options, facts, lines);
    const QImage shown = asViewerShows(frame, orientation);
    QCOMPARE(shown.size(), upright);
    const double difference = meanDifference(shown, wanted, annotationBoxes(upright, options, facts));
    QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
}

QTEST_MAIN(AnnotationBoxesTest)
#include "AnnotationBoxesTest.moc"
