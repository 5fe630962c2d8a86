#include "processing/LogoCache.h"
#include "annotation/Annotation.h"

#include <QPainter>
#include <QTest>

namespace {

QImage logoImage()
{
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setBrush(QColor(20, 90, 160, 200));
    painter.drawEllipse(2, 2, 36, 16);
    return logo;
}

QImage stamped(QSize size, const QImage &logo, const QImage &scaled)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 60));
    QPainter painter(&photo);
    paintLogo(&painter, size, logo, 0.3, QStringLiteral("abajo-derecha"), scaled);
    return photo;
}

} // namespace

class LogoCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void scaledOnceForEachSize_data();
    void scaledOnceForEachSize();
    void nothingToScale();
};

void LogoCacheTest::scaledOnceForEachSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("landscape") << QSize(400, 300);
    QTest::newRow("portrait") << QSize(300, 400);
    QTest::newRow("odd") << QSize(333, 101);
}

void LogoCacheTest::scaledOnceForEachSize()
{
    QFETCH(QSize, size);
    const QImage logo = logoImage();
    LogoCache cache(logo, 0.3);
    const QImage first = cache.scaledFor(size);
    QCOMPARE(first, scaledLogo(logo, size, 0.3));
    // The second photo of that size shares the first one's copy.
    QCOMPARE(cache.scaledFor(size).cacheKey(), first.cacheKey());
    QVERIFY(cache.scaledFor(size * 2).cacheKey() != first.cacheKey());
    // Painted from the cache, the stamp is the one painted without it.
    QCOMPARE(stamped(size, logo, first), stamped(size, logo, QImage()));
}

void LogoCacheTest::nothingToScale()
{
    QVERIFY(LogoCache(QImage(), 0.3).scaledFor(QSize(400, 300)).isNull());
    QVERIFY(LogoCache(logoImage(), 0.0).scaledFor(QSize(400, 300)).isNull());
    // Too narrow a photo for a logo of one pixel.
    QVERIFY(LogoCache(logoImage(), 0.3).scaledFor(QSize(2, 300)).isNull());
}

QTEST_MAIN(LogoCacheTest)
#include "LogoCacheTest.moc"
