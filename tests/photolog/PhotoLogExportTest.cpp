/*
 * Exports small photo logs into temporary folders and reads them back by other means: GDAL for the
 * map layers, an XML reader for KML placemarks and loadTxtData for the CSV table. The tests that
 * write start from smallJournal, turned into records by photoLogFromJournal, and compare what they
 * read with those records in the same order. Further tests cover existing targets, with and
 * without leave to replace them, and a write that fails halfway under a file size limit. That
 * limit holds for the whole process, so it has to be lifted again before anything is checked.
 */
#include "photolog/PhotoLogExport.h"
#include "geo/GdalRegistration.h"
#include "geo/TxtData.h"
#include "photolog/PhotoLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(PhotoLogFormat)

namespace {

// Fills in what the entries have in common; zone, band, UTM coordinates and the optional values
// are left to the caller. The names are appended to the folder as they are, so they may contain a
// subfolder. The source is EXIF unless the caller changes it.
JournalEntry doneEntry(const QString &folder, const QString &original, const QString &final, double latitude,
                       double longitude)
{
    JournalEntry e;
    e.sourcePath = folder + QLatin1Char('/') + original;
    e.finalPath = folder + QLatin1Char('/') + final;
    e.status = journalstatus::done;
    e.hasPosition = true;
    e.position.latitude = latitude;
    e.position.longitude = longitude;
    e.positionSource = positionsource::exif;
    return e;
}

// Three photos done (one without altitude nor direction nor date, one with
// an accented name in a subfolder), one failed and one without a position.
BatchJournal smallJournal()
{
    // Every path in the journal starts with this folder, and the log's relative paths are expected
    // without it.
    const QString folder = QStringLiteral("/fotos/campaña");
    BatchJournal journal;
    journal.header.mode = journalmode::inPlace;
    journal.header.folder = folder;

    // The many decimals show whether a writer rounds too early: the tests reading layers back
    // allow a difference of 1e-9 degrees only.
    JournalEntry a =
        doneEntry(folder, "IMG_0001.jpg", "P-19H 344569 6297345.jpg", -33.4489123456789, -70.6693123456789);
    a.position.zone = 19;
    a.position.band = QLatin1Char('H');
    a.position.easting = 344569.123;
    a.position.northing = 6297345.456;
    a.position.hasAltitude = true;
    a.position.altitude = 567.25;
    a.position.hasDirection = true;
    a.position.direction = 135.5;
    a.captureDateTime = QDateTime(QDate(2024, 5, 1), QTime(10, 30, 15));

    // Altitude, direction and date stay unset here, to check that an export leaves them empty
    // instead of inventing a zero.
    JournalEntry b = doneEntry(folder, "sub/Cañón ñ.jpg", "sub/P-30T 440000 4474000.jpg", 40.4167987654321,
                               -3.7037912345678);
    b.position.zone = 30;
    b.position.band = QLatin1Char('T');
    b.position.easting = 440000.5;
    b.position.northing = 4474000.25;
    b.positionSource = positionsource::table;

    // Values at the edges: a latitude barely north of the equator, an altitude below sea level, a
    // direction just under 360 and the last second of a year. Writing the latitude as 0 would be
    // off by 1.23e-8, more than the 1e-9 allowed.
    JournalEntry c = doneEntry(folder, "IMG_0003.jpg", "P-33N 500000 0.jpg", 0.0000000123, 15.0);
    c.position.zone = 33;
    c.position.band = QLatin1Char('N');
    c.position.easting = 500000.0;
    c.position.northing = 1.36;
    c.position.hasAltitude = true;
    c.position.altitude = -12.5;
    c.position.hasDirection = true;
    c.position.direction = 359.9;
    c.positionSource = positionsource::track;
    c.captureDateTime = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59));

    // This entry still has a position, so only its status can keep it out of the log.
    JournalEntry failed = doneEntry(folder, "IMG_0004.jpg", QString(), 1.0, 1.0);
    failed.status = journalstatus::failed;
    failed.finalPath.clear();
    JournalEntry unplaced = doneEntry(folder, "IMG_0005.jpg", QString(), 0.0, 0.0);
    unplaced.status = journalstatus::noPosition;
    unplaced.hasPosition = false;

    // b stands before c, while the log is expected to list c before b. An export that kept the
    // journal's order would show.
    journal.entries = {a, failed, b, unplaced, c};
    return journal;
}

