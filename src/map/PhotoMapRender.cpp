/*
 * Draws the photo map in two stages. mapPhotos converts photos and tracks to map units once per
 * projection and sorts the placed photos by x; renderPhotoMap then paints any view of that
 * projection from the result, layer over layer: basemap, grid, tracks, wedges, points, numbers,
 * selection, then scale bar and credit. Photo indices are those of the scene's list throughout,
 * and a NaN point marks a photo that is not placed. photoAtPixel searches the same sorted list to
 * find the photo under the pointer.
 */
#include "map/PhotoMapRender.h"

#include "geo/Utm.h"
#include "map/MapBasemap.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

int zoneOfLongitude(double longitude)
{
    // Longitude -70.6 gives floor(109.4 / 6) + 1 = 19. Longitude 180 would give 61, which the
    // clamp brings back to 60.
    return std::clamp(int(std::floor((longitude + 180.0) / 6.0)) + 1, 1, 60);
}

// From map units to the target's pixels.
QTransform pixelTransform(const MapView &view, const QRectF &target)
{
    // The same mapping as MapView::toPixel written as one matrix; the negative vertical scale
    // turns north up into the painter's y down.
    const double s = 1.0 / view.unitsPerPixel;
    const QPointF c = target.center();
    return QTransform(s, 0, 0, -s, c.x() - view.centre.x() * s, c.y() + view.centre.y() * s);
}

