/*
 * Runs batches with a local elevation model and checks when its height ends up as a photo's
 * GPSAltitude. One GeoTIFF is written before the tests and shared by them, while each test has its
 * own photo folder beside it. Positions and expected heights come from the grid the file was made
 * from, so what the batch reads from the file is compared with the values in memory. The log is
 * checked along with the EXIF, as it tells which photo took its height from the model and why
 * another got none.
 */
#include "PipelineFixture.h"
#include "TestPhotos.h"
#include "TestTerrain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pipelinefixture;
using testphotos::Tag;

namespace {

// 0.001° cells over part of Santiago, heights on a plane, one no-data cell.
testterrain::Grid santiagoGrid()
{
    testterrain::Grid grid = testterrain::santiagoPlane();
    // C.jpg in the table test is placed on this cell; the other positions used inside the grid
    // stay well away from it.
    grid.noDataCell = std::make_pair(20, 20);
    return grid;
}

// Only the start of the line: the height and its unit follow, so it is matched with startsWith.
const QString modelLine = QStringLiteral("Altitud desde el modelo local: ");

// This and noDataLine are compared with whole log lines, so they have to match the batch's wording
// to the letter.
QString outsideLine(const QString &name)
{
    return QStringLiteral("Sin dato de elevación del modelo local para ") + name +
           QStringLiteral(" (fuera del área del modelo)");
}

QString noDataLine(const QString &name)
{
    return QStringLiteral("Sin dato de elevación del modelo local para ") + name +
           QStringLiteral(" (celda sin dato en el modelo)");
}

// GPSAltitude in metres as written; NaN when the photo has none.
double writtenAltitude(const QString &path)
{
    const QList<QPair<qint64, qint64>> parts =
        testphotos::readRationals(path, QStringLiteral("Exif.GPSInfo.GPSAltitude"));
    // A missing tag and a zero denominator both give NaN, while 0/1 gives a real 0.0. NaN equals
    // nothing, not even itself, so callers have to ask std::isnan.
    if (parts.size() != 1 || parts[0].second == 0)
        return NAN;
    return double(parts[0].first) / double(parts[0].second);
}

} // namespace

class TerrainAltitudeBatchTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Empty until initTestCase fills it; Qt Test runs that before the tests and skips them if it
    // fails.
    QString modelPath;
    // Both the source of the GeoTIFF and of the expected heights, so it must not change once the
    // file is written.
    testterrain::Grid grid = santiagoGrid();

    // A folder for each test, so a batch meets only its own photos. The model and the tables lie
    // one level up, outside the folder being processed.
    QString photosFolder(const QString &name)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        modelPath = dir.filePath(QStringLiteral("valle.tif"));
        QString error;
        QVERIFY2(testterrain::writeGeoTiff(modelPath, grid, &error), qPrintable(error));
    }

    void tableRowsWithoutAltitude()
    {
        const QString folder = photosFolder(QStringLiteral("tabla"));
        // cellCentre gives longitude first, while tableRow and gpsTags take latitude first. The
        // fractions put A between cell centres, where interpolating on a plane still gives the
        // plane's own height.
        const auto [lonA, latA] = testterrain::cellCentre(grid, 5.25, 7.5);
        const auto [lonB, latB] = testterrain::cellCentre(grid, 9.0, 3.0);
        const auto [lonC, latC] = testterrain::cellCentre(grid, 20.0, 20.0);
        for (const char *name : {"A.jpg", "B.jpg", "C.jpg", "D.jpg"})
            QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QLatin1String(name))));
        const QString table = dir.filePath(QStringLiteral("tabla.csv"));
        // One row for each outcome: A takes the model's height, B brings its own, C falls on the
        // no-data cell, and D, at 40.4, -3.7, is in Spain, far outside the grid.
        QVERIFY(writeTable(table,
                           {tableRow(QStringLiteral("A.jpg"), latA, lonA),
                            tableRow(QStringLiteral("B.jpg"), latB, lonB, {}, {}, QStringLiteral("812.25")),
                            tableRow(QStringLiteral("C.jpg"), latC, lonC),
                            tableRow(QStringLiteral("D.jpg"), 40.4, -3.7)}));

        ProcessingOptions options = tableOptions(table);
        // The checks read the altitude back from the EXIF, so the table's data has to be written
        // into the photos.
        options.embedTxtInExif = true;
        options.altitudeFromTerrainModel = true;
        options.terrainModelPath = modelPath;
        const QStringList lines = runBatch(folder, options);
        QVERIFY(lines.contains(QStringLiteral("Altitud desde el modelo local cuando la foto no la tiene: ") +
                               modelPath));

        // The row's table position goes through UTM and back, so the point is
        // not exactly the one the row was made from.
        const double expectedA = grid.value(lonA, latA);
        const QStringList blockA = blockOf(lines, QStringLiteral("A.jpg"));
        const auto modelled = std::find_if(blockA.cbegin(), blockA.cend(),
                                           [](const QString &line) { return line.startsWith(modelLine); });
        QVERIFY2(modelled != blockA.cend(), qPrintable(blockA.join(QLatin1Char('\n'))));
        QVERIFY(std::abs(modelled->mid(modelLine.size()).chopped(2).toDouble() - expectedA) < 0.05);
        QVERIFY(std::abs(writtenAltitude(QDir(folder).filePath(QStringLiteral("A.jpg"))) - expectedA) < 0.05);

        // The row's own altitude wins over the model.
        const QStringList blockB = blockOf(lines, QStringLiteral("B.jpg"));
        QVERIFY(std::none_of(blockB.cbegin(), blockB.cend(),
                             [](const QString &l) { return l.startsWith(modelLine); }));
        QCOMPARE(writtenAltitude(QDir(folder).filePath(QStringLiteral("B.jpg"))), 812.25);

        // No value where the model has none: reported, and no altitude written.
        QVERIFY(blockOf(lines, QStringLiteral("C.jpg")).contains(noDataLine(QStringLiteral("C.jpg"))));
        QVERIFY(std::isnan(writtenAltitude(QDir(folder).filePath(QStringLiteral("C.jpg")))));
        QVERIFY(blockOf(lines, QStringLiteral("D.jpg")).contains(outsideLine(QStringLiteral("D.jpg"))));
        QVERIFY(std::isnan(writtenAltitude(QDir(folder).filePath(QStringLiteral("D.jpg")))));
    }

    void exifPhotosWithoutAltitude()
    {
        const QString folder = photosFolder(QStringLiteral("exif"));
        const auto [lon, lat] = testterrain::cellCentre(grid, 12.0, 4.0);
        // sin.jpg and con.jpg share one position and the same camera tags, so they differ only in
        // the altitude tag; fija.jpg gets no tags at all.
        QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QStringLiteral("sin.jpg"))));
        QVERIFY(testphotos::writeTags(QDir(folder).filePath(QStringLiteral("sin.jpg")),
                                      testphotos::gpsTags(lat, lon) + testphotos::cameraTags()));
        QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QStringLiteral("con.jpg"))));
        QVERIFY(testphotos::writeTags(QDir(folder).filePath(QStringLiteral("con.jpg")),
                                      testphotos::gpsTags(lat, lon) + testphotos::cameraTags() +
                                          QList<Tag>{{"Exif.GPSInfo.GPSAltitude", "0/1", {}}}));
        QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QStringLiteral("fija.jpg"))));
        // Read before the run, because the batch writes into this same file.
        const QList<QPair<qint64, qint64>> latitudeBefore = testphotos::readRationals(
            QDir(folder).filePath(QStringLiteral("sin.jpg")), QStringLiteral("Exif.GPSInfo.GPSLatitude"));
        // Degrees, minutes and seconds. Without this check two failed reads would give two empty
        // lists, and the comparison after the run would pass.
        QCOMPARE(latitudeBefore.size(), 3);

        ProcessingOptions options = exifOptions();
        options.altitudeFromTerrainModel = true;
        options.terrainModelPath = modelPath;
        const QStringList lines = runBatch(folder, options);

        const QStringList without = blockOf(lines, QStringLiteral("sin.jpg"));
        // The photo's GPS block holds whole hundredths of a second of arc.
        const auto found = std::find_if(without.cbegin(), without.cend(),
                                        [](const QString &line) { return line.startsWith(modelLine); });
        QVERIFY2(found != without.cend(), qPrintable(without.join(QLatin1Char('\n'))));
        // A hundredth of a second of arc is some 0.3 m on the ground, so the height can stray
        // slightly from that of the exact position.
        QVERIFY(std::abs(found->mid(modelLine.size()).chopped(2).toDouble() - grid.value(lon, lat)) < 0.05);
        // Written into the photo's GPS block, which otherwise stays as it was.
        const QString withoutPath = QDir(folder).filePath(QStringLiteral("sin.jpg"));
        QVERIFY(std::abs(writtenAltitude(withoutPath) - grid.value(lon, lat)) < 0.05);
        // Exif defines this reference as a byte, unlike those of latitude and longitude, which are
        // text, so the type is checked as well.
        QCOMPARE(testphotos::tagType(withoutPath, QStringLiteral("Exif.GPSInfo.GPSAltitudeRef")),
                 QStringLiteral("Byte"));
        QCOMPARE(testphotos::readRationals(withoutPath, QStringLiteral("Exif.GPSInfo.GPSLatitude")),
                 latitudeBefore);
        // An altitude of 0 m written by the camera is the photo's own.
        const QStringList own = blockOf(lines, QStringLiteral("con.jpg"));
        // none_of is true for an empty range, so a photo missing from the log would otherwise pass
        // the next check.
        QVERIFY(!own.isEmpty());
        QVERIFY(
            std::none_of(own.cbegin(), own.cend(), [](const QString &l) { return l.startsWith(modelLine); }));
        QCOMPARE(writtenAltitude(QDir(folder).filePath(QStringLiteral("con.jpg"))), 0.0);
        // A photo without a GPS block gets no altitude from anywhere.
        const QStringList fixed = blockOf(lines, QStringLiteral("fija.jpg"));
        QVERIFY(!fixed.isEmpty());
        // Neither a height nor a report of a missing one: "modelo local para" is the wording
        // outsideLine and noDataLine have in common.
        QVERIFY(std::none_of(fixed.cbegin(), fixed.cend(), [](const QString &l) {
            return l.startsWith(modelLine) || l.contains(QStringLiteral("modelo local para"));
        }));
    }

    void optionOffLeavesAltitudesAlone()
    {
        const QString folder = photosFolder(QStringLiteral("sin-opcion"));
        // A position inside the grid and a readable model, so the option being off is all that
        // keeps a height from being written.
        const auto [lon, lat] = testterrain::cellCentre(grid, 5.0, 5.0);
        QVERIFY(testphotos::writePhoto(QDir(folder).filePath(QStringLiteral("A.jpg"))));
        const QString table = dir.filePath(QStringLiteral("sin-opcion.csv"));
        QVERIFY(writeTable(table, {tableRow(QStringLiteral("A.jpg"), lat, lon)}));
        ProcessingOptions options = tableOptions(table);
        options.embedTxtInExif = true;
        options.terrainModelPath = modelPath; // chosen, but not asked for
        const QStringList lines = runBatch(folder, options);
        // The words are common to the log lines about the model looked for in this class, so one
        // search over the joined log covers them.
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("modelo local")));
        QVERIFY(std::isnan(writtenAltitude(QDir(folder).filePath(QStringLiteral("A.jpg")))));
    }

    void unusableModelStopsTheBatch()
    {
        const QString folder = photosFolder(QStringLiteral("sin-modelo"));
        const QString photo = QDir(folder).filePath(QStringLiteral("A.jpg"));
        QVERIFY(testphotos::writePhoto(photo));
        // Kept to show that the photo is the same byte for byte after the failed run.
        const QByteArray before = fileBytes(photo);
        ProcessingOptions options = exifOptions();
        options.altitudeFromTerrainModel = true;
        options.terrainModelPath = dir.filePath(QStringLiteral("no-existe.tif"));
        const QStringList lines = runBatch(folder, options);
        // The error has to be the first line, so the model is tried before any photo is reported
        // on. The isEmpty test comes first because first() must not be called on an empty list.
        QVERIFY2(!lines.isEmpty() && lines.first().startsWith(QStringLiteral(
                                         "Error: No se pudo abrir el modelo de elevación local")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("No se procesó ninguna foto: 1 quedaron sin tocar.")));
        QCOMPARE(fileBytes(photo), before);
        // Nothing else may have appeared beside the photo, such as a renamed copy or a
        // half-written file.
        QCOMPARE(filesBelow(folder), QStringList{QStringLiteral("A.jpg")});
    }
};

QTEST_GUILESS_MAIN(TerrainAltitudeBatchTest)
#include "TerrainAltitudeBatchTest.moc"
