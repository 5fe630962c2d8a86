#include "annotation/Annotation.h"

#include "annotation/AnnotationOptions.h"
#include "annotation/CompassRose.h"
#include "annotation/PhotoFacts.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor textBackground(211, 211, 211, 128);

// 96 dots per inch, the resolution a photo without one is decoded with.
constexpr int paintingDotsPerMeter = 3780;

// Palette and one-bit images cannot be painted on, and grey ones would turn
// coloured text and arrows grey, so those photos are stamped in full colour.
QImage paintableImage(QImage image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    default:
        return image;
    }
}

} // namespace

QString coordinatesLine(const AnnotationOptions &options, const PhotoFacts &facts)
{
    if (!options.drawGeo || !facts.hasLatLon)
        return QStringLiteral("UTM ") + utmNameOf(facts.position);
    return formatLatLonDms(facts.latitude, facts.longitude);
}

QFont textFont(const QString &family, double fontSizeRatio, int imageHeight)
{
    QFont font;
    if (!family.isEmpty()) {
        font = QFont(family);
    } else {
        font.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
    }
    const int pointSize = int(fontSizeRatio * imageHeight);
    font.setPointSize(std::max(10, pointSize));
    return font;
}

QSize logoBox(QSize imageSize, QSize logoSize, double logoRatio)
{
    if (logoRatio <= 0.0 || logoSize.isEmpty())
        return {};
    const int lw = int(logoRatio * imageSize.width());
    const int lh = int(qint64(logoSize.height()) * lw / logoSize.width());
    if (lw <= 0 || lh <= 0)
        return {};
    return {lw, lh};
}

QImage scaledLogo(const QImage &logo, QSize imageSize, double logoRatio)
{
    const QSize box = logoBox(imageSize, logo.size(), logoRatio);
    if (box.isEmpty() || logo.isNull())
        return {};
    return logo.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void paintLogo(QPainter *painter, QSize imageSize, const QImage &logo, double logoRatio,
               const QString &position, const QImage &scaled)
{
    if (logo.isNull())
        return;
    const QSize box = logoBox(imageSize, logo.size(), logoRatio);
    if (box.isEmpty())
        return;
    const int w = imageSize.width();
    const int h = imageSize.height();
    const int lw = box.width();
    const int lh = box.height();
    const QImage painted = scaled.isNull() ? scaledLogo(logo, imageSize, logoRatio) : scaled;

    // The corner follows the box asked for, not the scaled image.
    QPoint at(10, 10);
    if (position == QLatin1String("arriba-derecha"))
        at = QPoint(w - lw - 10, 10);
    else if (position == QLatin1String("abajo-izquierda"))
        at = QPoint(10, h - lh - 10);
    else if (position == QLatin1String("abajo-derecha"))
        at = QPoint(w - lw - 10, h - lh - 10);
    painter->drawImage(at, painted);
}

void paintTextBlocks(QPainter *painter, QSize imageSize, const TextBlocks &blocks, bool background)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    const QFontMetrics metrics = painter->fontMetrics();
    const int step = metrics.height() + 5;
    const int ascent = metrics.ascent();

    for (auto block = blocks.cbegin(); block != blocks.cend(); ++block) {
        const QString &position = block.key();
        const QStringList &lines = block.value();
        const int blockHeight = step * int(lines.size());
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const bool right = position.contains(QLatin1String("derecha"));
        const bool bottom = position.contains(QLatin1String("abajo"));

        if (background) {
            painter->save();
            painter->setPen(QPen(Qt::white, 2, Qt::SolidLine));
            painter->setBrush(textBackground);
            painter->drawRoundedRect(QRect(right ? w - 35 - widest : 15, bottom ? h - blockHeight - 25 : 20,
                                           widest + 20, blockHeight + 5),
                                     6, 6, Qt::AbsoluteSize);
            painter->restore();
        }

        const int firstBaseline = (bottom ? h - blockHeight - 20 : 25) + ascent;
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            const int x = right ? w - 25 - metrics.horizontalAdvance(line) : 25;
            painter->drawText(QPoint(x, firstBaseline + i * step), line);
        }
    }
}

void paintCompassRose(QPainter *painter, QSize imageSize, const QImage &rose, const QString &position)
{
    if (rose.isNull())
        return;
    const int w = imageSize.width();
    const int h = imageSize.height();
    QPoint at(w - rose.width() - 10, h - rose.height() - 10);
    if (position == QLatin1String("arriba-izquierda"))
        at = QPoint(10, 10);
    else if (position == QLatin1String("arriba-derecha"))
        at = QPoint(w - rose.width() - 10, 10);
    else if (position == QLatin1String("abajo-izquierda"))
        at = QPoint(10, h - rose.height() - 10);
    painter->drawImage(at, rose);
}

QStringList paintAnnotations(QPainter *painter, QSize imageSize, const AnnotationOptions &options,
                             const PhotoFacts &facts)
{
    QStringList logLines;
    paintLogo(painter, imageSize, options.logo, options.logoRatio, options.logoPosition, options.scaledLogo);

    if (options.drawData) {
        painter->setFont(textFont(options.fontFamily, options.fontSizeRatio, imageSize.height()));
        painter->setPen(QPen(options.fontColor));
        const QList<TextEntry> entries =
            buildTextEntries(options, facts.position, facts.captureDateTime, coordinatesLine(options, facts));
        paintTextBlocks(painter, imageSize, groupTextEntries(entries), options.bgText);
    }

    if (options.addCompass && facts.position.hasOrientation) {
        const double orientation = facts.position.orientation;
        logLines << QStringLiteral("Dibujando rosa con orientación ") + QString::number(orientation, 'g', 6);
        const int size = int(options.compassRatio * std::min(imageSize.width(), imageSize.height()));
        const QImage rose =
            createCompassRose(size, options.fontFamily, options.rotateCompass, options.compassStyle,
                              options.compassArrowColor, orientation, options.compassRatio);
        paintCompassRose(painter, imageSize, rose, options.compassPosition);
    }
    return logLines;
}

QImage annotateImage(QImage image, const AnnotationOptions &options, const PhotoFacts &facts,
                     QStringList &logLines)
{
    if (image.isNull())
        return image;
    image = paintableImage(std::move(image));

    // The painter turns points into pixels through the image's resolution;
    // the stamp must follow the pixel size alone, so it is painted at one
    // fixed resolution and the photo's own is put back for saving.
    const int dotsX = image.dotsPerMeterX();
    const int dotsY = image.dotsPerMeterY();
    image.setDotsPerMeterX(paintingDotsPerMeter);
    image.setDotsPerMeterY(paintingDotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    logLines << paintAnnotations(&painter, image.size(), options, facts);
    painter.end();
    image.setDotsPerMeterX(dotsX);
    image.setDotsPerMeterY(dotsY);
    return image;
}