QFont mapFont(const QPainter *painter, int pixels, bool bold = false)
{
    QFont font = painter->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Text on a pale box, for labels over any basemap.
void drawBoxedText(QPainter *painter, const QPointF &topLeft, const QString &text, const QColor &background)
{
    // Measures with the painter's current font and writes with its current pen, so callers set
    // both first.
    const QFontMetricsF metrics(painter->font());
    const QRectF box(topLeft, QSizeF(metrics.horizontalAdvance(text) + 6, metrics.height() + 2));
    painter->fillRect(box, background);
    painter->drawText(box, Qt::AlignCenter, text);
}

QString gridLabel(double metres)
{
    // Whole metres as an integer: a double such as 6182000 would by default be written with an
    // exponent.
    return QString::number(qRound64(metres));
}

void drawGrid(QPainter *painter, const QRectF &target, const MapView &view)
{
    const MapProjection &projection = view.projection;
    const double metresPerPixel = view.metresPerPixel();
    if (!(metresPerPixel > 0.0) || !std::isfinite(metresPerPixel))
        return;
    const double spacing = gridSpacingMetres(metresPerPixel);
    const QRectF area = view.visibleArea(target);
    const QTransform toPixel = pixelTransform(view, target);

    painter->setFont(mapFont(painter, 11));
    const QPen linePen(QColor(90, 90, 120, 150), 1.0);
    const QColor labelBackground(255, 255, 255, 190);

    // A UTM map carries its own grid. Any other map gets the grid of the UTM zone at the centre of
    // the view, so the grid can change zone as the view moves.
    MapProjection grid = projection;
    if (projection.utmZone() == 0) {
        double latitude = 0.0;
        double longitude = 0.0;
        if (!projection.toLatLon(view.centre, latitude, longitude))
            return;
        grid = MapProjection::utm(zoneOfLongitude(longitude), latitude < 0.0);
        if (!grid.isValid())
            return;
    }

    // Equality means shared data, not an equal name: a map made by fromSystem from a UTM code has
    // zone 0 and data of its own, and so takes the sampled path below.
    if (grid == projection) {
        // Straight lines: the map's own units are the grid's.
        const double x0 = std::ceil(area.left() / spacing) * spacing;
        // top() is the southern edge here, so y0 is the first grid line north of it: an edge at
        // 350430 with a spacing of 1000 starts at 351000.
        const double y0 = std::ceil(area.top() / spacing) * spacing;
        // The spacing stops growing at 100 km, so a view far enough out would ask for endless
        // lines; past 400 either way no grid is drawn.
        if ((area.width() / spacing) > 400 || (area.height() / spacing) > 400)
            return;
        painter->setPen(linePen);
        for (double x = x0; x <= area.right(); x += spacing) {
            const double px = toPixel.map(QPointF(x, 0)).x();
            painter->drawLine(QPointF(px, target.top()), QPointF(px, target.bottom()));
        }
        for (double y = y0; y <= area.bottom(); y += spacing) {
            const double py = toPixel.map(QPointF(0, y)).y();
            painter->drawLine(QPointF(target.left(), py), QPointF(target.right(), py));
        }
        // Labels come in a second pass, so that no grid line runs across a label.
        painter->setPen(QColor(40, 40, 70));
        for (double x = x0; x <= area.right(); x += spacing) {
            const double px = toPixel.map(QPointF(x, 0)).x();
            drawBoxedText(painter, QPointF(px + 2, target.top() + 2), gridLabel(x), labelBackground);
        }
        for (double y = y0; y <= area.bottom(); y += spacing) {
            const double py = toPixel.map(QPointF(0, y)).y();
            drawBoxedText(painter, QPointF(target.left() + 2, py + 1), gridLabel(y), labelBackground);
        }
        return;
    }

    // Another system: the grid's lines are curves, drawn through points of
    // each converted to the map.
    constexpr int samples = 5;
    std::vector<double> xs, ys;
    for (int i = 0; i < samples; ++i)
        for (int j = 0; j < samples; ++j) {
            // A 5 x 5 lattice that includes the edges of the view. Converted to the grid's system
            // in place, its extremes give the range of eastings and northings to draw.
            xs.push_back(area.left() + area.width() * i / (samples - 1));
            ys.push_back(area.top() + area.height() * j / (samples - 1));
        }
    if (!projection.toLatLon(xs.data(), ys.data(), int(xs.size())) ||
        !grid.fromLatLon(xs.data(), ys.data(), int(xs.size())))
        return;
    const auto [minE, maxE] = std::minmax_element(xs.begin(), xs.end());
    const auto [minN, maxN] = std::minmax_element(ys.begin(), ys.end());
    const double e0 = std::ceil(*minE / spacing) * spacing;
    const double n0 = std::ceil(*minN / spacing) * spacing;
    if ((*maxE - *minE) / spacing > 400 || (*maxN - *minN) / spacing > 400)
        return;
    constexpr int steps = 24;
    // One grid line as 25 points in the map's pixels. With eastings true the easting is fixed and
    // the points run from south to north; otherwise the northing is fixed and they run from west
    // to east. The label loops below depend on that order.
    const auto line = [&](bool eastings, double value, double from, double to) {
        std::vector<double> lx(steps + 1), ly(steps + 1);
        for (int i = 0; i <= steps; ++i) {
            const double t = from + (to - from) * i / steps;
            lx[size_t(i)] = eastings ? value : t;
            ly[size_t(i)] = eastings ? t : value;
        }
        grid.toLatLon(lx.data(), ly.data(), steps + 1);
        projection.fromLatLon(lx.data(), ly.data(), steps + 1);
        QPolygonF polygon;
        for (int i = 0; i <= steps; ++i) {
            const QPointF p(lx[size_t(i)], ly[size_t(i)]);
            // A point that fails to convert is left out, and its neighbours are then joined
            // directly.
            if (finite(p))
                polygon << toPixel.map(p);
        }
        return polygon;
    };
    QList<QPair<QPolygonF, double>> eastLines, northLines;
    for (double e = e0; e <= *maxE; e += spacing)
        eastLines.append({line(true, e, *minN, *maxN), e});
    for (double n = n0; n <= *maxN; n += spacing)
        northLines.append({line(false, n, *minE, *maxE), n});
    painter->setPen(linePen);
    for (const auto &l : eastLines)
        painter->drawPolyline(l.first);
    for (const auto &l : northLines)
        painter->drawPolyline(l.first);
    painter->setPen(QColor(40, 40, 70));
    // Labels extend right and down from their point, so the right and bottom edges are kept free
    // of anchors.
    const QRectF inner = target.adjusted(0, 0, -40, -14);
    for (const auto &l : eastLines) {
        // Where the line enters the view from the top.
        const QPolygonF &p = l.first;
        // Points run northwards, so searching from the back finds the northernmost one inside. The
        // label sits at that sample, not exactly where the line crosses the edge.
        for (int i = int(p.size()) - 1; i >= 0; --i)
            if (inner.contains(p[i]) && (i == p.size() - 1 || !inner.contains(p[i + 1]) || i == 0)) {
                drawBoxedText(painter, QPointF(p[i].x() + 2, std::max(p[i].y(), target.top()) + 2),
                              gridLabel(l.second), labelBackground);
                break;
            }
    }
    for (const auto &l : northLines) {
        const QPolygonF &p = l.first;
        // Points run eastwards, so the first one inside is the westernmost.
        for (int i = 0; i < p.size(); ++i)
            if (inner.contains(p[i])) {
                drawBoxedText(painter, QPointF(std::max(p[i].x(), target.left()) + 2, p[i].y() + 1),
                              gridLabel(l.second), labelBackground);
                break;
            }
    }
}

// Only the runs of a track's segments that cross the view, and of those
// only points a pixel or more apart: stroking a whole log of thousands of
// fixes costs the stroker far more than the pixels it lights.
void drawTrack(QPainter *painter, const QPolygonF &track, const QRectF &area, const QTransform &toPixel,
               double unitsPerPixel)
{
    // Four pixels of slack on each side, so that the width of a line just outside the view is not
    // cut off.
    const QRectF reach =
        area.adjusted(-4 * unitsPerPixel, -4 * unitsPerPixel, 4 * unitsPerPixel, 4 * unitsPerPixel);
    // Tests the segment's bounding box only. A diagonal passing a corner may be kept needlessly,
    // but a segment that crosses the view is not lost.
    const auto crosses = [&](const QPointF &a, const QPointF &b) {
        return std::max(a.x(), b.x()) >= reach.left() && std::min(a.x(), b.x()) <= reach.right() &&
               std::max(a.y(), b.y()) >= reach.top() && std::min(a.y(), b.y()) <= reach.bottom();
    };
    QPolygonF run;
    const auto flush = [&] {
        if (run.size() >= 2)
            painter->drawPolyline(run);
        run.clear();
    };
    QPointF lastKept;
    for (int i = 1; i < track.size(); ++i) {
        const QPointF &a = track[i - 1];
        const QPointF &b = track[i];
        if (!crosses(a, b)) {
            // Leaving the view ends the run, so that two separate visits are not joined by a false
            // line.
            flush();
            continue;
        }
        if (run.isEmpty()) {
            run << toPixel.map(a);
            lastKept = run.last();
        }
        const QPointF next = toPixel.map(b);
        const QPointF step = next - lastKept;
        // Measured from the last point kept, not the last one seen, so small steps add up: at 0.4
        // pixels a step along one axis every third point is kept. The track's last point is kept
        // regardless.
        if (std::abs(step.x()) + std::abs(step.y()) >= 1.0 || i == track.size() - 1) {
            run << next;
            lastKept = next;
            // The rasteriser's work on one path grows faster than its length.
            if (run.size() >= 64) {
                // The last point is repeated as the first of the next piece, so that the line has
                // no gap where it was split.
                const QPointF end = run.last();
                flush();
                run << end;
            }
        }
    }
    flush();
}

void drawScaleBar(QPainter *painter, const QRectF &target, const MapView &view)
{
    const double metresPerPixel = view.metresPerPixel();
    if (!(metresPerPixel > 0.0) || !std::isfinite(metresPerPixel))
        return;
    const double metres = scaleBarMetres(metresPerPixel);
    // The bar's length follows from the rounded distance: 200 m at 2 m per pixel is 100 pixels.
    const double length = metres / metresPerPixel;
    painter->setFont(mapFont(painter, 11));
    const QString label = scaleBarLabel(metres);
    const QFontMetricsF metrics(painter->font());
    // The box takes the wider of bar and label, plus 6 pixels of padding on each side.
    const QRectF box(target.left() + 10, target.bottom() - 34,
                     std::max(length, metrics.horizontalAdvance(label)) + 12, 26);
    painter->fillRect(box, QColor(255, 255, 255, 200));
    const double x0 = box.left() + 6;
    const double y = box.bottom() - 6;
    painter->setPen(QPen(Qt::black, 2.0));
    painter->drawLine(QPointF(x0, y), QPointF(x0 + length, y));
    painter->drawLine(QPointF(x0, y - 5), QPointF(x0, y));
    painter->drawLine(QPointF(x0 + length, y - 5), QPointF(x0 + length, y));
    painter->drawText(QRectF(x0, box.top() + 1, box.width() - 12, 14), Qt::AlignLeft | Qt::AlignTop, label);
}

void drawAttribution(QPainter *painter, const QRectF &target, const QString &text)
{
    if (text.isEmpty())
        return;
    painter->setFont(mapFont(painter, 10));
    painter->setPen(QColor(30, 30, 30));
    const QFontMetricsF metrics(painter->font());
    const double width = std::min(metrics.horizontalAdvance(text) + 8, target.width());
    const QRectF box(target.right() - width, target.bottom() - metrics.height() - 2, width,
                     metrics.height() + 2);
    painter->fillRect(box, QColor(255, 255, 255, 200));
    // Eliding on the left keeps the end of a credit wider than the target.
    painter->drawText(box, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideLeft, width - 8));
}

} // namespace

