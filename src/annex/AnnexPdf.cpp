/*
 * Lays out and paints the annex as a PDF: cover, overview map, photo pages, then the list of
 * photos without a position. Page counts are worked out before painting, because each footer names
 * the total, so the counting and the painting loops must share the same layout helpers. A Painting
 * carries the painter, the page number and the warnings from page to page. Photos are decoded on
 * pool threads and painted in order on the calling thread. The output passes through a device that
 * remembers failed writes, and the target is replaced through replaceFileAtomically.
 */
#include "annex/AnnexPdf.h"

#include "annex/AnnexCaption.h"
#include "annex/AnnexOverview.h"
#include "annotation/FontRegistry.h"
#include "photo/CheckedFile.h"
#include "photo/ImageLoading.h"
#include "photo/PhotoFileType.h"
#include "processing/AppVersion.h"
#include "processing/DataFiles.h"

#include <QDate>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFuture>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>

namespace {

// Painter units: 600 a inch, fine enough for hairlines and small text.
constexpr int unitsPerInch = 600;
// The margin goes into the writer's page layout, so painting starts inside it at (0, 0);
// annexMapRectMm adds it back to measure from the paper's corner.
constexpr double marginMm = 15.0;
constexpr double headerMm = 10.0;
constexpr double footerMm = 9.0;
constexpr double listRowMm = 6.0;
// Holds the 10 mm title and the 8 mm explanation that paintUnplacedPage draws, plus 6 mm of space
// before the first row.
constexpr double listHeadingMm = 24.0;
constexpr double mapHeadingMm = 13.0;

// One inch, 25.4 mm, gives 600 units; the 15 mm margin is about 354.
double mm(double millimetres)
{
    return millimetres * unitsPerInch / 25.4;
}

QSizeF paperMm(const AnnexOptions &options)
{
    const QSizeF portrait = options.paper == AnnexPaper::Letter ? QSizeF(215.9, 279.4) : QSizeF(210.0, 297.0);
    return options.landscape ? portrait.transposed() : portrait;
}

// The body between the header and the footer, in millimetres.
double bodyHeightMm(const AnnexOptions &options)
{
    return paperMm(options).height() - 2 * marginMm - headerMm - footerMm;
}

// A4 portrait has a body of 297 - 30 - 10 - 9 = 248 mm, so (248 - 24) / 6 gives 37 whole rows;
// landscape gives 22. The minimum of 1 keeps the division in annexPageCounts and the page loop in
// paintAnnex from working with zero.
int unplacedRowsPerPage(const AnnexOptions &options)
{
    return std::max(1, int((bodyHeightMm(options) - listHeadingMm) / listRowMm));
}

// A count that is not a known layout becomes 2, the same choice as annexGrid's default, so the
// number of cells and the number of photos a page agree.
int perPage(const AnnexOptions &options)
{
    return isAnnexPhotosPerPage(options.photosPerPage) ? options.photosPerPage : 2;
}

double captionPointSize(int photosPerPage)
{
    return photosPerPage <= 2 ? 9.0 : photosPerPage == 4 ? 8.0 : 7.0;
}

QString plural(int n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// Cuts text to at most lines lines of width, ending in "…" when cut.
QString fitLines(const QFontMetricsF &metrics, const QString &text, double width, int lines)
{
    const auto height = [&](const QString &t) {
        return metrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap, t).height();
    };
    // The extra unit absorbs rounding, so text that fills its lines exactly is not cut.
    const double limit = metrics.lineSpacing() * lines + 1.0;
    if (height(text) <= limit)
        return text;
    QString cut = text;
    // Drops the last word on each pass, or one character when no space is left to cut at. The text
    // gets shorter every time, so the loop ends, at worst with the ellipsis alone.
    while (!cut.isEmpty() && height(cut + QStringLiteral("…")) > limit) {
        const int space = cut.lastIndexOf(QLatin1Char(' '));
        cut.truncate(space > 0 ? space : cut.size() - 1);
    }
    return cut + QStringLiteral("…");
}

// What the page painters share during one run. The pointers are borrowed from paintAnnex, so a
// Painting must not outlive that call.
struct Painting
{
    QPainter *painter = nullptr;
    QPdfWriter *writer = nullptr;
    const AnnexOptions *options = nullptr;
    std::function<bool()> cancelled;
    QString family;
    int page = 0;
    int pages = 0;
    QStringList warnings;
    double width = 0.0; // the paint area, in units
    double height = 0.0;