// A file that can't be opened gives the same empty array as an empty one, so a caller can't tell
// the two apart.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as a failure too.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Lets a unique_ptr own a dataset. The deleter doesn't run for a null pointer, so a dataset that
// failed to open needs no special care.
struct DatasetCloser
{
    void operator()(GDALDataset *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// GDAL opens files only through registered drivers, hence the registration first. A file that
// can't be opened gives a null Dataset, which the callers check before use.
Dataset openVector(const QString &path)
{
    registerGdalDriversOnce();
    // The date as the file holds it; GeoJSON would otherwise read it as a date.
    const char *const options[] = {"DATE_AS_STRING=YES", nullptr};
    // The option belongs to the GeoJSON driver, so the other formats are opened without any.
    const bool geoJson = path.endsWith(QLatin1String(".geojson"));
    return Dataset(GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                     nullptr, geoJson ? options : nullptr));
}

} // namespace

// Qt Test runs a slot once for each row of its _data twin. Each test that writes makes a temporary
// folder of its own, so no run sees another's output.
class PhotoLogExportTest : public QObject
{
    Q_OBJECT

private slots:
    void journalGivesThePhotosDone();
    void layersReadBackThroughGdal_data();
    void layersReadBackThroughGdal();
    void shapefileCarriesItsEncoding();
    void kmlPlacemarksCarryNamesAndHeadings();
    void tableReadsBackAsCoordinateTable();
    void zOnlyWhereTheAltitudeIsKnown_data();
    void zOnlyWhereTheAltitudeIsKnown();
    void existingFileReplacedOnlyWhenAsked_data();
    void existingFileReplacedOnlyWhenAsked();
    void failedWriteLeavesExistingFile_data();
    void failedWriteLeavesExistingFile();
    void formatsFromExtensionAndName();
};

void PhotoLogExportTest::journalGivesThePhotosDone()
{
    const QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal());
    // Five entries went in; the failed one and the one without a position must be gone. A wrong
    // count ends the test here, before the list is indexed.
    QCOMPARE(records.size(), 3);
    // In the folder's order, not the order they ended in.
    QCOMPARE(records[0].fileName, QStringLiteral("P-19H 344569 6297345.jpg"));
    QCOMPARE(records[0].originalName, QStringLiteral("IMG_0001.jpg"));
    QCOMPARE(records[1].originalName, QStringLiteral("IMG_0003.jpg"));
    QCOMPARE(records[2].relativePath, QStringLiteral("sub/P-30T 440000 4474000.jpg"));
    QCOMPARE(records[2].originalName, QStringLiteral("Cañón ñ.jpg"));
    // The journal's codes become display texts in the log: positionsource::table is expected as
    // tabla, journalstatus::done as procesada.
    QCOMPARE(records[0].positionSource, QStringLiteral("EXIF"));
    QCOMPARE(records[2].positionSource, QStringLiteral("tabla"));
    QCOMPARE(records[1].positionSource, QStringLiteral("track GPS"));
    QCOMPARE(records[1].status, QStringLiteral("procesada"));
}

// CSV is not among the rows because tableReadsBackAsCoordinateTable checks it with the program's
// own table reader.
void PhotoLogExportTest::layersReadBackThroughGdal_data()
{
    QTest::addColumn<PhotoLogFormat>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("GeoPackage") << PhotoLogFormat::GeoPackage << "registro.gpkg";
    QTest::newRow("GeoJSON") << PhotoLogFormat::GeoJson << "registro.geojson";
    QTest::newRow("KML") << PhotoLogFormat::Kml << "registro.kml";
    QTest::newRow("Shapefile") << PhotoLogFormat::Shapefile << "registro.shp";
}

