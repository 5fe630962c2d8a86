#include "annotation/AnnotationBoxes.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationOptions.h"
#include "annotation/AnnotationText.h"
#include "annotation/PhotoFacts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// The resolution annotateImage paints at, which turns the font's points
// into pixels.
constexpr int paintingDotsPerMeter = 3780;

QRect cornerBox(QSize imageSize, QSize box, const QString &position, const QString &fallback)
{
    const QString corner = position.isEmpty() ? fallback : position;
    const bool right = corner == QLatin1String("arriba-derecha") || corner == QLatin1String("abajo-derecha");
    const bool bottom =
        corner == QLatin1String("abajo-izquierda") || corner == QLatin1String("abajo-derecha");
    return QRect(QPoint(right ? imageSize.width() - box.width() - 10 : 10,
                        bottom ? imageSize.height() - box.height() - 10 : 10),
                 box);
}

enum class Element
{
    Logo,
    Text,
    Compass
};

struct ElementBox
{
    Element element;
    QRect rect;
};

QList<ElementBox> elementBoxes(QSize imageSize, const AnnotationOptions &options, const PhotoFacts &facts)
{
    QList<ElementBox> boxes;
    const int w = imageSize.width();
    const int h = imageSize.height();
    if (options.logoRatio > 0.0 && !options.logo.isNull()) {
        const int lw = int(options.logoRatio * w);
        const int lh = int(qint64(options.logo.height()) * lw / options.logo.width());
        if (lw > 0 && lh > 0) {
            // paintLogo takes any unknown corner as the top left one.
            const bool known = options.logoPosition == QLatin1String("arriba-derecha") ||
                               options.logoPosition == QLatin1String("abajo-izquierda") ||
                               options.logoPosition == QLatin1String("abajo-derecha");
            boxes << ElementBox{Element::Logo,
                                cornerBox(imageSize, QSize(lw, lh), known ? options.logoPosition : QString(),
                                          QStringLiteral("arriba-izquierda"))
                                    .adjusted(-1, -1, 1, 1)};
        }
    }

    if (options.drawData) {
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(paintingDotsPerMeter);
        device.setDotsPerMeterY(paintingDotsPerMeter);
        const QFontMetrics metrics(textFont(options.fontFamily, options.fontSizeRatio, h), &device);
        const int step = metrics.height() + 5;
        // Glyphs may reach past their advance and the font's height (accents,
        // italics, antialiasing).
        const int margin = metrics.height() / 2 + 4;
        const TextBlocks blocks = groupTextEntries(buildTextEntries(
            options, facts.position, facts.captureDateTime, coordinatesLine(options, facts)));
        for (auto block = blocks.cbegin(); block != blocks.cend(); ++block) {
            const int blockHeight = step * int(block.value().size());
            int widest = 0;
            for (const QString &line : block.value())
                widest = std::max(widest, metrics.horizontalAdvance(line));
            const bool right = block.key().contains(QLatin1String("derecha"));
            const bool bottom = block.key().contains(QLatin1String("abajo"));
            // The background's box, which also holds every line.
            const QRect box(right ? w - 35 - widest : 15, bottom ? h - blockHeight - 25 : 20, widest + 20,
                            blockHeight + 5);
            boxes << ElementBox{Element::Text, box.adjusted(-margin, -margin, margin, margin)};
        }
    }

    if (options.addCompass && facts.position.hasOrientation) {
        const int size = int(options.compassRatio * std::min(w, h));
        if (size > 0) {
            const bool known = options.compassPosition == QLatin1String("arriba-izquierda") ||
                               options.compassPosition == QLatin1String("arriba-derecha") ||
                               options.compassPosition == QLatin1String("abajo-izquierda");
            boxes << ElementBox{Element::Compass, cornerBox(imageSize, QSize(size, size),
                                                            known ? options.compassPosition : QString(),
                                                            QStringLiteral("abajo-derecha"))
                                                      .adjusted(-1, -1, 1, 1)};
        }
    }
    return boxes;
}

} // namespace

QList<QRect> annotationBoxes(QSize imageSize, const AnnotationOptions &options, const PhotoFacts &facts)
{
    QList<QRect> boxes;
    for (const ElementBox &box : elementBoxes(imageSize, options, facts))
        boxes << box.rect;
    return boxes;
}

QSize uprightSizeOf(QSize storedSize, int orientation)
{
    return orientation >= 5 && orientation <= 8 ? storedSize.transposed() : storedSize;
}

QTransform uprightToStored(QSize storedSize, int orientation)
{
    const qreal w = storedSize.width();
    const qreal h = storedSize.height();
    switch (orientation) {
    case 2: // mirrored
        return QTransform(-1, 0, 0, 1, w, 0);
    case 3: // half turn
        return QTransform(-1, 0, 0, -1, w, h);
    case 4: // flipped
        return QTransform(1, 0, 0, -1, 0, h);
    case 5: // transposed
        return QTransform(0, 1, 1, 0, 0, 0);
    case 6: // stored a quarter turn anticlockwise of upright
        return QTransform(0, -1, 1, 0, 0, h);
    case 7: // transversed
        return QTransform(0, -1, -1, 0, w, h);
    case 8: // stored a quarter turn clockwise of upright
        return QTransform(0, 1, -1, 0, w, 0);
    default:
        return QTransform();
    }
}

QList<QRect> storedAnnotationBoxes(QSize storedSize, int orientation, const AnnotationOptions &options,
                                   const PhotoFacts &facts)
{
    const QTransform toStored = uprightToStored(storedSize, orientation);
    QList<QRect> boxes;
    for (const QRect &box : annotationBoxes(uprightSizeOf(storedSize, orientation), options, facts))
        boxes << toStored.mapRect(QRectF(box)).toAlignedRect();
    return boxes;
}

QStringList paintAnnotationsInStoredFrame(QImage &pixels, const QPoint &origin, QSize storedSize,
                                          int orientation, const AnnotationOptions &options,
                                          const PhotoFacts &facts)
{
    // Only the elements that reach this part are painted (a rose and a
    // logo made, text laid out) for it.
    const QTransform toStored = uprightToStored(storedSize, orientation);
    const QRect part(origin, pixels.size());
    AnnotationOptions reaching = options;
    reaching.logoRatio = 0.0;
    reaching.drawData = false;
    reaching.addCompass = false;
    for (const ElementBox &box : elementBoxes(uprightSizeOf(storedSize, orientation), options, facts)) {
        if (!toStored.mapRect(QRectF(box.rect)).toAlignedRect().intersects(part))
            continue;
        switch (box.element) {
        case Element::Logo:
            reaching.logoRatio = options.logoRatio;
            break;
        case Element::Text:
            reaching.drawData = options.drawData;
            break;
        case Element::Compass:
            reaching.addCompass = options.addCompass;
            break;
        }
    }
    const int dotsX = pixels.dotsPerMeterX();
    const int dotsY = pixels.dotsPerMeterY();
    pixels.setDotsPerMeterX(paintingDotsPerMeter);
    pixels.setDotsPerMeterY(paintingDotsPerMeter);
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-origin);
    painter.setTransform(toStored, true);
    const QStringList lines =
        paintAnnotations(&painter, uprightSizeOf(storedSize, orientation), reaching, facts);
    painter.end();
    pixels.setDotsPerMeterX(dotsX);
    pixels.setDotsPerMeterY(dotsY);
    return lines;
}