    QFont font(double points) const
    {
        QFont f(family);
        f.setPointSizeF(points);
        // Any letter spacing turns the shaper's ligatures off, so that "fi"
        // is copied and searched as two letters, not as U+FB01.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        return f;
    }

    // The same area as bodyHeightMm measures, but in painter units and relative to the margins.
    QRectF body() const { return QRectF(0, mm(headerMm), width, height - mm(headerMm) - mm(footerMm)); }

    // The running header and footer of every page after the cover.
    void frame()
    {
        painter->setPen(Qt::black);
        painter->setFont(font(8));
        const QRectF header(0, 0, width, mm(headerMm - 3));
        painter->drawText(header, Qt::AlignLeft | Qt::AlignBottom, options->title);
        painter->drawText(header, Qt::AlignRight | Qt::AlignBottom, options->project);
        painter->setPen(QPen(QColor(150, 150, 150), mm(0.2)));
        painter->drawLine(QPointF(0, mm(headerMm - 2)), QPointF(width, mm(headerMm - 2)));
        painter->setPen(Qt::black);
        painter->drawText(QRectF(0, height - mm(footerMm - 3), width, mm(footerMm - 3)),
                          Qt::AlignHCenter | Qt::AlignBottom,
                          QStringLiteral("Página %1 de %2").arg(page).arg(pages));
    }

    bool nextPage()
    {
        // The writer starts with a page already open, so the first call only counts it; calling
        // newPage there would leave a blank sheet before the cover. The number goes up only once
        // the page exists, which keeps the footers right.
        if (page > 0 && !writer->newPage())
            return false;
        ++page;
        return true;
    }
};

void paintCover(Painting &p, const AnnexContents &contents)
{
    QPainter *painter = p.painter;
    const AnnexOptions &o = *p.options;
    double y = p.height * 0.22;
    // Measures the wrapped text before drawing it and then moves y below it, so a title that takes
    // three lines pushes the rest of the cover down instead of running into it.
    const auto line = [&](const QString &text, double points, double afterMm) {
        painter->setFont(p.font(points));
        const QRectF box =
            painter->boundingRect(QRectF(0, y, p.width, p.height), Qt::AlignHCenter | Qt::TextWordWrap, text);
        painter->drawText(box, Qt::AlignHCenter | Qt::TextWordWrap, text);
        y = box.bottom() + mm(afterMm);
    };
    painter->setPen(Qt::black);
    line(o.title, 24, 6);
    if (!o.project.isEmpty())
        line(o.project, 15, 4);
    if (!o.author.isEmpty())
        line(o.author, 12, 4);
    painter->setPen(QPen(QColor(150, 150, 150), mm(0.3)));
    painter->drawLine(QPointF(p.width * 0.25, y + mm(4)), QPointF(p.width * 0.75, y + mm(4)));
    painter->setPen(Qt::black);
    y += mm(14);

    QDateTime first;
    QDateTime last;
    // Looks through both lists for the earliest and latest dates, because the annex may be sorted
    // by name and its ends then say nothing about time. Entries without a valid date are passed
    // over, and with none at all the date line is left out.
    for (const QList<AnnexEntry> *list : {&contents.photos, &contents.unplaced})
        for (const AnnexEntry &entry : *list) {
            if (!entry.captureDateTime.isValid())
                continue;
            if (!first.isValid() || entry.captureDateTime < first)
                first = entry.captureDateTime;
            if (!last.isValid() || entry.captureDateTime > last)
                last = entry.captureDateTime;
        }
    const int shown = int(contents.photos.size() + contents.unplaced.size());
    line(QStringLiteral("Número de fotos: %1").arg(shown), 11, 2);
    if (first.isValid()) {
        const QString from = first.date().toString(QStringLiteral("dd/MM/yyyy"));
        const QString to = last.date().toString(QStringLiteral("dd/MM/yyyy"));
        // Compares the formatted days, so photos taken at 09:00 and 17:00 on one day give a single
        // date.
        line(from == to ? QStringLiteral("Fecha de las fotos: %1").arg(from)
                        : QStringLiteral("Fechas de las fotos: del %1 al %2").arg(from, to),
             11, 2);
    }
    if (!contents.unplaced.isEmpty())
        line(QStringLiteral("Sin posición: %1 (al final del anexo, fuera del mapa)")
                 .arg(plural(int(contents.unplaced.size()), QStringLiteral("foto"), QStringLiteral("fotos"))),
             11, 2);
    if (!contents.leftOut.isEmpty()) {
        // Keeps a long list from filling the cover: of 15 photos left out, 12 are named and "y 3
        // más" follows.
        QStringList named = contents.leftOut.mid(0, 12);
        if (contents.leftOut.size() > named.size())
            named << QStringLiteral("y %1 más").arg(contents.leftOut.size() - named.size());
        line(QStringLiteral("No incluidas: %1 que el proceso no terminó: %2")
                 .arg(plural(int(contents.leftOut.size()), QStringLiteral("foto"), QStringLiteral("fotos")),
                      named.join(QStringLiteral(", "))),
             10, 2);
    }
    painter->setFont(p.font(9));
    painter->drawText(
        QRectF(0, p.height - mm(10), p.width, mm(10)), Qt::AlignHCenter | Qt::AlignBottom,
        QStringLiteral("Creado el %1 con Cartofolio %2")
            .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), cartofolioVersion()));
}

