#include "annex/AnnexOverview.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double earthRadius = 6378137.0;

// Web Mercator metres.
QPointF mercator(const JournalPosition &p)
{
    const double lat = std::clamp(p.latitude, -85.0, 85.0);
    return {earthRadius * qDegreesToRadians(p.longitude),
            earthRadius * std::log(std::tan(M_PI / 4.0 + qDegreesToRadians(lat) / 2.0))};
}

struct Fit
{
    QPointF centre;     // mercator
    double scale = 1.0; // target units per mercator metre
    QPointF targetCentre;
};

Fit fitOf(const QRectF &target, const QList<AnnexEntry> &photos)
{
    Fit fit;
    fit.targetCentre = target.center();
    if (photos.isEmpty())
        return fit;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const AnnexEntry &photo : photos) {
        const QPointF m = mercator(photo.position);
        minX = std::min(minX, m.x());
        maxX = std::max(maxX, m.x());
        minY = std::min(minY, m.y());
        maxY = std::max(maxY, m.y());
    }
    fit.centre = QPointF((minX + maxX) / 2.0, (minY + maxY) / 2.0);
    // At least 200 m across, so that one photo or a few close together
    // still show their surroundings; a margin keeps markers inside.
    const double width = std::max(maxX - minX, 200.0);
    const double height = std::max(maxY - minY, 200.0);
    fit.scale = std::min(target.width() * 0.84 / width, target.height() * 0.84 / height);
    return fit;
}

QPointF place(const Fit &fit, const JournalPosition &p)
{
    const QPointF m = mercator(p);
    return {fit.targetCentre.x() + (m.x() - fit.centre.x()) * fit.scale,
            fit.targetCentre.y() - (m.y() - fit.centre.y()) * fit.scale};
}

// A round length for the scale bar: 1, 2 or 5 times a power of ten metres.
double niceLength(double metres)
{
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= metres)
            return step * power;
    return power;
}

} // namespace

QList<QPointF> annexOverviewPoints(const QRectF &target, const QList<AnnexEntry> &photos)
{
    const Fit fit = fitOf(target, photos);
    QList<QPointF> points;
    for (const AnnexEntry &photo : photos)
        points.append(place(fit, photo.position));
    return points;
}

void paintAnnexOverview(QPainter *painter, const QRectF &target, const QList<AnnexEntry> &photos)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(target, QColor(246, 244, 238));
    painter->setPen(QPen(QColor(120, 120, 120), target.width() / 1000.0));
    painter->drawRect(target);
    painter->setClipRect(target);

    const Fit fit = fitOf(target, photos);
    const double unit = std::min(target.width(), target.height()) / 100.0;

    // Scale bar, bottom left: mercator metres shrink by cos(latitude).
    if (!photos.isEmpty()) {
        const double latitude = std::atan(std::sinh(fit.centre.y() / earthRadius));
        const double groundPerUnit = std::cos(latitude) / fit.scale;
        const double length = niceLength(target.width() * 0.25 * groundPerUnit);
        const double barWidth = length / groundPerUnit;
        const QPointF origin(target.left() + 3 * unit, target.bottom() - 3 * unit);
        painter->setPen(QPen(Qt::black, unit * 0.3));
        painter->drawLine(origin, origin + QPointF(barWidth, 0));
        painter->drawLine(origin, origin - QPointF(0, unit));
        painter->drawLine(origin + QPointF(barWidth, 0), origin + QPointF(barWidth, -unit));
        QFont font = painter->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        painter->setFont(font);
        painter->drawText(QRectF(origin.x(), origin.y() - 4 * unit, barWidth + 20 * unit, 3 * unit),
                          Qt::AlignLeft | Qt::AlignBottom,
                          length >= 1000 ? QStringLiteral("%1 km").arg(length / 1000.0)
                                         : QStringLiteral("%1 m").arg(length));
        // North arrow, top right.
        const QPointF tip(target.right() - 5 * unit, target.top() + 3 * unit);
        QPainterPath arrow;
        arrow.moveTo(tip);
        arrow.lineTo(tip + QPointF(1.5 * unit, 5 * unit));
        arrow.lineTo(tip + QPointF(0, 4 * unit));
        arrow.lineTo(tip + QPointF(-1.5 * unit, 5 * unit));
        arrow.closeSubpath();
        painter->fillPath(arrow, Qt::black);
        painter->drawText(QRectF(tip.x() - 3 * unit, tip.y() + 5 * unit, 6 * unit, 3 * unit), Qt::AlignCenter,
                          QStringLiteral("N"));
    }

    const double radius = unit * 1.6;
    QFont numberFont = painter->font();
    numberFont.setPointSizeF(std::max(4.0, painter->font().pointSizeF() * 0.8));
    painter->setFont(numberFont);
    for (int i = 0; i < photos.size(); ++i) {
        const QPointF at = place(fit, photos[i].position);
        painter->setPen(QPen(Qt::white, unit * 0.25));
        painter->setBrush(annexMarkerColor);
        painter->drawEllipse(at, radius, radius);
        painter->setPen(Qt::black);
        painter->drawText(QRectF(at.x() + radius * 1.1, at.y() - radius * 1.5, radius * 8, radius * 3),
                          Qt::AlignLeft | Qt::AlignVCenter, QString::number(i + 1));
    }
    painter->restore();
}
