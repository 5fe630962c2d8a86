#include "TestPhotos.h"
#include "processing/PhotoProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool near(const QColor &got, const QColor &want, int tolerance)
{
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

bool greenText(const QColor &c)
{
    return c.green() - c.red() > 60 && c.green() - c.blue() > 60;
}

int countGreen(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += greenText(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace

class AnnotatedBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void tableBatchStampsEveryElement();

private:
    void checkStamp(const QImage &stamped);
};

void AnnotatedBatchTest::tableBatchStampsEveryElement()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photos = dir.filePath(QStringLiteral("fotos"));
    QVERIFY(QDir().mkpath(photos));
    // Several photos, so that they are stamped at the same time.
    const int count = 4;
    for (int i = 1; i <= count; ++i)
        QVERIFY(testphotos::writePhoto(photos + QStringLiteral("/foto%1.jpg").arg(i), QSize(400, 300),
                                       Qt::black));

    QImage logo(50, 25, QImage::Format_RGB32);
    logo.fill(QColor(255, 0, 0));
    const QString logoPath = dir.filePath(QStringLiteral("logo.png"));
    QVERIFY(logo.save(logoPath));

    const QString table = dir.filePath(QStringLiteral("tabla.csv"));
    QFile file(table);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n");
    for (int i = 1; i <= count; ++i)
        file.write(
            QStringLiteral("foto%1.jpg;19;H;34600%1;6300000;45;2024-05-01 10:30:00;522.6\n").arg(i).toUtf8());
    file.close();

    ProcessingOptions options;
    options.txtPath = table;
    options.logoPath = logoPath;
    options.logoRatio = 0.1;
    options.logoPosition = QStringLiteral("arriba-izquierda");
    options.fontPath = QCoreApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
    options.fontSizeRatio = 0.04;
    options.fontColor = QColor(0, 255, 0);
    options.drawData = true;
    options.drawTime = true;
    options.drawOrientation = true;
    options.drawAltitude = true;
    options.bgText = true;
    options.dtPosition = QStringLiteral("arriba-derecha");
    options.coordsPosition = QStringLiteral("arriba-derecha");
    options.orientationPosition = QStringLiteral("abajo-izquierda");
    options.altitudePosition = QStringLiteral("abajo-izquierda");
    options.addCompass = true;
    options.compassRatio = 0.2;
    options.compassPosition = QStringLiteral("abajo-derecha");
    options.compassStyle = 2;
    options.compassArrowColor = QColor(255, 0, 0);
    options.renamePhotos = true;
    options.jpegQuality = 95;

    QStringList log;
    PhotoProcessor processor(options);
    processor.renamePhotosWithUTM(photos, [&log](const QString &line) { log << line; }, {});

    QCOMPARE(log.count(QStringLiteral("Dibujando rosa con orientación 45")), count);
    for (int i = 1; i <= count; ++i) {
        const QString stampedPath = photos + QStringLiteral("/19H 34600%1 6300000.jpg").arg(i);
        QVERIFY2(QFile::exists(stampedPath), qPrintable(log.join(QLatin1Char('\n'))));
        checkStamp(QImage(stampedPath));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(stampedPath));
    }
}

void AnnotatedBatchTest::checkStamp(const QImage &stamped)
{
    QCOMPARE(stamped.size(), QSize(400, 300));
    const QColor black(0, 0, 0);
    const QColor boxOverBlack(106, 106, 106);
    const QColor red(255, 0, 0);
    auto pixel = [&stamped](int x, int y) { return stamped.pixelColor(x, y); };

    // Logo: 40 x 20 at (10, 10).
    QVERIFY(near(pixel(30, 20), red, 40));
    QVERIFY(near(pixel(14, 14), red, 40));
    QVERIFY(near(pixel(30, 36), black, 20));
    QVERIFY(near(pixel(56, 20), black, 20));

    // Top right block: the box ends 15 px from the right edge and starts
    // 20 px from the top; the text ends 25 px from the edge.
    QVERIFY(near(pixel(381, 32), boxOverBlack, 16));
    QVERIFY(near(pixel(390, 32), black, 20));
    QVERIFY(near(pixel(381, 14), black, 20));
    QVERIFY(countGreen(stamped, QRect(200, 20, 180, 70)) > 50);

    // Bottom left block: from 15 px in, down to 20 px above the bottom edge.
    QVERIFY(near(pixel(19, 270), boxOverBlack, 16));
    QVERIFY(near(pixel(9, 270), black, 20));
    QVERIFY(near(pixel(19, 287), black, 20));
    QVERIFY(countGreen(stamped, QRect(15, 180, 180, 100)) > 50);

    // Nothing written in the middle.
    QCOMPARE(countGreen(stamped, QRect(120, 110, 160, 80)), 0);

    // Compass rose: 60 x 60 at (330, 230), the needle towards the upper right.
    QVERIFY(near(pixel(350, 270), boxOverBlack, 16));
    QVERIFY(near(pixel(371, 249), red, 60));
    QVERIFY(near(pixel(324, 260), black, 20));
    QVERIFY(near(pixel(360, 224), black, 20));
}

QTEST_MAIN(AnnotatedBatchTest)
#include "AnnotatedBatchTest.moc"
