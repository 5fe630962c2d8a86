#include "annex/AnnexPdf.h"
#include "TestFiles.h"
#include "TestPhotos.h"
#include "TestRasters.h"
#include "TestTileServer.h"
#include "annex/AnnexCaption.h"
#include "annex/AnnexEntries.h"
#include "annex/AnnexNotes.h"
#include "annex/AnnexOverview.h"
#include "geo/Utm.h"
#include "map/PhotoMapRender.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(AnnexOrder)

namespace {

bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString pageText(const QString &pdf, int page)
{
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                QStringLiteral("-")});
}

struct PdfImage
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString encoding;
};

QList<PdfImage> pdfImages(const QString &pdf)
{
    QList<PdfImage> images;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() < 9)
            continue;
        images.append({cells[0].toInt(), cells[3].toInt(), cells[4].toInt(), cells[8]});
    }
    return images;
}

// A photo with a GPS block, a capture date and more tags; smooth colours,
// as a landscape compresses, not noise.
bool writeFieldPhoto(const QString &path, QSize size, double latitude, double longitude, const QString &date,
                     const QList<testphotos::Tag> &extra = {})
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(60 + 120 * x / size.width(), 90 + 100 * y / size.height(), 140));
    if (!image.save(path, "JPEG", 90))
        return false;
    QList<testphotos::Tag> tags = testphotos::cameraTags(date) + extra;
    if (latitude != 0.0 || longitude != 0.0)
        tags += testphotos::gpsTags(latitude, longitude);
    return testphotos::writeTags(path, tags);
}

// Seven photos around a site (names out of date order), one of them turned
// by its orientation tag, and one without a position.
struct Site
{
    QTemporaryDir dir;
    QString folder;
    Site()
    {
        folder = dir.filePath(QStringLiteral("fotos"));
        QDir().mkpath(folder);
        const struct
        {
            const char *name;
            double lat;
            double lon;
            const char *date;
        } photos[] = {
            {"C_talud.jpg", -33.4470, -70.6710, "2024:05:03 09:00:00"},
            {"A_quebrada.jpg", -33.4489, -70.6693, "2024:05:01 10:30:15"},
            {"G_camino.jpg", -33.4510, -70.6650, "2024:05:02 12:00:00"},
            {"B_pozo.jpg", -33.4495, -70.6680, "2024:05:04 08:15:00"},
            {"E_vertedero.jpg", -33.4460, -70.6660, "2024:05:01 16:45:00"},
            {"D_planta.jpg", -33.4520, -70.6700, "2024:05:05 11:11:11"},
            {"F_acceso.jpg", -33.4480, -70.6720, "2024:05:06 07:00:00"},
        };
        for (const auto &p : photos)
            QVERIFY(writeFieldPhoto(QDir(folder).filePath(QLatin1String(p.name)), QSize(1200, 800), p.lat,
                                    p.lon, QLatin1String(p.date)));
        QVERIFY(testphotos::writeTags(QDir(folder).filePath(QStringLiteral("B_pozo.jpg")),
                                      {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("6"), {}}}));
        QVERIFY(writeFieldPhoto(QDir(folder).filePath(QStringLiteral("H_sin_gps.jpg")), QSize(300, 200), 0.0,
                                0.0, QStringLiteral("2024:05:07 10:00:00")));
    }
};

AnnexContents siteContents(const Site &site, AnnexOrder order = AnnexOrder::CaptureDate)
{
    AnnexContents contents = annexFromFolder(site.folder, false);
    orderAnnex(contents, order);
    fillAnnexNotes(contents, QString());
    return contents;
}