void PhotoLogExportTest::layersReadBackThroughGdal()
{
    QFETCH(PhotoLogFormat, format);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    const QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal());
    QString error;
    // The folder is new, so the export has to succeed without leave to replace anything.
    QVERIFY2(exportPhotoLog(records, path, format, false, &error), qPrintable(error));
    // Nothing left over from the writing.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    Dataset dataset = openVector(path);
    QVERIFY(dataset);
    QCOMPARE(dataset->GetLayerCount(), 1);
    OGRLayer *layer = dataset->GetLayer(0);
    QCOMPARE(layer->GetFeatureCount(), GIntBig(records.size()));
    const OGRSpatialReference *srs = layer->GetSpatialRef();
    QVERIFY(srs);
    // GeoJSON has WGS 84 only; GDAL reads it as the 3D WGS 84 when points
    // carry a height.
    const QByteArray crs = QByteArray(srs->GetAuthorityName(nullptr)) + ':' + srs->GetAuthorityCode(nullptr);
    QVERIFY2(crs == "EPSG:4326" || crs == "EPSG:4979", crs.constData());

    const bool kml = format == PhotoLogFormat::Kml;
    // The loop pairs features with records by position alone, so reading must begin at the first
    // feature, and the export must keep the records' order.
    layer->ResetReading();
    for (const PhotoLogRecord &record : records) {
        // GetNextFeature hands over ownership, so the unique_ptr frees each feature at the end of
        // its round. The geometry still belongs to the feature, and point is valid only as long as
        // that lives.
        std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
        QVERIFY(feature);
        const OGRPoint *point = feature->GetGeometryRef()->toPoint();
        // X is the longitude and Y the latitude. The tolerance of 1e-9 degrees is about a tenth of
        // a millimetre on the ground.
        QVERIFY(qAbs(point->getX() - record.position.longitude) < 1e-9);
        QVERIFY(qAbs(point->getY() - record.position.latitude) < 1e-9);
        // A Shapefile with some altitudes unknown is 2-D (zOnlyWhereTheAltitudeIsKnown).
        if (record.position.hasAltitude && format != PhotoLogFormat::Shapefile) {
            QVERIFY(point->Is3D());
            QCOMPARE(point->getZ(), record.position.altitude);
        }
        // GetFieldAsString returns memory that the feature owns and may reuse at the next call, so
        // the text is copied into a QString at once.
        const auto text = [&feature](const char *field) {
            return QString::fromUtf8(feature->GetFieldAsString(field));
        };
        // The same field names serve all four formats. The longest, fecha_hora, has 10 characters,
        // which is the limit for a field name in a Shapefile's DBF table.
        QCOMPARE(text("archivo"), record.fileName);
        QCOMPARE(text("original"), record.originalName);
        QCOMPARE(text("ruta"), record.relativePath);
        QCOMPARE(feature->GetFieldAsInteger("zona_utm"), record.position.zone);
        QCOMPARE(text("banda"), QString(record.position.band));
        QVERIFY(qAbs(feature->GetFieldAsDouble("easting") - record.position.easting) < 1e-6);
        QVERIFY(qAbs(feature->GetFieldAsDouble("northing") - record.position.northing) < 1e-6);
        QVERIFY(qAbs(feature->GetFieldAsDouble("latitud") - record.position.latitude) < 1e-9);
        QVERIFY(qAbs(feature->GetFieldAsDouble("longitud") - record.position.longitude) < 1e-9);
        QCOMPARE(text("fuente"), record.positionSource);
        QCOMPARE(text("estado"), record.status);
        // The date is compared as ISO text, 2024-05-01T10:30:15 for the first photo. Without a
        // date the field must be null, which differs from an empty text.
        if (record.captureDateTime.isValid())
            QCOMPARE(text("fecha_hora"), record.captureDateTime.toString(Qt::ISODate));
        else if (!kml) // KML has no empty value: an absent one reads back as nothing or ""
            QVERIFY(!feature->IsFieldSetAndNotNull(feature->GetFieldIndex("fecha_hora")));
        // The altitude is checked as an attribute for every format, the Shapefile too, whose
        // points carry no Z here.
        if (record.position.hasAltitude)
            QCOMPARE(feature->GetFieldAsDouble("altitud"), record.position.altitude);
        else if (!kml)
            QVERIFY(!feature->IsFieldSetAndNotNull(feature->GetFieldIndex("altitud")));
        if (record.position.hasDirection)
            QCOMPARE(feature->GetFieldAsDouble("direccion"), record.position.direction);
    }
}

void PhotoLogExportTest::shapefileCarriesItsEncoding()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY2(exportPhotoLog(photoLogFromJournal(smallJournal()), dir.filePath("fotos.shp"),
                            PhotoLogFormat::Shapefile, false, &error),
             qPrintable(error));
    for (const char *sidecar : {"fotos.shp", "fotos.shx", "fotos.dbf", "fotos.prj"})
        QVERIFY2(QFile::exists(dir.filePath(sidecar)), sidecar);
    // The .cpg file names the encoding of the DBF texts. Without it a reader may assume another
    // one and garble names such as Cañón ñ.jpg. Trimming allows for a line break at the end.
    QCOMPARE(readAll(dir.filePath("fotos.cpg")).trimmed(), QByteArray("UTF-8"));
}

