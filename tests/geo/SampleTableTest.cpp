/*
 * Checks the example table written from a folder of photos: which files get a row, what each cell
 * holds with and without EXIF, what is logged, and what happens when the target can't be written.
 * init() gives each test an empty photo folder, photo() fills it, create() runs the writer and
 * returns the table's lines, and verifyReadsBack() passes the result to the table reader. The
 * helpers report trouble as marker texts such as "<failed>" in place of the lines, so a comparison
 * fails and shows the cause. Messages are collected through callbacks and compared in order.
 */
#include "geo/SampleTable.h"
#include "geo/TxtData.h"

#include "TestPhotos.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testphotos::Tag;

namespace {

// Eight columns, so a row has seven separators even when all but the name is empty; the date is
// cell 6, counting from 0.
const QString kHeader =
    QStringLiteral("nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud");

QString gpsMissing(const QString &name)
{
    return QStringLiteral("Datos GPS no encontrados en EXIF para ") + name +
           QStringLiteral(": su fila queda sin posición, para completarla a mano.");
}

// The table's lines without the final empty piece; fails on CR or a missing
// final line feed.
QStringList tableLines(const QString &path)
{
    // Opened without text mode, so that line ends reach the check below unconverted.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\r') || !bytes.endsWith('\n'))
        return {QStringLiteral("<bad line ends>")};
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // The final line feed leaves an empty piece after the split; the check above guarantees it is
    // there.
    lines.removeLast();
    return lines;
}

// A row whose date cell is the current time (between before and now) is
// returned with that cell replaced by "NOW".
QString withNowMarked(const QString &row, const QDateTime &before)
{
    // Empty cells are kept by the split, so "a.jpeg;;;;;;;" still gives eight pieces. A row of
    // another length is returned as it is, to fail in the comparison.
    QStringList cells = row.split(QLatin1Char(';'));
    if (cells.size() != 8)
        return row;
    // The ISO parser takes more forms than this, such as times with a zone, so the exact form is
    // checked apart.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));
    const QDateTime written = QDateTime::fromString(cells[6], Qt::ISODate);
    const QDateTime after = QDateTime::currentDateTime();
    // The cell has whole seconds: a row written at 10:00:00.9 says 10:00:00, earlier than a start
    // at 10:00:00.5. The extra second allows for that.
    if (form.match(cells[6]).hasMatch() && written >= before.addSecs(-1) && written <= after)
        cells[6] = QStringLiteral("NOW");
    return cells.join(QLatin1Char(';'));
}

} // namespace

class SampleTableTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void namesOnlyWithoutExif();
    void rowsFromExif();
    void subfoldersGiveBareNamesInWalkOrder();
    void folderWithoutPhotosGivesHeaderOnly();
    void replacesAnEarlierFile();
    void unwritableTargetWritesNothing_data();
    void unwritableTargetWritesNothing();

private:
    // Returns the full path, or an empty string if the photo or its tags could not be written, so
    // callers check for empty.
    QString photo(const QString &relativePath, const QList<Tag> &tags = {});
    // Runs the writer, checks the success line and that the reader accepts
    // the table silently; returns the table's lines.
    QStringList create(bool includeSubdirs, bool useExif, QStringList *log = nullptr);
    // The reader takes the table without a message, but for one per row
    // without a position, naming it.
    void verifyReadsBack(const QStringList &withoutPosition = {});

    // Replaced before each test, which deletes the previous folder along with its photos and
    // table.
    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    QString target;
};

void SampleTableTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    folder = dir->filePath(QStringLiteral("photos"));
    // Beside the photo folder and not in it, so the table can't turn up among the files being
    // listed.
    target = dir->filePath(QStringLiteral("ejemplo.csv"));
    QVERIFY(QDir().mkpath(folder));
}

QString SampleTableTest::photo(const QString &relativePath, const QList<Tag> &tags)
{
    const QString path = QDir(folder).filePath(relativePath);
    // Makes the subfolders that a name such as "sub/deeper/b.PNG" needs.
    QDir().mkpath(QFileInfo(path).path());
    if (!testphotos::writePhoto(path, QSize(16, 12)))
        return {};
    // Without tags the photo is left as written, with no position or date.
    if (!tags.isEmpty() && !testphotos::writeTags(path, tags))
        return {};
    return path;
}