MappedPhotos mapPhotos(const PhotoMapScene &scene, const MapProjection &projection)
{
    MappedPhotos mapped;
    mapped.projection = projection;
    const int count = int(scene.photos.size());
    // Points and angles run parallel to scene.photos, so one index serves all three; whatever is
    // not placed keeps NaN.
    mapped.points.fill(QPointF(std::nan(""), std::nan("")), count);
    mapped.northAngles.fill(0.0, count);
    std::vector<int> placed;
    std::vector<double> x, y;
    for (int i = 0; i < count; ++i) {
        const MapPhoto &photo = scene.photos[i];
        // The k-th placed photo fills slots 2k (itself) and 2k + 1 (the step north) of x and y,
        // and placed[k] leads back to its index in the scene.
        if (!photo.hasPosition || !hasMapPoint(photo.status))
            continue;
        placed.push_back(i);
        x.push_back(photo.longitude);
        y.push_back(photo.latitude);
        // A step north, for the way north points on the map there.
        x.push_back(photo.longitude);
        // 1e-4 degrees is about 11 m; the cap keeps the step short of the pole.
        y.push_back(std::min(photo.latitude + 1e-4, 89.9999));
    }
    // The overall result is not needed, because each point is tested by itself below.
    projection.fromLatLon(x.data(), y.data(), int(x.size()));
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const auto include = [&](const QPointF &p) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    };
    for (size_t k = 0; k < placed.size(); ++k) {
        const QPointF at(x[2 * k], y[2 * k]);
        const QPointF north(x[2 * k + 1], y[2 * k + 1]);
        // NaN must stay out of byX: it has no order, and both the sort and the binary searches
        // rely on one.
        if (!finite(at))
            continue;
        const int i = placed[k];
        mapped.points[i] = at;
        // Clockwise from the map's up: 0 where north points straight up, positive where it leans
        // to the right. A photo's orientation is added to it when its wedge is drawn.
        if (finite(north))
            mapped.northAngles[i] = std::atan2(north.x() - at.x(), north.y() - at.y());
        mapped.byX.append(i);
        include(at);
    }
    // Sorted by x so that painting and hit testing can jump to the first candidate and stop at the
    // last.
    std::sort(mapped.byX.begin(), mapped.byX.end(),
              [&](int a, int b) { return mapped.points[a].x() < mapped.points[b].x(); });
    for (const QList<MapLatLon> &track : scene.tracks) {
        std::vector<double> tx, ty;
        for (const MapLatLon &p : track) {
            tx.push_back(p.longitude);
            ty.push_back(p.latitude);
        }
        projection.fromLatLon(tx.data(), ty.data(), int(tx.size()));
        QPolygonF line;
        for (size_t i = 0; i < tx.size(); ++i)
            if (std::isfinite(tx[i]) && std::isfinite(ty[i]))
                line << QPointF(tx[i], ty[i]);
        // Lines left with fewer than two points add neither a track nor anything to the bounds.
        if (line.size() >= 2) {
            for (const QPointF &p : line)
                include(p);
            mapped.tracks.append(line);
        }
    }
    // With nothing placed the minimum is still infinite, and bounds stays the empty default.
    if (minX <= maxX)
        mapped.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return mapped;
}