// Below its heading, on the body of the page; in millimetres from the paint
// area's corner.
QRectF mapRectInBody(const AnnexOptions &options)
{
    const QSizeF page = paperMm(options);
    const double top = headerMm + mapHeadingMm;
    // On A4 portrait this is 180 by 235 mm, starting 23 mm below the top margin. Both paintMapPage
    // and annexMapRectMm use it, so the reported rectangle is the one painted.
    return QRectF(0, top, page.width() - 2 * marginMm, bodyHeightMm(options) - mapHeadingMm);
}

void paintMapPage(Painting &p, const AnnexContents &contents)
{
    p.frame();
    const QRectF body = p.body();
    p.painter->setFont(p.font(13));
    const QRectF heading(body.left(), body.top(), body.width(), mm(10));
    p.painter->drawText(heading, Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("Mapa de situación de las fotos"));
    const QRectF inMm = mapRectInBody(*p.options);
    const QRectF map(mm(inMm.left()), mm(inMm.top()), mm(inMm.width()), mm(inMm.height()));
    // In the map's own pixels, so that it looks as on screen.
    const double scale = unitsPerInch / annexMapPixelsPerInch;
    // The scale is 600 / 110, about 5.45 units to a map pixel, so a map 180 mm wide is about 780
    // pixels across. It applies to this page alone; the restore below brings back plain units for
    // the pages that follow.
    p.painter->save();
    p.painter->setFont(p.font(8));
    p.painter->translate(map.topLeft());
    p.painter->scale(scale, scale);
    QString error;
    BasemapWait wait;
    wait.cacheFolder = p.options->tileCacheFolder;
    // Asks for a finer basemap when the photos are finer: 150 dpi gives about 1.36 and 300 dpi
    // about 2.73. Below 110 dpi it stays at 1, and it stops at 3.
    wait.rasterScale = std::clamp(p.options->dpi / annexMapPixelsPerInch, 1.0, 3.0);
    wait.cancelled = p.cancelled;
    QString basemapError;
    // Neither a missing map nor a missing basemap stops the annex; both become warnings and
    // painting goes on.
    if (!paintAnnexOverview(p.painter, QRectF(QPointF(0, 0), map.size() / scale), contents.photos, &error,
                            p.options->basemap, wait, &basemapError))
        p.warnings << QStringLiteral("Sin mapa de situación: ") + error;
    else if (!basemapError.isEmpty())
        p.warnings << QStringLiteral("Mapa de situación sin mapa base: ") + basemapError;
    p.painter->restore();
}