// Pass a log when messages are expected. Without one, any message is returned in place of the
// table, so an unexpected warning makes the caller's comparison fail.
QStringList SampleTableTest::create(bool includeSubdirs, bool useExif, QStringList *log)
{
    QStringList lines;
    if (!createSampleTable(target, folder, includeSubdirs, useExif,
                           [&lines](const QString &l) { lines << l; }))
        return {QStringLiteral("<failed>")};
    // The success line must come last. takeLast also removes it, leaving just the warnings in the
    // list; the empty test goes first because takeLast needs an element.
    if (lines.isEmpty() || lines.takeLast() != QStringLiteral("Archivo de ejemplo creado en: ") + target)
        return {QStringLiteral("<no success line>")};
    if (log)
        *log = lines;
    else if (!lines.isEmpty())
        return lines;
    return tableLines(target);
}

// Expects one message per name, in the order of the rows. A failed check here returns from this
// helper only, not from the test that called it, so callers use it as their last step.
void SampleTableTest::verifyReadsBack(const QStringList &withoutPosition)
{
    QStringList messages;
    loadTxtData(target, [&messages](const QString &line) { messages << line; });
    // Also keeps the loop below from reading past the end of the shorter list.
    QCOMPARE(messages.size(), withoutPosition.size());
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(messages.at(i).contains(withoutPosition.at(i)), qPrintable(messages.at(i)));
}

void SampleTableTest::namesOnlyWithoutExif()
{
    // This photo has a position in its EXIF, and its row must still be empty because EXIF is not
    // asked for.
    QVERIFY(!photo(QStringLiteral("IMG_1.JPG"), testphotos::gpsTags(-33.4489, -70.6693)).isEmpty());
    QVERIFY(!photo(QStringLiteral("b.png")).isEmpty());
    QVERIFY(!photo(QStringLiteral("a.jpeg")).isEmpty());
    QVERIFY(!photo(QStringLiteral("scan.tiff")).isEmpty());
    QVERIFY(!photo(QStringLiteral("old.tif")).isEmpty());
    QVERIFY(!photo(QStringLiteral(".hidden.jpg")).isEmpty());
    QVERIFY(!photo(QStringLiteral("sub/c.jpg")).isEmpty());
    // A link to a PNG under a .jpg name: the row carries the link's own name, not that of the file
    // it points to.
    QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("b.png")),
                        QDir(folder).filePath(QStringLiteral("link.jpg"))));
    QVERIFY(!photo(QStringLiteral("x;y.jpg")).isEmpty());
    // Another extension is passed over silently: it gets neither a row nor a log line.
    QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    // Taken before the table is written, so a made-up current date would show as "NOW" in the
    // rows.
    const QDateTime before = QDateTime::currentDateTime();
    QStringList log;
    const QStringList lines = create(false, false, &log);
    // The table cannot hold a name with its separator in it.
    QCOMPARE(log,
             QStringList{
                 "Foto omitida del archivo de ejemplo, su nombre contiene ';' o un salto de línea: x;y.jpg"});
    QCOMPARE(lines.value(0), kHeader);
    QStringList rows;
    for (const QString &row : lines.mid(1))
        rows << withNowMarked(row, before);
    // Own files only, sorted ignoring case, links to files included. Without
    // EXIF nothing is known but the names: no position or date is made up.
    QCOMPARE(rows, (QStringList{"a.jpeg;;;;;;;", "b.png;;;;;;;", "IMG_1.JPG;;;;;;;", "link.jpg;;;;;;;",
                                "scan.tiff;;;;;;;"}));
    verifyReadsBack({"a.jpeg", "b.png", "IMG_1.JPG", "link.jpg", "scan.tiff"});
}