void PhotoLogExportTest::kmlPlacemarksCarryNamesAndHeadings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.kml");
    const QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal());
    QString error;
    QVERIFY2(exportPhotoLog(records, path, PhotoLogFormat::Kml, false, &error), qPrintable(error));

    struct Placemark
    {
        QString name;
        QString description;
        QString heading;
    };
    QList<Placemark> placemarks;
    QXmlStreamReader xml(readAll(path));
    // Names of the elements open at the moment, the innermost last. They tell a placemark's own
    // name from one nested deeper, and a heading within an IconStyle from any other.
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            open << xml.name().toString();
            if (xml.name() == QLatin1String("Placemark"))
                placemarks.append(Placemark());
            else if (!placemarks.isEmpty() && open.contains(QLatin1String("Placemark"))) {
                const QString element = xml.name().toString();
                // Only a name directly below Placemark counts. The size check keeps the index of
                // the parent from going below zero.
                if (element == QLatin1String("name") && open.size() >= 2 &&
                    open.at(open.size() - 2) == QLatin1String("Placemark"))
                    placemarks.last().name = xml.readElementText();
                else if (element == QLatin1String("description"))
                    placemarks.last().description = xml.readElementText();
                else if (element == QLatin1String("heading") && open.contains(QLatin1String("IconStyle")))
                    placemarks.last().heading = xml.readElementText();
                // readElementText stops on the element's own end tag, so the branch for end
                // elements below never sees it and the name has to come off the stack here.
                // Without this the stack would keep growing and later elements would seem to lie
                // inside a Placemark that is already closed.
                if (xml.isEndElement())
                    open.removeLast();
            }
        } else if (xml.isEndElement()) {
            open.removeLast();
        }
    }
    // The loop also ends at malformed XML, since atEnd is true after an error. Only this check
    // tells that from a complete document.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(placemarks.size(), records.size());
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(placemarks[i].name, records[i].fileName);
        // A photo without a direction may have no heading or one of 0, because 0 is also what KML
        // takes when none is given.
        if (records[i].position.hasDirection)
            QCOMPARE(placemarks[i].heading.toDouble(), records[i].position.direction);
        else
            QVERIFY(placemarks[i].heading.isEmpty() || placemarks[i].heading.toDouble() == 0.0);
    }
    QVERIFY(placemarks[0].description.contains(QStringLiteral("2024-05-01 10:30:15")));
    // 567.25 has an exact binary form, so it is a true tie: the text must round it up to 567,3,
    // with a decimal comma.
    QVERIFY(placemarks[0].description.contains(QStringLiteral("567,3 m")));
}