MapProjection photoMapProjection(const PhotoMapScene &scene, QString *error)
{
    QHash<int, int> votes;
    int best = 0;
    int bestVotes = 0;
    for (const MapPhoto &photo : scene.photos) {
        if (!photo.hasPosition || !hasMapPoint(photo.status))
            continue;
        // South is negative, as in MapProjection::utm. Zones start at 1, so 0 is free to mean that
        // no zone was found.
        const int key =
            photo.latitude < 0.0 ? -zoneOfLongitude(photo.longitude) : zoneOfLongitude(photo.longitude);
        const int n = ++votes[key];
        // Strictly more votes are needed, so in a tie the zone that reached the count first stays.
        if (n > bestVotes) {
            bestVotes = n;
            best = key;
        }
    }
    // Without a placed photo, the first fix of the first track chooses the zone.
    if (!best && !scene.tracks.isEmpty() && !scene.tracks.first().isEmpty()) {
        const MapLatLon &p = scene.tracks.first().first();
        best = p.latitude < 0.0 ? -zoneOfLongitude(p.longitude) : zoneOfLongitude(p.longitude);
    }
    // Neither photos nor tracks: zone 19 south.
    if (!best)
        best = -19;
    return MapProjection::utm(std::abs(best), best < 0, error);
}

MapView fitPhotoMap(const MappedPhotos &mapped, const QSizeF &size)
{
    QRectF area = mapped.bounds;
    if (mapped.byX.isEmpty() && mapped.tracks.isEmpty()) {
        // Nothing placed: around the batch's fixed position.
        const PhotoPosition fixed;
        // The position comes from the defaults of PhotoPosition and becomes an area of no size,
        // which the minimum side below then widens.
        double latitude, longitude;
        utmToLatLon(fixed.zone, fixed.zoneLetter, fixed.easting, fixed.northing, latitude, longitude);
        area = QRectF(mapped.projection.fromLatLon(latitude, longitude), QSizeF(0, 0));
    }
    // A lone photo, or photos in a line: some ground around them.
    const double minSide = 200.0 / std::max(1e-9, mapped.projection.metresPerUnit(area.center()));
    // At least 200 m of ground each way. Where a unit is 0.5 m, minSide is 400 units, and an area
    // 100 wide grows by 150 on each side.
    if (area.width() < minSide)
        area.adjust(-(minSide - area.width()) / 2, 0, (minSide - area.width()) / 2, 0);
    if (area.height() < minSide)
        area.adjust(0, -(minSide - area.height()) / 2, 0, (minSide - area.height()) / 2);
    // No minimum scale is needed here, as the widened sides already limit how close the view gets.
    return fittedView(mapped.projection, area, size, 24.0, 0.0);
}