void SampleTableTest::rowsFromExif()
{
    // 1239/10 is 123.9 degrees and appears as 123, so the direction is cut and not rounded, unlike
    // the coordinates. The altitude 81235/100 is 812.35 and appears as 812.4.
    QList<Tag> santiago = testphotos::gpsTags(-33.4489, -70.6693) + testphotos::cameraTags();
    santiago << Tag{"Exif.GPSInfo.GPSImgDirection", "1239/10", {}}
             << Tag{"Exif.GPSInfo.GPSAltitude", "81235/100", {}};
    QVERIFY(!photo(QStringLiteral("IMG_1.jpg"), santiago).isEmpty());

    // A date without a position: the EXIF form with colons becomes 2023-12-24T23:59:58, and the
    // row is still logged as lacking GPS.
    QVERIFY(!photo(QStringLiteral("IMG_2.jpg"), testphotos::cameraTags(QStringLiteral("2023:12:24 23:59:58")))
                 .isEmpty());
    // Altitude without a position: the optional cells stay empty.
    QVERIFY(!photo(QStringLiteral("IMG_3.jpg"), {{"Exif.GPSInfo.GPSAltitude", "100/1", {}}}).isEmpty());
    // Position without direction or altitude; a southern equator must not
    // print as "-0".
    QList<Tag> equator = {
        {"Exif.GPSInfo.GPSLatitudeRef", "S", {}},  {"Exif.GPSInfo.GPSLatitude", "0/1 0/1 0/1", {}},
        {"Exif.GPSInfo.GPSLongitudeRef", "E", {}}, {"Exif.GPSInfo.GPSLongitude", "3/1 0/1 0/1", {}},
        {"Exif.GPSInfo.GPSAltitude", "0/1", {}},   {"Exif.GPSInfo.GPSAltitudeRef", "1", "Byte"}};
    // 3 degrees east is the central meridian of UTM zone 31, which gives the easting of exactly
    // 500000. Latitude 0 gives northing 0 and the letter N despite the southern reference, and an
    // altitude of 0 below sea level must read 0.0.
    QVERIFY(!photo(QStringLiteral("IMG_4.jpg"), equator + testphotos::cameraTags()).isEmpty());
    // A position without altitude: the altitude cell stays empty, never 0.0.
    QVERIFY(!photo(QStringLiteral("IMG_6.jpg"),
                   testphotos::gpsTags(-33.4489, -70.6693) + testphotos::cameraTags())
                 .isEmpty());
    QFile fake(QDir(folder).filePath(QStringLiteral("IMG_5.jpg")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The extension fits but the content does not, so this file shows that the content is examined
    // when EXIF is asked for.
    fake.write("not a photo");
    fake.close();

    const QDateTime before = QDateTime::currentDateTime();
    QStringList log;
    const QStringList lines = create(false, true, &log);
    QCOMPARE(lines.value(0), kHeader);
    QStringList rows;
    for (const QString &row : lines.mid(1))
        rows << withNowMarked(row, before);
    // Eastings and northings rounded as the photos' names round them
    // (344846.7 is 344847); what a photo does not say stays empty: no
    // position without GPS, no orientation without a direction, no date
    // without a capture date; a file that is no image gets no row.
    QCOMPARE(rows, (QStringList{"IMG_1.jpg;19;H;344847;6297700;123;2024-05-01T10:30:00;812.4",
                                "IMG_2.jpg;;;;;;2023-12-24T23:59:58;", "IMG_3.jpg;;;;;;;",
                                "IMG_4.jpg;31;N;500000;0;;2024-05-01T10:30:00;0.0",
                                "IMG_6.jpg;19;H;344847;6297700;;2024-05-01T10:30:00;"}));
    // Messages follow the order of the files. IMG_3 also lacks a date, yet only its missing
    // position is reported; IMG_1, IMG_4 and IMG_6 add nothing.
    QCOMPARE(log,
             (QStringList{gpsMissing("IMG_2.jpg"), gpsMissing("IMG_3.jpg"),
                          "Archivo omitido del archivo de ejemplo, no es una imagen válida: IMG_5.jpg"}));
    verifyReadsBack({"IMG_2.jpg", "IMG_3.jpg"});
}

// With subfolders included, three rows are expected: the two a.jpg and b.PNG. The hidden folder,
// the hidden file and both links must leave no trace in the table or the log.
void SampleTableTest::subfoldersGiveBareNamesInWalkOrder()
{
    QVERIFY(!photo(QStringLiteral("a.jpg"), testphotos::gpsTags(-33.4489, -70.6693)).isEmpty());
    QVERIFY(!photo(QStringLiteral("sub/a.jpg"), testphotos::gpsTags(40.4168, -3.7038)).isEmpty());
    QVERIFY(!photo(QStringLiteral("sub/deeper/b.PNG")).isEmpty());
    QVERIFY(!photo(QStringLiteral(".hidden/c.jpg")).isEmpty());
    QVERIFY(!photo(QStringLiteral("sub/.d.jpg")).isEmpty());
    // A linked file is left out here, although the listing without subfolders includes it.
    QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("a.jpg")),
                        QDir(folder).filePath(QStringLiteral("link.jpg"))));
    QTemporaryDir outside;
    QVERIFY(QFile::copy(QDir(folder).filePath(QStringLiteral("a.jpg")),
                        outside.filePath(QStringLiteral("e.jpg"))));
    // The linked folder holds e.jpg, so following the link would show as a fourth row.
    QVERIFY(QFile::link(outside.path(), QDir(folder).filePath(QStringLiteral("linkedDir"))));

    QStringList log;
    const QStringList lines = create(true, true, &log);
    QCOMPARE(lines.value(0), kHeader);
    // Only the name is kept from each row: it comes without its folder, which is why a.jpg appears
    // twice.
    QStringList names;
    for (const QString &row : lines.mid(1))
        names << row.section(QLatin1Char(';'), 0, 0);
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.count(QStringLiteral("a.jpg")), 2);
    QVERIFY(names.contains(QStringLiteral("b.PNG")));
    QCOMPARE(log, QStringList{gpsMissing("b.PNG")});

    // Both rows carry their own photo's position; the reader keeps the later.
    const QString santiago = QStringLiteral("a.jpg;19;H;344847;6297700;");
    const QString madrid = QStringLiteral("a.jpg;30;T;440290;4474257;");
    QStringList aRows = lines.filter(QRegularExpression(QStringLiteral("^a\\.jpg;")));
    QCOMPARE(aRows.size(), 2);
    // The order in which the walk meets the two a.jpg is not assumed: the test finds it out, then
    // expects each position once.
    const bool santiagoFirst = aRows[0].startsWith(santiago);
    QVERIFY2(aRows[santiagoFirst ? 0 : 1].startsWith(santiago), qPrintable(aRows.join(' ')));
    QVERIFY2(aRows[santiagoFirst ? 1 : 0].startsWith(madrid), qPrintable(aRows.join(' ')));

    // b.PNG has no GPS: its row has no position, and the reader says so.
    const TxtDataMap data = loadTxtData(target, {});
    // Two rows share a name and count as one entry, and b.PNG is dropped for want of a position,
    // so one entry remains of three rows.
    QCOMPARE(data.size(), 1);
    // The later row wins: if Santiago (zone 19) came first, Madrid's zone 30 must be the one kept.
    QCOMPARE(data.value(QStringLiteral("a.jpg")).zone, santiagoFirst ? 30 : 19);
    // ... and says which of the two a.jpg rows it keeps.
    QStringList messages;
    loadTxtData(target, [&messages](const QString &line) { messages << line; });
    // One message for b.PNG and one for the repeated name.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.filter(QStringLiteral("b.PNG")).size(), 1);
    // A header and three rows make four lines, so one digit is enough for each line number. The
    // numbers are left open because the order of the rows is.
    QCOMPARE(
        messages
            .filter(QRegularExpression(QStringLiteral("^Nombre repetido en la tabla: a\\.jpg en las líneas "
                                                      "\\d y \\d; se usa la línea \\d$")))
            .size(),
        1);
}