void PhotoLogExportTest::tableReadsBackAsCoordinateTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal());
    // The semicolon separates the table's columns, so this name can't stand in a cell. The export
    // must still succeed, leave the photo out and name it in a single warning.
    PhotoLogRecord unfit = records[0];
    unfit.fileName = QStringLiteral("a;b.jpg");
    // Names a spreadsheet would take for formulas.
    for (const char *name : {"=1+2.jpg", "+x.jpg", "-x.jpg", "@SUM(A1).jpg"}) {
        // The copies differ from the second photo in their name only, which is enough because the
        // table read back is keyed by name.
        PhotoLogRecord formula = records[1];
        formula.fileName = QString::fromLatin1(name);
        records.insert(records.size(), formula);
    }
    // Added last, so that the removeLast below takes out exactly this record and leaves the ones
    // expected in the table.
    records.append(unfit);
    QString error;
    QStringList warnings;
    QVERIFY2(exportPhotoLog(records, path, PhotoLogFormat::Csv, false, &error, &warnings), qPrintable(error));
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].contains(QStringLiteral("a;b.jpg")));
    records.removeLast();
    const QByteArray written = readAll(path);
    // The line break before and the semicolon after each name show that it is the first cell of
    // its row and that the apostrophe stands inside that cell.
    for (const char *cell : {"\n'=1+2.jpg;", "\n'+x.jpg;", "\n'-x.jpg;", "\n'@SUM(A1).jpg;"})
        QVERIFY2(written.contains(cell), cell);

    QStringList problems;
    // The reader reports lines it can't use through the callback. None may turn up, so the header
    // and all rows have to suit it.
    const TxtDataMap table = loadTxtData(path, [&problems](const QString &line) { problems << line; });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(table.size(), records.size());
    for (const PhotoLogRecord &record : records) {
        // Looked up by the plain name: the reader has to take off the apostrophe that the export
        // put before =, +, - and @.
        QVERIFY2(table.contains(record.fileName), qPrintable(record.fileName));
        const TxtPhotoRecord row = table.value(record.fileName);
        QCOMPARE(row.zone, record.position.zone);
        QCOMPARE(QLatin1Char(row.zoneLetter), record.position.band);
        // A millimetre of tolerance, wider than for the layers, as the coordinates pass through
        // decimal text.
        QVERIFY(qAbs(row.easting - record.position.easting) < 1e-3);
        QVERIFY(qAbs(row.northing - record.position.northing) < 1e-3);
        // The flags are compared as well as the values, so an empty cell must come back as unknown
        // and not as a 0.
        QCOMPARE(row.hasOrientation, record.position.hasDirection);
        if (record.position.hasDirection)
            QCOMPARE(row.orientation, record.position.direction);
        QCOMPARE(row.hasAltitude, record.position.hasAltitude);
        if (record.position.hasAltitude)
            QCOMPARE(row.altitude, record.position.altitude);
        QCOMPARE(row.hasDateTime, record.captureDateTime.isValid());
        if (row.hasDateTime)
            QCOMPARE(row.dateTime, record.captureDateTime);
    }
}

void PhotoLogExportTest::zOnlyWhereTheAltitudeIsKnown_data()
{
    QTest::addColumn<PhotoLogFormat>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("altitudes"); // "mixed", "every", "none"
    // Three formats times three altitude patterns give nine rows.
    for (const char *altitudes : {"mixed", "every", "none"}) {
        QTest::addRow("GeoPackage %s", altitudes) << PhotoLogFormat::GeoPackage << "r.gpkg" << altitudes;
        QTest::addRow("Shapefile %s", altitudes) << PhotoLogFormat::Shapefile << "r.shp" << altitudes;
        QTest::addRow("KML %s", altitudes) << PhotoLogFormat::Kml << "r.kml" << altitudes;
    }
}

