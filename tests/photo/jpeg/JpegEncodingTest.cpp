/*
 * Encodes a painted test image with encodePhoto and with Qt's own QImageWriter and requires the
 * same bytes from both. Each data row picks a pixel format, a colour profile, a quality and a size
 * for the image. The test also requires encodeJpeg to return nothing exactly for the formats that
 * isDirectJpegFormat turns down.
 */
#include "photo/jpeg/JpegEncoding.h"
#include "photo/PhotoSaving.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

namespace {

// A failed write gives an empty array, which can't match: the test has already required the other
// side to be non-empty.
QByteArray toolkitJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

} // namespace

class JpegEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheToolkitsWriter_data();
    void sameBytesAsTheToolkitsWriter();
};

void JpegEncodingTest::sameBytesAsTheToolkitsWriter_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("icc");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QSize>("size");
    QTest::newRow("rgb32") << QImage::Format_RGB32 << false << 90 << QSize(123, 77);
    QTest::newRow("with ICC profile") << QImage::Format_RGB32 << true << 90 << QSize(64, 48);
    QTest::newRow("argb32, low quality") << QImage::Format_ARGB32 << false << 10 << QSize(33, 17);
    QTest::newRow("premultiplied, quality 100")
        << QImage::Format_ARGB32_Premultiplied << false << 100 << QSize(16, 16);
    // Noise at full quality outgrows the room the encoder starts with.
    QTest::newRow("noise, quality 100") << QImage::Format_RGB32 << false << 100 << QSize(300, 200);
    // Any other format takes the toolkit's writer itself.
    QTest::newRow("rgb888") << QImage::Format_RGB888 << false << 90 << QSize(40, 30);
}

void JpegEncodingTest::sameBytesAsTheToolkitsWriter()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, icc);
    QFETCH(int, quality);
    QFETCH(QSize, size);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 20, 30));
    gradient.setColorAt(1, QColor(10, 90, 240));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawLine(0, size.height() - 1, size.width(), 0);
    painter.end();
    // The fixed seed gives the same noise on every run. The 16 by 16 premultiplied row gets it
    // too.
    if (quality == 100) {
        quint32 state = 12345;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // The shift leaves 24 bits for red, green and blue, so the alpha stays 0xff.
                image.setPixel(x, y, 0xff000000u | (state >> 8));
            }
    }
    image = image.convertToFormat(format);
    // About 72 and 96 dots per inch. As they differ, swapped axes would show in the bytes.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(3780);
    if (icc)
        image.setColorSpace(QColorSpace::SRgb);

    QString error;
    const QByteArray encoded = encodePhoto(image, QStringLiteral("x.jpg"), quality, &error);
    QVERIFY2(!encoded.isEmpty(), qPrintable(error));
    QCOMPARE(encoded, toolkitJpeg(image, quality));
    QCOMPARE(encodeJpeg(image, quality).isEmpty(), !isDirectJpegFormat(format));
}

QTEST_GUILESS_MAIN(JpegEncodingTest)
#include "JpegEncodingTest.moc"