void SampleTableTest::folderWithoutPhotosGivesHeaderOnly()
{
    QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    // No log is passed, so this also proves that an empty folder causes no warning.
    QCOMPARE(create(false, true), QStringList{kHeader});
    QCOMPARE(create(true, false), QStringList{kHeader});
    verifyReadsBack();
}

void SampleTableTest::replacesAnEarlierFile()
{
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 82 bytes against the 81 of the new table, which is just the header and its line feed.
    // Writing over the start without cutting the rest would leave one more line feed and so an
    // extra empty line.
    old.write("old;content;that;is;much;longer;than;the;new;table\nsecond old line\nthird old line\n");
    old.close();
    QCOMPARE(create(false, false), QStringList{kHeader});
}

void SampleTableTest::unwritableTargetWritesNothing_data()
{
    QTest::addColumn<QString>("relativeTarget");
    // Each target fails for a different reason, and the same message is expected for all three.
    // The last one needs a.jpg to exist as a file, which the test sees to.
    QTest::newRow("folder that does not exist") << "missing/sub/ejemplo.csv";
    QTest::newRow("target is a folder") << "photos";
    QTest::newRow("parent is a file") << "photos/a.jpg/ejemplo.csv";
}

void SampleTableTest::unwritableTargetWritesNothing()
{
    QFETCH(QString, relativeTarget);
    const QString original = photo(QStringLiteral("a.jpg"));
    QVERIFY(!original.isEmpty());
    const QString path = dir->filePath(relativeTarget);

    QStringList log;
    QVERIFY(!createSampleTable(path, folder, false, false, [&log](const QString &l) { log << l; }));
    QCOMPARE(log, QStringList{"Error al crear el archivo de ejemplo: no se pudo abrir el archivo."});
    // Asks for a file and not for mere existence, because in one row the target is the photo
    // folder, which does exist.
    QVERIFY(!QFileInfo(path).isFile());
    // The writer must not create the missing parent folders on its way to failing.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("missing"))));
    // Hidden entries are listed too, so a temporary file left beside the photo would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.jpg")});
}

QTEST_GUILESS_MAIN(SampleTableTest)
#include "SampleTableTest.moc"
