// Stamps a made-up 1200 x 800 field photo once per compass style through a
// whole batch and writes the results as PNG files, to look at the layout.
// Usage: annotation_samples <output folder> [orientation]

#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QImage fieldPhoto()
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(200, 225, 245));
    painter.fillRect(0, 0, 1200, 480, sky);
    QLinearGradient ground(0, 480, 0, 800);
    ground.setColorAt(0, QColor(120, 150, 70));
    ground.setColorAt(1, QColor(60, 80, 30));
    painter.fillRect(0, 480, 1200, 320, ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(110, 100, 95));
    painter.drawPolygon(QPolygon{{0, 480}, {260, 250}, {430, 400}, {640, 200}, {900, 480}});
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPolygon(QPolygon{{590, 245}, {640, 200}, {690, 250}, {660, 240}, {640, 255}});
    return image;
}

QImage logo()
{
    QImage image(300, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(200, 60, 40, 220));
    painter.setPen(QPen(Qt::white, 6));
    painter.drawRoundedRect(QRectF(3, 3, 294, 114), 20, 20);
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: annotation_samples <output folder> [orientation]\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QByteArray orientation = argc > 2 ? QByteArray(argv[2]) : QByteArray("57.3");
    QDir().mkpath(out);

    QTemporaryDir work;
    const QString logoPath = work.filePath(QStringLiteral("logo.png"));
    logo().save(logoPath);
    const QString table = work.filePath(QStringLiteral("tabla.csv"));
    QFile file(table);
    file.open(QIODevice::WriteOnly);
    file.write("nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud\n"
               "foto.jpg;19;H;346512.4;6299873.9;" +
               orientation + ";2024-05-01 10:30:00;2522.6\n");
    file.close();

    const char *const styles[] = {"puntos", "graduado", "clasico", "numerado"};
    for (int style = 0; style < 4; ++style) {
        for (bool rotate : {false, true}) {
            const QString folder = work.filePath(QStringLiteral("s%1%2").arg(style).arg(rotate));
            QDir().mkpath(folder);
            fieldPhoto().save(folder + QStringLiteral("/foto.jpg"), "JPEG", 95);

            ProcessingOptions options;
            options.txtPath = table;
            options.logoPath = logoPath;
            options.logoRatio = 0.15;
            options.logoPosition = QStringLiteral("arriba-izquierda");
            options.fontPath = QGuiApplication::applicationDirPath() + QStringLiteral("/notosans.ttf");
            options.fontSizeRatio = 0.03;
            options.fontColor = Qt::white;
            options.drawData = options.drawTime = options.drawOrientation = options.drawAltitude = true;
            options.drawGeo = style % 2 == 1;
            options.bgText = true;
            options.dtPosition = QStringLiteral("arriba-derecha");
            options.coordsPosition = QStringLiteral("arriba-derecha");
            options.orientationPosition = QStringLiteral("abajo-izquierda");
            options.altitudePosition = QStringLiteral("abajo-izquierda");
            options.addCompass = true;
            options.compassRatio = 0.25;
            options.compassPosition = QStringLiteral("abajo-derecha");
            options.compassStyle = style;
            options.rotateCompass = rotate;
            options.compassArrowColor = QColor(220, 30, 30);
            options.jpegQuality = 95;

            PhotoProcessor processor(options);
            processor.renamePhotosWithUTM(
                folder, [](const QString &line) { QTextStream(stdout) << line << '\n'; }, {});
            const QStringList results = QDir(folder).entryList({QStringLiteral("*.jpg")});
            for (const QString &name : results) {
                const QImage stamped(folder + QLatin1Char('/') + name);
                const QString base =
                    out + QStringLiteral("/rosa-%1-%2")
                              .arg(QLatin1String(styles[style]),
                                   rotate ? QStringLiteral("rotada") : QStringLiteral("norte"));
                stamped.save(base + QStringLiteral(".png"));
                // The rose's corner three times enlarged, pixel for pixel.
                stamped.copy(980, 580, 220, 220).scaled(660, 660).save(base + QStringLiteral("-detalle.png"));
            }
        }
    }
    return 0;
}