// The photos of a page: where each one's picture and caption go.
struct Cell
{
    QRectF picture;
    QRectF caption;
};

// Splits the body into equal cells, row by row from the left, so a photo's place on its page is
// its index in this list. For two photos on A4 portrait, the 248 mm body less one 6 mm gap gives
// cells 121 mm high. The caption takes the bottom of its cell and the picture what remains above,
// less 2 mm.
QList<Cell> pageCells(const Painting &p, int photosPerPage, double captionHeight)
{
    const QSize grid = annexGrid(photosPerPage, p.options->landscape);
    const QRectF body = p.body();
    const double gap = mm(6);
    const double cellWidth = (body.width() - gap * (grid.width() - 1)) / grid.width();
    const double cellHeight = (body.height() - gap * (grid.height() - 1)) / grid.height();
    QList<Cell> cells;
    for (int row = 0; row < grid.height(); ++row)
        for (int column = 0; column < grid.width(); ++column) {
            const QRectF cell(body.left() + column * (cellWidth + gap), body.top() + row * (cellHeight + gap),
                              cellWidth, cellHeight);
            cells.append(
                {QRectF(cell.left(), cell.top(), cell.width(), cell.height() - captionHeight - mm(2)),
                 QRectF(cell.left(), cell.bottom() - captionHeight, cell.width(), captionHeight)});
        }
    return cells;
}

// Turns a printed size into pixels: 180 mm is about 4252 units, which at 150 dpi makes 1062 or
// 1063 pixels. At least one pixel each way keeps the size usable for scaling.
QSize pixelsFor(const QRectF &units, int dpi)
{
    return QSize(std::max(1, int(units.width() * dpi / unitsPerInch)),
                 std::max(1, int(units.height() * dpi / unitsPerInch)));
}

void paintPhoto(Painting &p, const Cell &cell, const QImage &image, const QStringList &caption,
                double lineSpacing, int noteLines)
{
    QPainter *painter = p.painter;
    // A photo that could not be read still takes its cell and caption, so the numbers after it
    // keep matching the map.
    if (image.isNull()) {
        painter->setPen(QPen(QColor(150, 150, 150), mm(0.3)));
        painter->setBrush(QColor(235, 235, 235));
        painter->drawRect(cell.picture);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(Qt::black);
        painter->drawText(cell.picture, Qt::AlignCenter, QStringLiteral("No se pudo leer la foto"));
    } else {
        // Fits the whole picture into its box, centred across and resting on the bottom edge,
        // close to its caption. This also enlarges small photos on paper, although annexPhotoImage
        // adds no pixels to them.
        QSizeF size = QSizeF(image.size()).scaled(cell.picture.size(), Qt::KeepAspectRatio);
        const QRectF target(cell.picture.left() + (cell.picture.width() - size.width()) / 2,
                            cell.picture.bottom() - size.height(), size.width(), size.height());
        painter->drawImage(target, image);
        painter->setPen(QPen(QColor(90, 90, 90), mm(0.15)));
        painter->drawRect(target);
    }
    painter->setPen(Qt::black);
    double y = cell.caption.top();
    for (int i = 0; i < caption.size(); ++i) {
        // The prefix is what tells a note from the other lines, so it must match the text
        // annexCaptionLines produces; otherwise the note is held to one line.
        const bool note = caption[i].startsWith(QLatin1String("Nota: "));
        QFont font = painter->font();
        font.setBold(i == 0);
        painter->setFont(font);
        const int lines = note ? noteLines : 1;
        const QRectF box(cell.caption.left(), y, cell.caption.width(), lineSpacing * lines + 1);
        // Measures with the writer's metrics, as screen metrics would give widths in another
        // resolution. A note wraps and is cut at its end; other lines lose their middle, so a long
        // file name keeps its extension.
        const QString text =
            note ? fitLines(QFontMetricsF(font, p.writer), caption[i], box.width(), lines)
                 : QFontMetricsF(font, p.writer).elidedText(caption[i], Qt::ElideMiddle, box.width());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        y += lineSpacing * lines;
    }
}