void PhotoLogExportTest::zOnlyWhereTheAltitudeIsKnown()
{
    QFETCH(PhotoLogFormat, format);
    QFETCH(QString, fileName);
    QFETCH(QString, altitudes);
    QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal()); // two of three with one
    for (PhotoLogRecord &record : records) {
        // A mixed row takes neither branch and keeps the records as they are.
        if (altitudes == QLatin1String("every") && !record.position.hasAltitude) {
            record.position.hasAltitude = true;
            record.position.altitude = 0.0; // a real sea level, not a missing one
        } else if (altitudes == QLatin1String("none")) {
            record.position.hasAltitude = false;
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QString error;
    QVERIFY2(exportPhotoLog(records, path, format, false, &error), qPrintable(error));

    // KML is checked in its raw text, since the altitude mode matters here as much as the
    // coordinates do.
    if (format == PhotoLogFormat::Kml) {
        // A placemark with an altitude stands at it, one without on the ground.
        const QString kml = QString::fromUtf8(readAll(path));
        // The lazy match ends at the first closing tag, so each point is captured by itself. The
        // dot has to match line breaks because the element may span several lines.
        const QRegularExpression point(QStringLiteral("<Point>(.*?)</Point>"),
                                       QRegularExpression::DotMatchesEverythingOption);
        auto it = point.globalMatch(kml);
        for (const PhotoLogRecord &record : records) {
            QVERIFY(it.hasNext());
            const QString body = it.next().captured(1);
            const QRegularExpression coordinatesElement(QStringLiteral("<coordinates>(.*?)</coordinates>"),
                                                        QRegularExpression::DotMatchesEverythingOption);
            const QString coordinates = coordinatesElement.match(body).captured(1).trimmed();
            // The order is longitude, latitude, altitude. For a missing third value, value(2)
            // gives an empty text where at(2) would be out of range.
            const QStringList values = coordinates.split(QLatin1Char(','));
            // libkml writes a third value for every point: without an
            // altitude it is 0 and the mode says it means nothing.
            if (record.position.hasAltitude)
                QCOMPARE(values.value(2).toDouble(), record.position.altitude);
            else
                QVERIFY2(values.size() == 2 || values.value(2).toDouble() == 0.0, qPrintable(coordinates));
            if (record.position.hasAltitude)
                QVERIFY2(body.contains(QStringLiteral("<altitudeMode>absolute</altitudeMode>")),
                         qPrintable(body));
            else
                QVERIFY2(!body.contains(QStringLiteral("<altitudeMode>")) ||
                             body.contains(QStringLiteral("<altitudeMode>clampToGround</altitudeMode>")),
                         qPrintable(body));
        }
        // There must not be more points than records either.
        QVERIFY(!it.hasNext());
        return;
    }

    Dataset dataset = openVector(path);
    QVERIFY(dataset);
    OGRLayer *layer = dataset->GetLayer(0);
    const bool shapefile = format == PhotoLogFormat::Shapefile;
    // A Shapefile has one shape type for all its points, so it gets Z only if every altitude is
    // known. A GeoPackage layer can mix both: the mixed row expects Z in its layer type but not in
    // the Shapefile's.
    const bool layerZ = shapefile ? altitudes == QLatin1String("every") : altitudes != QLatin1String("none");
    QCOMPARE(bool(wkbHasZ(layer->GetGeomType())), layerZ);
    layer->ResetReading();
    for (const PhotoLogRecord &record : records) {
        std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
        QVERIFY(feature);
        const OGRPoint *point = feature->GetGeometryRef()->toPoint();
        // No invented Z: a point has one exactly when its altitude is known
        // (in a Shapefile, when every point's is).
        QCOMPARE(bool(point->Is3D()), layerZ && record.position.hasAltitude);
        if (point->Is3D())
            QCOMPARE(point->getZ(), record.position.altitude);
        const int altitude = feature->GetFieldIndex("altitud");
        // The attribute follows the photo's own altitude, whatever the layer's type. In a mixed
        // Shapefile it is the only place where a known altitude is kept.
        QCOMPARE(bool(feature->IsFieldSetAndNotNull(altitude)), record.position.hasAltitude);
        if (record.position.hasAltitude)
            QCOMPARE(feature->GetFieldAsDouble(altitude), record.position.altitude);
    }
    if (shapefile)
        return;

    // The GeoPackage declares its Z as the points have it: 0 none, 1 every
    // point, 2 some.
    OGRLayer *columns = dataset->ExecuteSQL("SELECT z FROM gpkg_geometry_columns", nullptr, nullptr);
    QVERIFY(columns);
    std::unique_ptr<OGRFeature> row(columns->GetNextFeature());
    QVERIFY(row);
    const int declared = row->GetFieldAsInteger(0);
    // The row goes first, then the result set, which has to be handed back to its dataset while
    // that is still open.
    row.reset();
    dataset->ReleaseResultSet(columns);
    QCOMPARE(declared, altitudes == QLatin1String("mixed") ? 2 : altitudes == QLatin1String("every") ? 1 : 0);
    // Closes the GeoPackage before another process opens the same file.
    dataset.reset();

    // GDAL's own validator of the standard's requirements, where installed.
    const QString validator =
        QStringLiteral("/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py");
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!QFile::exists(validator) || python.isEmpty())
        QSKIP("validate_gpkg.py (python3-gdal) is not installed");
    QProcess check;
    check.start(python, {validator, path});
    QVERIFY(check.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash has to be ruled out as
    // well. The validator's output becomes the failure message.
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
             qPrintable(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError())));
}

void PhotoLogExportTest::existingFileReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<PhotoLogFormat>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("existing"); // the file already there
    QTest::newRow("GeoPackage") << PhotoLogFormat::GeoPackage << "r.gpkg"
                                << "r.gpkg";
    QTest::newRow("CSV") << PhotoLogFormat::Csv << "r.csv"
                         << "r.csv";
    // Only the .dbf is there and no r.shp. The target must still count as existing, since writing
    // the Shapefile would overwrite that sidecar.
    QTest::newRow("Shapefile sidecar") << PhotoLogFormat::Shapefile << "r.shp"
                                       << "r.dbf";
}

