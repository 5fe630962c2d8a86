// Compares registering the rose's font file anew for every photo with the
// once-per-process registry, over a batch-sized number of calls made from
// the global thread pool, as a batch makes them.
// Usage: bench_font_registration [per-call|cached] [calls] [font file]
// Run each mode in its own process so that the memory figures do not mix.

#include "annotation/CompassRose.h"
#include "annotation/FontRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// What the rose does with its font: a few letters drawn into a small image.
void drawWithFamily(const QString &family)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(family);
    font.setPointSize(25);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("N E S W 45° NE"));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cached");
    const int calls = argc > 2 ? QByteArray(argv[2]).toInt() : 300;
    const QString font = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                  : QGuiApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
    const bool perCall = mode == QLatin1String("per-call");

    // Warm up what every photo shares (font database, glyph caches, pool).
    drawWithFamily(QString());
    const qint64 before = residentKb();

    QList<int> photos(calls);
    std::atomic<int> failures{0};
    std::atomic<int> lastId{-1};
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(photos, [&](int) {
        QString family;
        if (perCall) {
            const int id = QFontDatabase::addApplicationFont(font);
            if (id < 0) {
                ++failures;
                return;
            }
            lastId = id;
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        } else {
            bool ok = false;
            family = registerFontFamily(font, &ok);
            if (!ok) {
                ++failures;
                return;
            }
        }
        drawWithFamily(family);
    });
    const qint64 registerAndDrawMs = timer.elapsed();
    const qint64 afterRegistering = residentKb();

    // The real rose, drawn the same number of times afterwards: how much the
    // copies of the font slow down every later text drawing.
    timer.restart();
    bool registered = false;
    const QString roseFamily = registerFontFamily(font, &registered);
    QtConcurrent::blockingMap(photos,
                              [&](int) { createCompassRose(200, roseFamily, false, 0, Qt::red, 45.0, 0.2); });
    const qint64 rosesMs = timer.elapsed();

    QTextStream out(stdout);
    out << "mode " << mode << ", " << calls << " calls, font " << font << '\n'
        << "  register + draw: " << registerAndDrawMs << " ms (" << failures.load() << " failures)\n"
        << "  highest font id: " << lastId.load() << '\n'
        << "  RSS before " << before << " kB, after " << afterRegistering << " kB (+"
        << (afterRegistering - before) << " kB)\n"
        << "  " << calls << " roses afterwards: " << rosesMs << " ms, RSS " << residentKb() << " kB\n";
    return failures.load() == 0 ? 0 : 1;
}