MapView fitPhotoMap(const PhotoMapScene &scene, const MapProjection &projection, const QSizeF &size)
{
    return fitPhotoMap(mapPhotos(scene, projection), size);
}

void renderPhotoMap(QPainter *painter, const QRectF &target, const PhotoMapScene &scene, const MapView &view,
                    const MapBasemap *basemap, const MapRenderOptions &options)
{
    // Converts the whole scene on each call. For repeated painting, keep the MappedPhotos and use
    // the other overload: they depend on the projection, not on centre or zoom.
    renderPhotoMap(painter, target, scene, mapPhotos(scene, view.projection), view, basemap, options);
}

void renderPhotoMap(QPainter *painter, const QRectF &target, const PhotoMapScene &scene,
                    const MappedPhotos &mapped, const MapView &view, const MapBasemap *basemap,
                    const MapRenderOptions &options)
{
    // Returns before save(), so that save and restore stay paired. The negated test also stops
    // NaN, which pixelTransform would divide by.
    if (!painter || target.isEmpty() || !(view.unitsPerPixel > 0.0))
        return;
    painter->save();
    painter->setClipRect(target);
    if (basemap)
        basemap->paint(painter, target, view);
    else
        painter->fillRect(target, QColor(0xf4, 0xf2, 0xec));
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (options.grid && view.projection.isValid())
        drawGrid(painter, target, view);

    const QTransform toPixel = pixelTransform(view, target);
    // Points of another projection are in other units and would land in the wrong place, so tracks
    // and photos are then left out while the other layers are still painted.
    if (mapped.projection == view.projection) {
        // A cosmetic pen of one pixel takes the raster engine's fast line
        // path; a second pass beside it gives the line its weight.
        QPen trackPen(QColor(0xb0, 0x30, 0xa0, 230), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        trackPen.setCosmetic(true);
        painter->setPen(trackPen);
        painter->setBrush(Qt::NoBrush);
        const QRectF area = view.visibleArea(target);
        for (const QPointF offset : {QPointF(0, 0), QPointF(0.7, 0.7)}) {
            // The shift comes after the map transform, so it is in pixels at any zoom.
            const QTransform shifted = toPixel * QTransform::fromTranslate(offset.x(), offset.y());
            for (const QPolygonF &track : mapped.tracks)
                drawTrack(painter, track, area, shifted, view.unitsPerPixel);
        }

        // The photos in view, a column of the sorted points at a time.
        const double r = options.pointRadius;
        // Photos just outside still show their wedge: its sides reach 3.2 radii and its curve's
        // control point 3.456, both within 3.5.
        const double margin = (r * 3.5) * view.unitsPerPixel;
        const QRectF reach = area.adjusted(-margin, -margin, margin, margin);
        const auto byXBegin = std::lower_bound(mapped.byX.cbegin(), mapped.byX.cend(), reach.left(),
                                               [&](int i, double x) { return mapped.points[i].x() < x; });
        // One cell per point's width: a later point of the same colour in a
        // taken cell would paint the same pixels.
        const double cell = std::max(1.0, r * 0.8);
        // The extra 8 cells, with the shift of 4 below, give points just outside the target cells
        // of their own on either side.
        const int cellsX = int(target.width() / cell) + 8;
        const int cellsY = int(target.height() / cell) + 8;
        std::vector<quint8> taken(size_t(cellsX) * size_t(cellsY), 0);
        struct Visible
        {
            QPointF at;
            int index;
        };
        std::vector<Visible> visible;
        for (auto it = byXBegin; it != mapped.byX.cend(); ++it) {
            const QPointF &p = mapped.points[*it];
            // byX ascends, so nothing after this point can be in view; y has no order and is only
            // skipped.
            if (p.x() > reach.right())
                break;
            if (p.y() < reach.top() || p.y() > reach.bottom())
                continue;
            const QPointF at = toPixel.map(p);
            // The clamp puts points beyond the extra cells into the edge ones, so that the index
            // stays inside taken.
            const int cx = std::clamp(int((at.x() - target.left()) / cell) + 4, 0, cellsX - 1);
            const int cy = std::clamp(int((at.y() - target.top()) / cell) + 4, 0, cellsY - 1);
            quint8 &mark = taken[size_t(cy) * size_t(cellsX) + size_t(cx)];
            // One is added because 0 means an empty cell.
            const quint8 status = quint8(int(scene.photos[*it].status) + 1);
            const bool oriented = scene.photos[*it].position.hasOrientation;
            // An oriented photo is never skipped, since its wedge may point another way. A cell
            // remembers only the last status, so a change of colour is painted again.
            if (mark == status && !oriented)
                continue;
            mark = status;
            // Kept in byX order, so points are painted from west to east, and a photo skipped
            // above gets no number either.
            visible.push_back({at, *it});
        }
        // Few points: each with its wedge as a shape; many: the wedges as
        // short strokes, one call per colour.
        const bool fullWedges = visible.size() < 800;
        std::array<QVector<QLineF>, 8> strokes;
        for (const Visible &v : visible) {
            const MapPhoto &photo = scene.photos[v.index];
            if (!photo.position.hasOrientation)
                continue;
            // Orientation is in degrees clockwise from true north, and northAngles corrects for
            // the way north leans on this map.
            const double angle = mapped.northAngles[v.index] + photo.position.orientation * pi / 180.0;
            // Pixels count downwards, hence the minus: angle 0 gives (0, -1), up, and 90 degrees
            // gives (1, 0), right.
            const QPointF dir(std::sin(angle), -std::cos(angle));
            if (!fullWedges) {
                strokes[size_t(photo.status) % strokes.size()].append(QLineF(v.at, v.at + dir * (r * 2.6)));
                continue;
            }
            const QColor colour = mapStatusColour(photo.status);
            // To each side of the direction, so the wedge opens 44 degrees.
            const double spread = 22.0 * pi / 180.0;
            const double reachPx = r * 3.2;
            const QPointF a(std::sin(angle - spread), -std::cos(angle - spread));
            const QPointF b(std::sin(angle + spread), -std::cos(angle + spread));
            QPainterPath wedge(v.at);
            wedge.lineTo(v.at + a * reachPx);
            // The control point lies slightly beyond the two corners and bows the outer edge.
            wedge.quadTo(v.at + dir * (reachPx * 1.08), v.at + b * reachPx);
            wedge.closeSubpath();
            QColor fill = colour;
            fill.setAlpha(150);
            painter->setPen(QPen(colour.darker(130), 1.0));
            painter->setBrush(fill);
            painter->drawPath(wedge);
        }
        for (size_t k = 0; k < strokes.size(); ++k) {
            if (strokes[k].isEmpty())
                continue;
            // The slot number is turned back into a status, which requires status values below the
            // array's 8 slots.
            painter->setPen(QPen(mapStatusColour(MapPhotoStatus(k)), 1.5));
            painter->drawLines(strokes[k]);
        }
        // On a raster device at its own scale each point is a stamp of one
        // image per colour; on any other (a PDF) a shape.
        const QPaintDevice *device = painter->device();
        // Under a scale or rotation the stamp would be resampled, so only an untransformed or
        // shifted painter uses it.
        const bool raster =
            device &&
            (device->devType() == QInternal::Image || device->devType() == QInternal::Widget ||
             device->devType() == QInternal::Pixmap) &&
            painter->worldTransform().type() <= QTransform::TxTranslate;
        const double ratio = device ? device->devicePixelRatioF() : 1.0;
        std::array<QImage, 8> stamps;
        const QPen outline(QColor(255, 255, 255), 1.2);
        // Made on first use, so only the colours in view cost an image. The returned reference
        // points into stamps and is good for this call only.
        const auto stampOf = [&](MapPhotoStatus status) -> const QImage & {
            QImage &stamp = stamps[size_t(status) % stamps.size()];
            if (stamp.isNull()) {
                // Even, so that its centre falls on a pixel corner as the
                // shape's would.
                const int side = 2 * int(std::ceil((r + 1.5) * ratio));
                // side is in device pixels. With r = 5 and ratio 1 it is 2 * ceil(6.5) = 14, with
                // ratio 2 it is 26; the extra 1.5 leaves room for the outline.
                stamp = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
                // Must be set before the painter opens: the ellipse is then drawn in the same
                // logical units as the rest of the map.
                stamp.setDevicePixelRatio(ratio);
                stamp.fill(Qt::transparent);
                QPainter p(&stamp);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(outline);
                p.setBrush(mapStatusColour(status));
                const double c = side / ratio / 2.0;
                p.drawEllipse(QPointF(c, c), r, r);
            }
            return stamp;
        };
        painter->setPen(outline);
        // The brush is set only when the status changes, so the starting value must be one that no
        // visible point has.
        MapPhotoStatus current = MapPhotoStatus::NotAnImage;
        for (const Visible &v : visible) {
            const MapPhoto &photo = scene.photos[v.index];
            if (raster) {
                const QImage &stamp = stampOf(photo.status);
                const double half = stamp.width() / ratio / 2.0;
                // Rounded to whole device pixels, so the stamp is copied without blurring: at
                // ratio 2, 10.3 becomes 21 / 2 = 10.5.
                painter->drawImage(QPointF(std::round((v.at.x() - half) * ratio) / ratio,
                                           std::round((v.at.y() - half) * ratio) / ratio),
                                   stamp);
                continue;
            }
            if (photo.status != current) {
                current = photo.status;
                painter->setBrush(mapStatusColour(current));
            }
            painter->drawEllipse(v.at, r, r);
        }
        // After all the points, so that no dot covers a number.
        if (options.numbers) {
            painter->setFont(mapFont(painter, 11, true));
            painter->setPen(QColor(20, 20, 20));
            const QColor background(255, 255, 255, 210);
            for (const Visible &v : visible)
                drawBoxedText(painter, v.at + QPointF(r + 1, -r - 14),
                              QString::number(scene.photos[v.index].number), background);
        }
        // Taken from mapped.points and not from visible, so the ring appears even when the photo's
        // own dot was skipped as a duplicate of its cell. An unplaced photo is NaN and gets none.
        if (options.selected >= 0 && options.selected < mapped.points.size() &&
            finite(mapped.points[options.selected])) {
            const QPointF at = toPixel.map(mapped.points[options.selected]);
            painter->setBrush(Qt::NoBrush);
            // The wider white ring underneath leaves a pale edge on both sides of the coloured
            // one, which keeps it readable on any background.
            painter->setPen(QPen(QColor(255, 255, 255), 5.0));
            painter->drawEllipse(at, r + 5, r + 5);
            painter->setPen(QPen(QColor(0xff, 0x40, 0x00), 2.5));
            painter->drawEllipse(at, r + 5, r + 5);
        }
    }

    if (options.scaleBar && view.projection.isValid())
        drawScaleBar(painter, target, view);
    if (options.attribution && basemap)
        drawAttribution(painter, target, basemap->attribution());
    painter->restore();
}

int photoAtPixel(const MappedPhotos &mapped, const MapView &view, const QRectF &target, const QPointF &pixel,
                 double radius)
{
    // The search compares map coordinates, which mean nothing across two projections.
    if (mapped.projection != view.projection)
        return -1;
    const QPointF at = view.toMap(pixel, target);
    // The radius in map units: 8 pixels at 2 units per pixel reach 16 units.
    const double reach = radius * view.unitsPerPixel;
    auto it = std::lower_bound(mapped.byX.cbegin(), mapped.byX.cend(), at.x() - reach,
                               [&](int i, double x) { return mapped.points[i].x() < x; });
    int best = -1;
    // Squared distances throughout, which spares a root per point. Starting at the reach itself
    // means that a point outside the circle is not taken, and -1 remains when there is none.
    double bestDistance = reach * reach;
    for (; it != mapped.byX.cend() && mapped.points[*it].x() <= at.x() + reach; ++it) {
        const QPointF d = mapped.points[*it] - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // The point painted last (the later photo) wins a tie, as it is on top.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = *it;
        }
    }
    return best;
}