void PhotoLogExportTest::existingFileReplacedOnlyWhenAsked()
{
    QFETCH(PhotoLogFormat, format);
    QFETCH(QString, fileName);
    QFETCH(QString, existing);
    QTemporaryDir dir;
    const QByteArray before("older content");
    QVERIFY(writeFile(dir.filePath(existing), before));
    const QList<PhotoLogRecord> records = photoLogFromJournal(smallJournal());

    // The query has to agree with the export, which refuses the same target just below.
    QVERIFY(photoLogTargetExists(dir.filePath(fileName), format));
    QString error;
    QVERIFY(!exportPhotoLog(records, dir.filePath(fileName), format, false, &error));
    QVERIFY(error.contains(QStringLiteral("ya existe")));
    QCOMPARE(readAll(dir.filePath(existing)), before);
    // A refused export must not leave anything new behind, hidden files included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{existing});

    QVERIFY2(exportPhotoLog(records, dir.filePath(fileName), format, true, &error), qPrintable(error));
    QVERIFY(readAll(dir.filePath(existing)) != before);
    // The old content was no valid layer, so opening the result and finding exactly the new
    // records shows that it was replaced as a whole.
    if (format != PhotoLogFormat::Csv) {
        Dataset dataset = openVector(dir.filePath(fileName));
        QVERIFY(dataset);
        QCOMPARE(dataset->GetLayer(0)->GetFeatureCount(), GIntBig(records.size()));
    }
}

void PhotoLogExportTest::failedWriteLeavesExistingFile_data()
{
    QTest::addColumn<PhotoLogFormat>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("GeoPackage") << PhotoLogFormat::GeoPackage << "r.gpkg";
    QTest::newRow("GeoJSON") << PhotoLogFormat::GeoJson << "r.geojson";
    QTest::newRow("KML") << PhotoLogFormat::Kml << "r.kml";
    QTest::newRow("Shapefile") << PhotoLogFormat::Shapefile << "r.shp";
    QTest::newRow("CSV") << PhotoLogFormat::Csv << "r.csv";
}

void PhotoLogExportTest::failedWriteLeavesExistingFile()
{
    QFETCH(PhotoLogFormat, format);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    const QByteArray before("older content");
    QVERIFY(writeFile(path, before));
    // Enough photos that every format outgrows the file size limit below.
    QList<PhotoLogRecord> records;
    const QList<PhotoLogRecord> three = photoLogFromJournal(smallJournal());
    // This makes 300 records. Even the 2-D points of a .shp take 28 bytes each, 8400 in all, which
    // is well over 4096.
    for (int i = 0; i < 100; ++i)
        records << three;

    // The disk "fills up" at 4 KiB, whatever the user's rights.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write itself fails and the export can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without special rights.
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    QString error;
    // The outcome is only stored here. A failing QVERIFY would return at once and leave the small
    // limit and the ignored signal in force for the tests that follow.
    const bool written = exportPhotoLog(records, path, format, true, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    // Replacing was allowed, yet the old content must survive: the new file may take its place
    // only once it is completely written.
    QCOMPARE(readAll(path), before);
    // No half-written file, temporary folder or Shapefile sidecar may remain either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{fileName});
}

void PhotoLogExportTest::formatsFromExtensionAndName()
{
    // Each expected format differs from the value that format holds just before, starting with
    // Csv, so a lookup that returns true without setting it would fail.
    PhotoLogFormat format = PhotoLogFormat::Csv;
    // The extension counts in capitals too.
    QVERIFY(photoLogFormatOfPath(QStringLiteral("/a/b.GPKG"), format));
    QCOMPARE(format, PhotoLogFormat::GeoPackage);
    QVERIFY(photoLogFormatOfPath(QStringLiteral("b.json"), format));
    QCOMPARE(format, PhotoLogFormat::GeoJson);
    QVERIFY(photoLogFormatOfPath(QStringLiteral("b.shp"), format));
    QCOMPARE(format, PhotoLogFormat::Shapefile);
    // An extension that belongs to no format gives false, and so does the unknown name at the end.
    QVERIFY(!photoLogFormatOfPath(QStringLiteral("b.txt"), format));
    QVERIFY(photoLogFormatNamed(QStringLiteral("KML"), format));
    QCOMPARE(format, PhotoLogFormat::Kml);
    QVERIFY(!photoLogFormatNamed(QStringLiteral("dxf"), format));
}

QTEST_GUILESS_MAIN(PhotoLogExportTest)
#include "PhotoLogExportTest.moc"