// Paints the slice of the list that starts at from; the caller keeps from + count within the list.
// Labels follow the index in the whole list, so after a first page of 37 rows the next begins at
// S38.
void paintUnplacedPage(Painting &p, const QList<AnnexEntry> &unplaced, int from, int count)
{
    p.frame();
    QPainter *painter = p.painter;
    const QRectF body = p.body();
    painter->setFont(p.font(13));
    painter->drawText(QRectF(body.left(), body.top(), body.width(), mm(10)), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Fotos sin posición"));
    painter->setFont(p.font(9));
    painter->drawText(
        QRectF(body.left(), body.top() + mm(10), body.width(), mm(8)), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("No tienen posición: no figuran en el mapa ni en las páginas de fotos."));
    const QFontMetricsF metrics(painter->font(), p.writer);
    double y = body.top() + mm(listHeadingMm);
    // Name and date take 42% and 22% of the width, leaving 36% for the note: about 76, 40 and 65
    // mm on A4 portrait.
    const double nameWidth = body.width() * 0.42;
    const double dateWidth = body.width() * 0.22;
    for (int i = from; i < from + count; ++i) {
        const AnnexEntry &entry = unplaced[i];
        const QRectF row(body.left(), y, body.width(), mm(listRowMm));
        painter->drawText(QRectF(row.left(), y, mm(12), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("S%1").arg(i + 1));
        // The name starts after the 12 mm label, and its width is reduced by 14 mm to leave 2 mm
        // free before the date.
        painter->drawText(QRectF(row.left() + mm(12), y, nameWidth - mm(14), row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(entry.fileName, Qt::ElideMiddle, nameWidth - mm(14)));
        painter->drawText(QRectF(row.left() + nameWidth, y, dateWidth, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, annexDateText(entry.captureDateTime));
        const double noteLeft = row.left() + nameWidth + dateWidth;
        const QString note = entry.note.isEmpty() ? QStringLiteral("sin posición") : entry.note;
        painter->drawText(QRectF(noteLeft, y, row.right() - noteLeft, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(note, Qt::ElideRight, row.right() - noteLeft));
        painter->setPen(QPen(QColor(210, 210, 210), mm(0.15)));
        painter->drawLine(row.bottomLeft(), row.bottomRight());
        painter->setPen(Qt::black);
        y += mm(listRowMm);
    }
}

} // namespace

// Width is the number of columns and height the number of rows; landscape turns the grid so that
// the cells suit the wider page.
QSize annexGrid(int photosPerPage, bool landscape)
{
    switch (photosPerPage) {
    case 1:
        return {1, 1};
    case 4:
        return {2, 2};
    case 6:
        return landscape ? QSize(3, 2) : QSize(2, 3);
    default:
        return landscape ? QSize(2, 1) : QSize(1, 2);
    }
}

QRectF annexMapRectMm(const AnnexOptions &options)
{
    return mapRectInBody(options).translated(marginMm, marginMm);
}

AnnexPageCounts annexPageCounts(const AnnexContents &contents, const AnnexOptions &options)
{
    AnnexPageCounts counts;
    const int n = int(contents.photos.size());
    counts.map = n > 0 ? 1 : 0;
    // Rounds up: 5 photos at 2 a page make (5 + 1) / 2 = 3 pages, and no photos make none. The
    // unplaced list is counted the same way.
    counts.photos = (n + perPage(options) - 1) / perPage(options);
    const int rows = unplacedRowsPerPage(options);
    counts.unplaced = (int(contents.unplaced.size()) + rows - 1) / rows;
    return counts;
}

// Runs on pool threads, several at a time, so it works from its arguments and keeps its reader
// local. A null image means the photo could not be read.
QImage annexPhotoImage(const QString &path, const QSize &maxPixels)
{
    // A movie or an EPS file renamed .jpg can crash or hang a decoder: only
    // what opens as a photo is decoded, as in the batch.
    if (!isSupportedPhotoFile(path))
        return QImage();
    allowLargePhotos();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image;
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // The size read from the file is the one before its EXIF turn. Testing the 90 degree bit
        // also catches 270 degrees, whose value includes it.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? stored.transposed() : stored;
        QSize fitted = upright;
        if (upright.width() > maxPixels.width() || upright.height() > maxPixels.height())
            fitted = upright.scaled(maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // Scaling comes before the turn, so the size is swapped back: a photo stored as 4000 x
        // 3000 and shown upright in 900 x 1200 is asked for as 1200 x 900. Scaling while reading
        // avoids holding the full picture where the format's reader supports it.
        if (fitted != upright)
            reader.setScaledSize(turned ? fitted.transposed() : fitted);
        image = reader.read();
    }
    if (image.isNull()) {
        // HEIF and whatever else the toolkit's readers do not take.
        image = loadUprightImage(path);
        if (image.isNull())
            return image;
        if (image.width() > maxPixels.width() || image.height() > maxPixels.height())
            image = image.scaled(maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Opaque 32-bit pixels are what the PDF writer encodes as JPEG without a
    // soft mask; grey or indexed ones it would store raw.
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

namespace {

// Paints the whole annex into device; false (result's error or cancelled
// set) when it stopped.
bool paintAnnex(QIODevice *device, const AnnexContents &contents, const AnnexOptions &options,
                const ProgressCallback &progress, const std::function<bool()> &cancelled,
                AnnexWriteResult &result)
{
    // A font that does not load costs a warning, not the annex: the family is then left empty and
    // Qt picks its default.
    const QString fontPath =
        options.fontPath.isEmpty() ? findDataFile(QStringLiteral("notosans.ttf")) : options.fontPath;
    bool fontOk = false;
    const QString family = registerFontFamily(fontPath, &fontOk);
    if (!fontOk)
        result.warnings
            << QStringLiteral("No se pudo cargar la fuente %1; se usa la del sistema.").arg(fontPath);

    const AnnexPageCounts counts = annexPageCounts(contents, options);
    QPdfWriter writer(device);
    writer.setResolution(unitsPerInch);
    writer.setTitle(options.title);
    writer.setCreator(QStringLiteral("Cartofolio ") + cartofolioVersion());
    writer.setPageLayout(
        QPageLayout(QPageSize(options.paper == AnnexPaper::Letter ? QPageSize::Letter : QPageSize::A4),
                    options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        result.error = QStringLiteral("no se pudo empezar el PDF");
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    Painting p;
    p.painter = &painter;
    p.writer = &writer;
    p.options = &options;
    p.cancelled = cancelled;
    p.family = fontOk ? family : QString();
    p.pages = counts.total();
    // Read after the resolution and the layout are set, since the writer's size depends on both
    // and leaves out the margins.
    p.width = writer.width();
    p.height = writer.height();

    p.nextPage();
    paintCover(p, contents);
    if (counts.map > 0) {
        p.nextPage();
        paintMapPage(p, contents);
    }

    const int n = int(contents.photos.size());
    const int photosPerPage = perPage(options);
    const QFont captionFont = p.font(captionPointSize(photosPerPage));
    const double lineSpacing = QFontMetricsF(captionFont, &writer).lineSpacing();
    const int noteLines = 2;
    // Room for four plain lines, one more with coordinates, and two for the note: 6 or 7 lines. It
    // is reserved for every photo, with or without a note, so pictures on a page have equal boxes.
    const int captionLines = 4 + (options.showLatLon ? 1 : 0) + noteLines;
    const QList<Cell> cells = pageCells(p, photosPerPage, lineSpacing * captionLines);
    // The cells are all the same size, so the first one sets the pixel limit for every photo.
    const QSize maxPixels = pixelsFor(cells.first().picture, options.dpi);

    // Decoded ahead on the pool while the pages are painted here, one
    // painter being one thread's.
    std::deque<QFuture<QImage>> decoding;
    // Limits how many decoded pictures wait in memory: 16 with 8 threads, and never fewer than 4.
    const int ahead = std::max(4, 2 * QThread::idealThreadCount());
    int queued = 0;
    // Queues photos in annex order, so the front of the queue is the next one to paint, whichever
    // finishes first. Each task takes copies of its path and size and needs nothing else from this
    // function.
    const auto fillQueue = [&] {
        while (queued < n && int(decoding.size()) < ahead) {
            const QString photoPath = contents.photos[queued].path;
            decoding.push_back(
                QtConcurrent::run([photoPath, maxPixels] { return annexPhotoImage(photoPath, maxPixels); }));
            ++queued;
        }
    };
    // Leaving early must go through here: dropping a future does not stop its task, so the
    // decoding already started is waited for before the painter is closed.
    const auto stop = [&] {
        for (QFuture<QImage> &future : decoding)
            future.waitForFinished();
        painter.end();
    };
    if (progress)
        progress(0, n);
    for (int i = 0; i < n; ++i) {
        if (cancelled && cancelled()) {
            stop();
            result.cancelled = true;
            result.error = QStringLiteral("cancelado");
            return false;
        }
        // Called before taking the front: it tops the queue up to its limit, so while photos
        // remain there is at least one to take.
        fillQueue();
        if (i % photosPerPage == 0) {
            if (!p.nextPage()) {
                stop();
                result.error = QStringLiteral("no se pudo añadir una página al PDF");
                return false;
            }
            p.frame();
        }
        // Waits here if this photo is still being decoded.
        QImage image = decoding.front().result();
        decoding.pop_front();
        if (image.isNull())
            result.warnings << QStringLiteral("No se pudo leer la foto %1").arg(contents.photos[i].path);
        // Set again for each photo, because frame changes the painter's font and paintPhoto builds
        // its bold and plain fonts from the current one.
        painter.setFont(captionFont);
        paintPhoto(p, cells[i % photosPerPage], image,
                   annexCaptionLines(contents.photos[i], i + 1, options.showLatLon), lineSpacing, noteLines);
        if (progress)
            progress(i + 1, n);
    }

    const int rows = unplacedRowsPerPage(options);
    for (int from = 0; from < contents.unplaced.size(); from += rows) {
        p.nextPage();
        // The last page may be short: 40 entries at 37 rows make pages of 37 and 3.
        paintUnplacedPage(p, contents.unplaced, from, std::min(rows, int(contents.unplaced.size()) - from));
    }
    // Ending the painter writes the closing part of the PDF, so it has to happen while the device
    // is still open.
    if (!painter.end()) {
        result.error = QStringLiteral("no se pudo terminar el PDF");
        return false;
    }
    result.pages = p.page;
    // Map warnings join the result only here, after those about the font and the photos; a run
    // that stops early does not pass them on.
    result.warnings += p.warnings;
    return true;
}

// The PDF writer's device over the checked file: a failed write is kept, so
// that the file is refused once the painter is done.
class CheckedDevice : public QIODevice
{
public:
    // The file is borrowed and must outlive the device.
    explicit CheckedDevice(CheckedFile *file) : file(file) {}
    bool failed = false;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Once a write has failed, later ones are refused too, so nothing is added after a gap.
        if (failed || !file->write(data, size)) {
            failed = true;
            return -1;
        }
        return size;
    }

private:
    CheckedFile *file;
};

} // namespace

AnnexWriteResult writeAnnexPdf(const AnnexContents &contents, const AnnexOptions &options,
                               const QString &path, const ProgressCallback &progress,
                               const std::function<bool()> &cancelled)
{
    AnnexWriteResult result;
    QString error;
    const bool written = replaceFileAtomically(
        path,
        [&](CheckedFile &file) {
            CheckedDevice device(&file);
            device.open(QIODevice::WriteOnly);
            const bool painted = paintAnnex(&device, contents, options, progress, cancelled, result);
            device.close();
            // paintAnnex does not look at the device's flag, so a failed write is checked here
            // even when the painting itself ended well.
            return painted && !device.failed;
        },
        &error);
    result.written = written;
    // A reason given by the painting, such as "cancelado", is kept; the file's own error is used
    // when there is none.
    if (!written && result.error.isEmpty())
        result.error = error;
    return result;
}