double gridSpacingMetres(double metresPerPixel, double minPixels)
{
    // The first spacing that is wide enough on screen wins: at 5 m per pixel and a minimum of 60
    // pixels, 100 m spans only 20, while 1000 m spans 200 and is taken.
    for (const double spacing : {100.0, 1000.0, 10000.0})
        if (spacing / metresPerPixel >= minPixels)
            return spacing;
    return 100000.0;
}

double scaleBarMetres(double metresPerPixel, double maxPixels)
{
    // The longest distance the bar may show. At 2 m per pixel and 150 pixels it is 300 m: power is
    // 100, 500 is too long, and 200 is returned.
    const double most = metresPerPixel * maxPixels;
    // The floor of 1e-3 keeps the logarithm away from zero.
    double power = std::pow(10.0, std::floor(std::log10(std::max(most, 1e-3))));
    for (const double factor : {5.0, 2.0, 1.0})
        if (factor * power <= most)
            return factor * power;
    // Reached when even factor 1 is too long, as for a span below that floor.
    return power / 2;
}

QString scaleBarLabel(double metres)
{
    // The 'g' format drops trailing zeros, so 2000 reads "2 km" and 500 reads "500 m".
    if (metres >= 1000.0)
        return QStringLiteral("%1 km").arg(QString::number(metres / 1000.0, 'g', 6));
    return QStringLiteral("%1 m").arg(QString::number(metres, 'g', 6));
}