// The centres of the blobs of colour in image, offset by origin.
QList<QPointF> markerCentres(const QImage &image, const QColor &colour, QPointF origin = {})
{
    const auto isMarker = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
               std::abs(c.blue() - colour.blue()) < 12;
    };
    QVector<bool> seen(image.width() * image.height());
    QList<QPointF> centres;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (seen[y * image.width() + x] || !isMarker(x, y))
                continue;
            QList<QPoint> stack{{x, y}};
            seen[y * image.width() + x] = true;
            double sx = 0, sy = 0;
            int count = 0;
            while (!stack.isEmpty()) {
                const QPoint q = stack.takeLast();
                sx += q.x();
                sy += q.y();
                ++count;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = q + d;
                    if (n.x() < 0 || n.y() < 0 || n.x() >= image.width() || n.y() >= image.height())
                        continue;
                    if (seen[n.y() * image.width() + n.x()] || !isMarker(n.x(), n.y()))
                        continue;
                    seen[n.y() * image.width() + n.x()] = true;
                    stack.append(n);
                }
            }
            if (count > 4)
                centres.append(origin + QPointF(sx / count + 0.5, sy / count + 0.5));
        }
    return centres;
}

double nearest(const QList<QPointF> &points, QPointF to)
{
    double best = 1e9;
    for (const QPointF &p : points)
        best = std::min(best, std::hypot(p.x() - to.x(), p.y() - to.y()));
    return best;
}

} // namespace

class AnnexPdfTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!havePoppler())
            QSKIP("pdftotext, pdftoppm, pdfimages or pdfinfo missing (poppler-utils): the annex is not read "
                  "back");
    }

    void pagesForEachLayout_data()
    {
        QTest::addColumn<int>("perPage");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("photoPages");
        for (const bool landscape : {false, true}) {
            const char *turn = landscape ? "landscape" : "portrait";
            QTest::addRow("1 %s", turn) << 1 << landscape << 7;
            QTest::addRow("2 %s", turn) << 2 << landscape << 4;
            QTest::addRow("4 %s", turn) << 4 << landscape << 2;
            QTest::addRow("6 %s", turn) << 6 << landscape << 2;
        }
    }

    // Cover, map, the photo pages, the list of photos without a position;
    // each photo on the page its number says, its picture once.
    void pagesForEachLayout()
    {
        QFETCH(int, perPage);
        QFETCH(bool, landscape);
        QFETCH(int, photoPages);
        Site site;
        const AnnexContents contents = siteContents(site);
        QCOMPARE(contents.photos.size(), 7);
        QCOMPARE(contents.unplaced.size(), 1);
        AnnexOptions options;
        options.photosPerPage = perPage;
        options.landscape = landscape;
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        const AnnexWriteResult result = writeAnnexPdf(contents, options, pdf);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(annexPageCounts(contents, options).photos, photoPages);
        QCOMPARE(pageCount(pdf), 2 + photoPages + 1);
        QCOMPARE(result.pages, 2 + photoPages + 1);

        const QList<PdfImage> images = pdfImages(pdf);
        QCOMPARE(images.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(images[i].page, 3 + i / perPage);
            // Embedded as JPEG, not as raw pixels.
            QCOMPARE(images[i].encoding, QStringLiteral("jpeg"));
            QVERIFY(pageText(pdf, 3 + i / perPage).contains(QStringLiteral("Foto %1: ").arg(i + 1)));
        }
        const QString last = pageText(pdf, 2 + photoPages + 1);
        QVERIFY(last.contains(QStringLiteral("Fotos sin posición")));
        QVERIFY(last.contains(QStringLiteral("H_sin_gps.jpg")));
        QVERIFY(last.contains(QStringLiteral("07/05/2024 10:00:00")));
    }

    void captionsInOrder_data()
    {
        QTest::addColumn<AnnexOrder>("order");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("capture date")
            << AnnexOrder::CaptureDate << QStringList{"A_quebrada", "E_vertedero", "G_camino", "C_talud",
                                                      "B_pozo",     "D_planta",    "F_acceso"};
        QTest::addRow("name") << AnnexOrder::Name
                              << QStringList{"A_quebrada",  "B_pozo",   "C_talud", "D_planta",
                                             "E_vertedero", "F_acceso", "G_camino"};
    }

    // Every caption's lines, as the text a reader selects, in the order
    // asked for; latitude and longitude when chosen.
    void captionsInOrder()
    {
        QFETCH(AnnexOrder, order);
        QFETCH(QStringList, names);
        Site site;
        const AnnexContents contents = siteContents(site, order);
        AnnexOptions options;
        options.photosPerPage = 1;
        options.showLatLon = true;
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        QVERIFY(writeAnnexPdf(contents, options, pdf).written);
        for (int i = 0; i < names.size(); ++i) {
            const QString text = pageText(pdf, 3 + i);
            QVERIFY2(text.contains(QStringLiteral("Foto %1: %2.jpg").arg(i + 1).arg(names[i])),
                     qPrintable(text));
            const QStringList caption = annexCaptionLines(contents.photos[i], i + 1, true);
            QVERIFY(caption.size() >= 5);
            for (const QString &line : caption) {
                // pdftotext may put two spaces where the page has one gap.
                const QString words = QString(line).replace(QStringLiteral("  "), QStringLiteral(" "));
                QVERIFY2(QString(text).replace(QStringLiteral("  "), QStringLiteral(" ")).contains(words),
                         qPrintable(line + QStringLiteral(" not in:\n") + text));
            }
        }
        // One of them, spelled out.
        const int quebrada = int(names.indexOf(QStringLiteral("A_quebrada")));
        const QString text = pageText(pdf, 3 + quebrada);
        QVERIFY(text.contains(QStringLiteral("Fecha: 01/05/2024 10:30:15")));
        QVERIFY(text.contains(QStringLiteral("UTM 19H")));
        QVERIFY(text.contains(QStringLiteral("Lat. -33.448900°")));
        QVERIFY(text.contains(QStringLiteral("Lon. -70.669300°")));
        QVERIFY(text.contains(QStringLiteral("Altitud: sin dato")));
    }

    // The cover: title, project, author, date range, how many, and what was
    // left out; the fonts are embedded.
    void coverSaysWhatIsLeftOut()
    {
        Site site;
        BatchJournal journal;
        journal.header.mode = journalmode::inPlace;
        journal.header.folder = site.folder;
        const auto entry = [&](const QString &name, const QString &status) {
            JournalEntry e;
            e.sourcePath = QDir(site.folder).filePath(name);
            e.finalPath = e.sourcePath;
            e.status = status;
            return e;
        };
        JournalEntry done = entry(QStringLiteral("A_quebrada.jpg"), journalstatus::done);
        done.hasPosition = true;
        done.position.zone = 19;
        done.position.band = QLatin1Char('H');
        done.position.easting = 344847.4;
        done.position.northing = 6297700.5;
        done.position.latitude = -33.4489;
        done.position.longitude = -70.6693;
        done.position.hasAltitude = true;
        done.position.altitude = 512.5;
        done.position.hasDirection = true;
        done.position.direction = 135.4;
        done.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30, 15));
        journal.entries << done << entry(QStringLiteral("H_sin_gps.jpg"), journalstatus::noPosition)
                        << entry(QStringLiteral("roto.jpg"), journalstatus::failed)
                        << entry(QStringLiteral("notas.jpg"), journalstatus::notImage);
        AnnexContents contents = annexFromJournal(journal);
        fillAnnexNotes(contents, QString());
        QCOMPARE(contents.photos.size(), 1);
        QCOMPARE(contents.unplaced.size(), 1);
        QCOMPARE(contents.leftOut.size(), 2);

        AnnexOptions options;
        options.title = QStringLiteral("Registro fotográfico");
        options.project = QStringLiteral("Línea base, Proyecto Ñuble");
        options.author = QStringLiteral("Consultora Ejemplo");
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        QVERIFY(writeAnnexPdf(contents, options, pdf).written);
        const QString cover = pageText(pdf, 1);
        for (const QString &expected :
             {QStringLiteral("Registro fotográfico"), QStringLiteral("Línea base, Proyecto Ñuble"),
              QStringLiteral("Consultora Ejemplo"), QStringLiteral("Número de fotos: 2"),
              QStringLiteral("Fecha de las fotos: 01/05/2024"), QStringLiteral("Sin posición: 1 foto"),
              QStringLiteral("No incluidas: 2 fotos"), QStringLiteral("roto.jpg (fallida)"),
              QStringLiteral("notas.jpg (no es imagen)")})
            QVERIFY2(cover.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + cover));
        const QString photoPage = pageText(pdf, 3);
        QVERIFY(photoPage.contains(QStringLiteral("UTM 19H E 344847 N 6297701")));
        QVERIFY(photoPage.contains(QStringLiteral("Altitud: 513 m")));
        QVERIFY(photoPage.contains(QStringLiteral("Dirección: 135° (SE)")));
        QVERIFY(!photoPage.contains(QStringLiteral("Lat.")));
        // Every font the pages use travels with the file.
        const QStringList fonts = run(QStringLiteral("pdffonts"), {pdf}).split('\n').mid(2);
        int embedded = 0;
        for (const QString &line : fonts) {
            if (line.trimmed().isEmpty())
                continue;
            QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line));
            QVERIFY(line.startsWith(QStringLiteral("NotoSans")));
            ++embedded;
        }
        QVERIFY(embedded > 0);
    }

    // Notes: a "descripcion" column of the table first, the photo's own XMP
    // or EXIF description next; a camera's placeholder is no note.
    void notesFromTableOrPhoto()
    {
        Site site;
        const QString folder = site.folder;
        QVERIFY(testphotos::writeTags(
            QDir(folder).filePath(QStringLiteral("A_quebrada.jpg")),
            {{QStringLiteral("Xmp.dc.description"), QStringLiteral("lang=x-default Quebrada seca"), {}}}));
        QVERIFY(testphotos::writeTags(
            QDir(folder).filePath(QStringLiteral("B_pozo.jpg")),
            {{QStringLiteral("Exif.Image.ImageDescription"), QStringLiteral("Pozo de monitoreo PM-2"), {}}}));
        QVERIFY(testphotos::writeTags(QDir(folder).filePath(QStringLiteral("C_talud.jpg")),
                                      {{QStringLiteral("Exif.Image.ImageDescription"),
                                        QStringLiteral("OLYMPUS DIGITAL CAMERA     "),
                                        {}}}));
        QVERIFY(testphotos::writeTags(
            QDir(folder).filePath(QStringLiteral("D_planta.jpg")),
            {{QStringLiteral("Exif.Image.ImageDescription"), QStringLiteral("lo que dice la cámara"), {}}}));
        const QString table = site.dir.filePath(QStringLiteral("tabla.csv"));
        QVERIFY(testfiles::writeBytes(table, QStringLiteral("\xEF\xBB\xBFnombre;zona;letra;easting;northing;"
                                                            "orientacion;fecha;altitud;Descripción\n"
                                                            "D_planta.jpg;19;H;344000;6297000;;;;Planta de "
                                                            "tratamiento, vista al sur\n"
                                                            "E_vertedero.jpg;19;H;344000;6297000;;;;\n")
                                                 .toUtf8()));
        QCOMPARE(tableDescriptions(table).value(QStringLiteral("D_planta.jpg")),
                 QStringLiteral("Planta de tratamiento, vista al sur"));

        AnnexContents contents = annexFromFolder(folder, false);
        orderAnnex(contents, AnnexOrder::Name);
        fillAnnexNotes(contents, table);
        QStringList notes;
        for (const AnnexEntry &entry : std::as_const(contents.photos))
            notes << entry.note;
        QCOMPARE(notes,
                 (QStringList{QStringLiteral("Quebrada seca"), QStringLiteral("Pozo de monitoreo PM-2"),
                              QString(), QStringLiteral("Planta de tratamiento, vista al sur"), QString(),
                              QString(), QString()}));

        // Without a "descripcion" column the table gives no notes.
        const QString plain = site.dir.filePath(QStringLiteral("sin_descripcion.csv"));
        QVERIFY(testfiles::writeBytes(plain, "nombre;zona;letra;easting;northing\nD_planta.jpg;19;H;1;2\n"));
        QVERIFY(tableDescriptions(plain).isEmpty());

        AnnexOptions options;
        options.photosPerPage = 4;
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        QVERIFY(writeAnnexPdf(contents, options, pdf).written);
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("Nota: Quebrada seca")));
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("Nota: Planta de tratamiento, vista al sur")));
        QVERIFY(!pageText(pdf, 3).contains(QStringLiteral("OLYMPUS")));
    }

    // The map page: each photo's point where the map's own renderer puts
    // it, and each number beside its point.
    void mapHoldsNumberedPoints()
    {
        Site site;
        const AnnexContents contents = siteContents(site);
        AnnexOptions options;
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        const AnnexWriteResult result = writeAnnexPdf(contents, options, pdf);
        QVERIFY(result.written);
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join('\n')));

        // Rendered at the map's own pixels an inch: one page pixel a map pixel.
        const double dpi = annexMapPixelsPerInch;
        const QString prefix = site.dir.filePath(QStringLiteral("mapa"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                         QStringLiteral("2"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const QRectF mapMm = annexMapRectMm(options);
        const double pxPerMm = dpi / 25.4;
        const QRectF mapPx(mapMm.left() * pxPerMm, mapMm.top() * pxPerMm, mapMm.width() * pxPerMm,
                           mapMm.height() * pxPerMm);

        // The renderer's own picture of the same map.
        const PhotoMapScene scene = annexMapScene(contents.photos);
        const MapProjection projection = photoMapProjection(scene);
        QVERIFY(projection.isValid());
        const MappedPhotos mapped = mapPhotos(scene, projection);
        const QRectF target(QPointF(0, 0), mapPx.size());
        const MapView view = annexMapView(mapped, target.size());
        QImage own(mapPx.size().toSize(), QImage::Format_RGB32);
        own.fill(Qt::white);
        {
            QPainter painter(&own);
            MapRenderOptions renderOptions;
            renderOptions.numbers = true;
            renderOptions.pointRadius = 6.0;
            renderPhotoMap(&painter, target, scene, mapped, view, nullptr, renderOptions);
        }
        const QColor colour = mapStatusColour(MapPhotoStatus::Done);
        const QList<QPointF> onPage = markerCentres(page, colour);
        const QList<QPointF> rendered = markerCentres(own, colour, mapPx.topLeft());
        QCOMPARE(onPage.size(), contents.photos.size());
        QCOMPARE(rendered.size(), contents.photos.size());
        QList<QPointF> expected;
        for (int i = 0; i < contents.photos.size(); ++i) {
            expected << mapPx.topLeft() + view.toPixel(mapped.points[i], target);
            QVERIFY2(nearest(onPage, expected[i]) < 2.0, qPrintable(QStringLiteral("photo %1").arg(i + 1)));
            QVERIFY(nearest(rendered, expected[i]) < 2.0);
        }

        // Each number, as text on the page, just above right of its point.
        const QString words = run(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("2"),
                                   QStringLiteral("-l"), QStringLiteral("2"), pdf, QStringLiteral("-")});
        const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                     "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(\\d+)</word>"));
        const double pxPerPoint = dpi / 72.0;
        QSet<int> numbers;
        for (auto it = word.globalMatch(words); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int number = m.captured(5).toInt();
            const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * pxPerPoint,
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) * pxPerPoint);
            if (number < 1 || number > expected.size() || !mapPx.contains(box.center()))
                continue;
            const QPointF point = expected[number - 1];
            // Grid labels are numbers too, but far longer ones.
            if (std::hypot(box.left() - point.x(), box.bottom() - point.y()) > 30)
                continue;
            QVERIFY(box.left() > point.x());
            QVERIFY(box.bottom() < point.y() + 2);
            numbers.insert(number);
        }
        QCOMPARE(numbers.size(), int(expected.size()));
    }

    // The map page drawn on the chosen basemap: a local raster in the
    // photos' zone, or tiles from a service (fetched once, then cached).
    void mapOnBasemap_data()
    {
        QTest::addColumn<bool>("tiles");
        QTest::newRow("raster") << false;
        QTest::newRow("tiles") << true;
    }
    void mapOnBasemap()
    {
        QFETCH(bool, tiles);
        Site site;
        const AnnexContents contents = siteContents(site);
        AnnexOptions options;
        options.tileCacheFolder = site.dir.filePath(QStringLiteral("teselas"));
        testtiles::TileServer server;
        QColor colour = server.colour;
        if (tiles) {
            options.basemap = basemapChoiceFromText(server.urlTemplate(), nullptr);
        } else {
            colour = QColor(200, 60, 200);
            int zone = 0;
            char letter = 0;
            double easting = 0, northing = 0;
            latLonToUtm(-33.449, -70.669, zone, letter, easting, northing);
            QCOMPARE(zone, 19);
            QImage plain(200, 200, QImage::Format_RGB32);
            plain.fill(colour);
            const QString raster = site.dir.filePath(QStringLiteral("orto.tif"));
            QVERIFY(
                testrasters::writeColourGeoTiff(raster, plain, 32719, easting - 2000, northing + 2000, 20.0));
            options.basemap = basemapChoiceFromText(raster, nullptr);
        }
        const auto coloured = [&](const QString &pdf) {
            const QString prefix = site.dir.filePath(QStringLiteral("mapa"));
            run(QStringLiteral("pdftoppm"),
                {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                 QStringLiteral("-r"), QString::number(annexMapPixelsPerInch), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), pdf, prefix});
            const QImage page(prefix + QStringLiteral(".png"));
            const QRectF mapMm = annexMapRectMm(options);
            const double pxPerMm = annexMapPixelsPerInch / 25.4;
            const QRect mapPx = QRectF(mapMm.topLeft() * pxPerMm, mapMm.size() * pxPerMm).toRect();
            int count = 0;
            for (int y = mapPx.top(); y < mapPx.bottom(); y += 2)
                for (int x = mapPx.left(); x < mapPx.right(); x += 2) {
                    const QColor c = page.pixelColor(x, y);
                    count += std::abs(c.red() - colour.red()) < 16 &&
                             std::abs(c.green() - colour.green()) < 16 &&
                             std::abs(c.blue() - colour.blue()) < 16;
                }
            return double(count) / ((mapPx.width() / 2) * (mapPx.height() / 2));
        };
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        const AnnexWriteResult result = writeAnnexPdf(contents, options, pdf);
        QVERIFY(result.written);
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join('\n')));
        // Most of the map is the basemap; points, grid and labels lie on it.
        QVERIFY2(coloured(pdf) > 0.7, qPrintable(QString::number(coloured(pdf))));
        if (!tiles) {
            QCOMPARE(server.requests, 0);
            return;
        }
        QVERIFY(server.requests > 0);
        for (const QByteArray &agent : std::as_const(server.userAgents))
            QVERIFY(agent.startsWith("Cartofolio/"));
        const int asked = server.requests;
        const QString again = site.dir.filePath(QStringLiteral("otra.pdf"));
        QVERIFY(writeAnnexPdf(contents, options, again).written);
        QCOMPARE(server.requests, asked);
        QVERIFY(coloured(again) > 0.7);

        // Without a basemap, nothing is asked and the background is plain.
        options.basemap = BasemapChoice();
        const QString plain = site.dir.filePath(QStringLiteral("sin.pdf"));
        QVERIFY(writeAnnexPdf(contents, options, plain).written);
        QCOMPARE(server.requests, asked);
        QVERIFY(coloured(plain) < 0.01);
    }

    // Pictures upright, never enlarged, no more pixels than the chosen
    // resolution asks for; the file stays small.
    void picturesAtTheirResolution()
    {
        Site site;
        QVERIFY(writeFieldPhoto(QDir(site.folder).filePath(QStringLiteral("I_pequena.jpg")), QSize(64, 48),
                                -33.45, -70.67, QStringLiteral("2024:05:08 10:00:00")));
        const AnnexContents contents = siteContents(site, AnnexOrder::Name);
        for (const int dpi : {150, 300}) {
            AnnexOptions options;
            options.photosPerPage = 1;
            options.dpi = dpi;
            const QString pdf = site.dir.filePath(QStringLiteral("anexo-%1.pdf").arg(dpi));
            QVERIFY(writeAnnexPdf(contents, options, pdf).written);
            const QList<PdfImage> images = pdfImages(pdf);
            QCOMPARE(images.size(), 8);
            // A4 portrait, one to a page: the picture's box is 180 mm wide.
            const int widest = int(180.0 / 25.4 * dpi) + 1;
            for (const PdfImage &image : images) {
                QCOMPARE(image.encoding, QStringLiteral("jpeg"));
                QVERIFY(image.width <= widest);
            }
            // B_pozo (1200 × 800 turned by its tag) stands upright.
            QVERIFY(images[1].height > images[1].width);
            // At 300 dpi, the 1200-pixel photos fit whole: never enlarged.
            if (dpi == 300)
                QCOMPARE(images[0].width, 1200);
            // The small one stays as it is.
            QCOMPARE(images[7].width, 64);
            QCOMPARE(images[7].height, 48);
            QVERIFY(QFileInfo(pdf).size() < 8 * 400 * 1024);
        }
    }

    // All or nothing: a cancelled or failed annex leaves what was there.
    void writtenWholeOrNotAtAll()
    {
        Site site;
        const AnnexContents contents = siteContents(site);
        const QString pdf = site.dir.filePath(QStringLiteral("anexo.pdf"));
        QVERIFY(testfiles::writeBytes(pdf, "before"));
        int drawn = 0;
        QList<int> reported;
        const AnnexWriteResult cancelled = writeAnnexPdf(
            contents, AnnexOptions(), pdf, [&](int done, int) { reported << (drawn = done); },
            [&] { return drawn >= 2; });
        QVERIFY(cancelled.cancelled);
        QVERIFY(!cancelled.written);
        QCOMPARE(testfiles::fileBytes(pdf), QByteArray("before"));
        QCOMPARE(reported, (QList<int>{0, 1, 2}));
        QCOMPARE(QDir(site.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("anexo.pdf")});

        const AnnexWriteResult nowhere =
            writeAnnexPdf(contents, AnnexOptions(), site.dir.filePath(QStringLiteral("no/existe/anexo.pdf")));
        QVERIFY(!nowhere.written);
        QVERIFY2(nowhere.error.contains(QStringLiteral("No se pudo escribir")), qPrintable(nowhere.error));

        // An unreadable photo is a blank frame, named, not a failed annex.
        AnnexContents broken = contents;
        QVERIFY(testfiles::writeBytes(broken.photos[0].path, "not a jpeg"));
        const AnnexWriteResult written = writeAnnexPdf(broken, AnnexOptions(), pdf);
        QVERIFY(written.written);
        QCOMPARE(written.warnings.size(), 1);
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("No se pudo leer la foto")));
    }
};

QTEST_MAIN(AnnexPdfTest)
#include "AnnexPdfTest.moc"
