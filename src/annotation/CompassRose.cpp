#include "annotation/CompassRose.h"

#include "annotation/CompassPoints.h"
#include "annotation/Rounding.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor gray(211, 211, 211, 128);

// 72 dots per inch.
constexpr int onePointPerPixel = 2835;

// Below this a shrunk centre label would no longer be readable.
constexpr int minimumCentreLabelPointSize = 8;

// Screen angles: degrees clockwise from the positive x axis (-90 is up).
QPointF polar(double cx, double cy, double radius, double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    return {cx + radius * std::cos(radians), cy + radius * std::sin(radians)};
}

QPen solidPen(const QColor &color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFont roseFont(const QString &family)
{
    if (!family.isEmpty())
        return QFont(family);
    QFont font;
    font.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
    return font;
}

void setFontSize(QFont &font, int pointSize, QFont::Weight weight)
{
    font.setPointSize(pointSize);
    font.setWeight(weight);
}

struct Geometry
{
    int size; // S
    int half; // S / 2, integer
    double h; // half as a real: the centre
    double c; // S / 2.0: the radius unit
    int penW; // width of the white ring
};

int numberedLetterPointSize(const Geometry &g)
{
    return std::max(12, int(g.c * 0.28));
}

// Cardinal letters whose baselines sit on a circle of radius factor * c.
void drawCardinalsOnCircle(QPainter *painter, QFont font, const Geometry &g, double factor, int pointSize)
{
    setFontSize(font, pointSize, QFont::Bold);
    painter->setFont(font);
    const QFontMetrics metrics(font, painter->device());
    const int halfAscent = metrics.ascent() / 2;
    const double r = factor * g.c;
    auto halfAdvance = [&metrics](const QString &letter) { return metrics.horizontalAdvance(letter) / 2; };

    const QString n = QStringLiteral("N"), s = QStringLiteral("S"), e = QStringLiteral("E"),
                  w = QStringLiteral("W");
    painter->drawText(QPoint(g.half - halfAdvance(n), int(g.h - r + halfAscent)), n);
    painter->drawText(QPoint(g.half - halfAdvance(s), int(g.h + r + halfAscent)), s);
    painter->drawText(QPoint(int(g.h + r - halfAdvance(e)), g.half + halfAscent), e);
    painter->drawText(QPoint(int(g.h - r - halfAdvance(w)), g.half + halfAscent), w);
}

void drawPointNames(QPainter *painter, QFont font, const Geometry &g)
{
    static const char *const labels[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    const double r = 0.85 * g.c;
    for (int i = 0; i < 8; ++i) {
        const QString label = QString::fromLatin1(labels[i]);
        if (label.size() == 1)
            setFontSize(font, std::max(12, int(g.c * 0.25)), QFont::Bold);
        else
            setFontSize(font, std::max(10, int(g.c * 0.18)), QFont::Normal);
        painter->setFont(font);
        const QFontMetrics metrics = painter->fontMetrics();
        const double tw = metrics.horizontalAdvance(label);
        const double th = metrics.height();
        const QPointF at = polar(g.h, g.h, r, -90.0 + 45.0 * i);
        painter->drawText(QRectF(at.x() - tw / 2.0, at.y() - th / 2.0, tw, th), Qt::AlignCenter, label);
    }
}

void drawGraduation(QPainter *painter, QFont font, const Geometry &g)
{
    painter->setPen(solidPen(Qt::white, std::max(1, int(g.size * 0.01))));
    for (int a = 0; a < 360; a += 5) {
        const double len = a % 90 == 0 ? 0.2 * g.c : a % 10 == 0 ? 0.1 * g.c : 0.05 * g.c;
        painter->drawLine(polar(g.h, g.h, g.c - len, a), polar(g.h, g.h, g.c, a));
    }
    painter->setPen(solidPen(Qt::white, 1));
    drawCardinalsOnCircle(painter, font, g, 0.65, std::max(12, int(g.c * 0.3)));
}

void drawClassicLetters(QPainter *painter, QFont font, const Geometry &g)
{
    setFontSize(font, std::max(12, int(g.c * 0.3)), QFont::Bold);
    painter->setFont(font);
    const QFontMetrics metrics(font, painter->device());
    const int lineHeight = metrics.height();
    const int ascent = metrics.ascent();
    const int margin = std::max(2, int(g.c * 0.08));
    const int edge = margin + g.penW + g.penW / 2;
    auto advance = [&metrics](const QString &letter) { return metrics.horizontalAdvance(letter); };

    const QString n = QStringLiteral("N"), s = QStringLiteral("S"), e = QStringLiteral("E"),
                  w = QStringLiteral("W");
    painter->drawText(QPoint(g.half - advance(n) / 2, ascent + edge), n);
    painter->drawText(QPoint(g.half - advance(s) / 2, g.size - edge - lineHeight + ascent), s);
    painter->drawText(QPoint(g.size - edge - advance(e), g.half - lineHeight / 2 + ascent), e);
    painter->drawText(QPoint(edge, g.half - lineHeight / 2 + ascent), w);
}

void drawDial(QPainter *painter, const QFont &font, const Geometry &g, int style, bool rotate,
              double orientation)
{
    painter->save();
    if (rotate) {
        painter->translate(g.h, g.h);
        painter->rotate(-orientation);
        painter->translate(-g.h, -g.h);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(gray);
    painter->drawEllipse(QRect(0, 0, g.size, g.size));

    painter->setPen(solidPen(Qt::white, g.penW));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRect(g.penW / 2, g.penW / 2, g.size - g.penW, g.size - g.penW));

    painter->setPen(solidPen(Qt::white, 1));
    switch (style) {
    case 0:
        drawPointNames(painter, font, g);
        break;
    case 1:
        drawGraduation(painter, font, g);
        break;
    case 2:
        drawClassicLetters(painter, font, g);
        break;
    case 3:
        drawCardinalsOnCircle(painter, font, g, 0.7, numberedLetterPointSize(g));
        break;
    }
    painter->restore();
}

// Left half white, right half in the arrow colour, both outlined in it.
void drawTwoToneArrow(QPainter *painter, const Geometry &g, bool rotate, double orientation,
                      const QColor &arrowColor)
{
    painter->save();
    painter->translate(g.h, g.h);
    painter->rotate(rotate ? 0.0 : orientation);
    painter->translate(-g.h, -g.h);

    const double l = 0.8 * g.c;
    const QPointF tip(g.h, g.h - 0.6 * l);
    const QPointF leftBase(g.h - 0.5 * l, g.h + 0.4 * l);
    const QPointF rightBase(g.h + 0.5 * l, g.h + 0.4 * l);
    const QPointF baseMiddle(g.h, g.h + 0.4 * l);

    painter->setPen(solidPen(arrowColor, std::max(1, int(g.size * 0.015))));
    QPainterPath left;
    left.moveTo(tip);
    left.lineTo(leftBase);
    left.lineTo(baseMiddle);
    left.closeSubpath();
    painter->setBrush(Qt::white);
    painter->drawPath(left);

    QPainterPath right;
    right.moveTo(tip);
    right.lineTo(rightBase);
    right.lineTo(baseMiddle);
    right.closeSubpath();
    painter->setBrush(arrowColor);
    painter->drawPath(right);
    painter->restore();
}

// A filled triangle from two base corners around back to a tip.
void drawPointerPolygon(QPainter *painter, const QPointF &back, const QPointF &tip, double halfWidth,
                        double theta, const QColor &arrowColor)
{
    const QPointF across = polar(0.0, 0.0, halfWidth, theta + 90.0);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(arrowColor);
    painter->drawPolygon(QPolygonF{back + across, tip, back - across}, Qt::OddEvenFill);
    painter->restore();
}

void drawNeedle(QPainter *painter, const Geometry &g, double theta, const QColor &arrowColor)
{
    const double l = 0.95 * g.c;
    const QPointF tip = polar(g.h, g.h, l, theta);
    const QPointF back = polar(g.h, g.h, -0.1 * l, theta);
    drawPointerPolygon(painter, back, tip, 0.125 * l, theta, arrowColor);
}

void drawTriangleMarker(QPainter *painter, const Geometry &g, double theta, const QColor &arrowColor)
{
    const double height = 0.25 * g.c;
    const double side = height * 1.1547005383792517; // 2 / sqrt(3): equilateral
    const QPointF tip = polar(g.h, g.h, 0.9 * g.c, theta);
    const QPointF base = polar(g.h, g.h, 0.65 * g.c, theta);
    drawPointerPolygon(painter, base, tip, side / 2.0, theta, arrowColor);
}

void drawCentreLabel(QPainter *painter, QFont font, const Geometry &g, double orientation)
{
    const QString label = compassCentreLabel(orientation);

    // A long label ("338° NNW") at the full size runs into the W and E
    // letters; it is made smaller until it fits inside the letters' circle.
    QFont letters = font;
    setFontSize(letters, numberedLetterPointSize(g), QFont::Bold);
    const QFontMetrics letterMetrics(letters, painter->device());
    int widestLetter = 0;
    for (const char *letter : {"N", "S", "E", "W"})
        widestLetter = std::max(widestLetter, letterMetrics.horizontalAdvance(QLatin1String(letter)));
    const double room = 2.0 * (0.7 * g.c - widestLetter / 2.0 - 0.05 * g.c);

    int pointSize = std::max(12, int(g.c * 0.22));
    setFontSize(font, pointSize, QFont::Bold);
    while (pointSize > minimumCentreLabelPointSize &&
           QFontMetrics(font, painter->device()).horizontalAdvance(label) > room)
        setFontSize(font, --pointSize, QFont::Bold);

    painter->save();
    painter->setFont(font);
    painter->setPen(solidPen(Qt::white, 1));
    painter->drawText(QRect(0, 0, g.size, g.size), Qt::AlignCenter, label);
    painter->restore();
}

} // namespace

QString compassCentreLabel(double orientation)
{
    return QStringLiteral("%1° %2")
        .arg(roundHalfAwayFromZero(orientation))
        .arg(compassPointNames().at(compassPointIndex(orientation)));
}

QImage createCompassRose(int size, const QString &fontFamily, bool rotate, int style,
                         const QColor &arrowColor, double orientation, double compassRatio)
{
    if (size <= 0)
        return {};

    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The letter sizes are fractions of the radius given in points; at one
    // point per pixel they sit inside the ring, and the rose looks the same
    // whatever the screen resolution of the machine.
    image.setDotsPerMeterX(onePointPerPixel);
    image.setDotsPerMeterY(onePointPerPixel);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = roseFont(fontFamily);

    if (style < 0 || style > 3) {
        painter.end();
        return image;
    }

    Geometry g;
    g.size = size;
    g.half = size / 2;
    g.h = g.half;
    g.c = size / 2.0;
    g.penW = std::max(2, int(size * 0.03 * compassRatio));

    drawDial(&painter, font, g, style, rotate, orientation);

    const double theta = rotate ? -90.0 : orientation - 90.0;
    switch (style) {
    case 0:
    case 1:
        drawTwoToneArrow(&painter, g, rotate, orientation, arrowColor);
        break;
    case 2:
        drawNeedle(&painter, g, theta, arrowColor);
        break;
    case 3:
        drawTriangleMarker(&painter, g, theta, arrowColor);
        drawCentreLabel(&painter, font, g, orientation);
        break;
    }
    painter.end();
    return image;
}
