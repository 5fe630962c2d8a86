/*
 * Writes small synthetic GeoTIFFs whose heights follow a known plane, opens them through
 * TerrainModel and compares the sampled heights with the plane's own formula. A test describes a
 * Grid, openGrid puts it on disk and loads it, and cellCentre turns a fractional column and row
 * into the coordinates to query. Holes, points off the grid, inputs that open has to refuse and
 * one model queried from several threads are covered with the same grids.
 */
#include "TestTerrain.h"

#include "geo/TerrainModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <cmath>

using testterrain::Grid;
using testterrain::santiagoPlane;

// Needed for a test table to have a TerrainStatus column that QFETCH can read back. The macro must
// stand outside any namespace and before the first addColumn of that type.
Q_DECLARE_METATYPE(TerrainStatus)

namespace {

// Geographic grid near Santiago: 0.001° cells, a plane in longitude and latitude.
Grid geographicGrid(int tileSide = 0)
{
    Grid grid = santiagoPlane();
    grid.tileSide = tileSide;
    return grid;
}

// UTM 19 S grid: 30 m cells, a plane in easting and northing.
Grid utmGrid()
{
    Grid grid;
    grid.epsg = 32719;
    grid.width = 40;
    grid.height = 30;
    grid.left = 344000.0;
    grid.top = 6298000.0;
    grid.cellSize = 30.0;
    // The centre of column c, row r lies 15 + 30c m east of the left edge and 15 + 30r m south of
    // the top, so its height is 705.625 + 7.5c + 3.75r: column 3, row 20 gives 803.125.
    grid.value = [](double e, double n) { return 700.0 + 0.25 * (e - 344000.0) - 0.125 * (n - 6298000.0); };
    grid.noDataCell = std::make_pair(10, 10);
    return grid;
}

} // namespace

class TerrainModelTest : public QObject
{
    Q_OBJECT

private:
    // Holds the files of all tests and is deleted with the test object. Rows of one table may
    // write the same name again, because each row's model is a local that is gone before the next
    // row starts.
    QTemporaryDir dir;

    // Does not return null: callers use the model unchecked, so a failed write or open ends the
    // whole run through qFatal instead of failing a single test.
    std::unique_ptr<TerrainModel> openGrid(const Grid &grid, const QString &name)
    {
        const QString path = dir.filePath(name);
        QString error;
        if (!testterrain::writeGeoTiff(path, grid, &error))
            qFatal("%s", qPrintable(error));
        std::unique_ptr<TerrainModel> model = TerrainModel::open(path, &error);
        if (!model)
            qFatal("%s", qPrintable(error));
        return model;
    }

private slots:
    void interpolatesAPlane_data()
    {
        QTest::addColumn<int>("tileSide");
        QTest::addColumn<double>("column"); // fractional cell position of the point
        QTest::addColumn<double>("row");
        for (const int tile : {0, 16}) {
            const QByteArray layout = tile ? "tiles of 16, " : "strips, ";
            QTest::newRow(layout + "cell centre") << tile << 5.0 << 7.0;
            QTest::newRow(layout + "between four centres") << tile << 5.25 << 7.8;
            // Halfway between cells 15 and 16 in both directions: with tiles of 16, the four cells
            // around the point lie in four different tiles.
            QTest::newRow(layout + "across a block edge") << tile << 15.5 << 15.5;
            // Column 39 and row 29 are the last of the grid, so there is no further cell to
            // interpolate towards.
            QTest::newRow(layout + "last centres") << tile << 39.0 << 29.0;
            QTest::newRow(layout + "first centres") << tile << 0.0 << 0.0;
        }
    }

    void interpolatesAPlane()
    {
        QFETCH(int, tileSide);
        QFETCH(double, column);
        QFETCH(double, row);
        const Grid grid = geographicGrid(tileSide);
        const auto model = openGrid(grid, QStringLiteral("plane-%1.tif").arg(tileSide));
        // cellCentre returns x before y, while elevationAt takes the latitude first, hence the
        // swapped order in the call.
        const auto [lon, lat] = testterrain::cellCentre(grid, column, row);
        const TerrainSample sample = model->elevationAt(lat, lon);
        QCOMPARE(sample.status, TerrainStatus::Value);
        // Weighting the four surrounding centres by distance reproduces a plane, so the formula at
        // the queried point itself is the expected height, and the tolerance only has to absorb
        // rounding.
        QVERIFY2(std::abs(sample.elevation - grid.value(lon, lat)) < 1e-6,
                 qPrintable(QString::number(sample.elevation - grid.value(lon, lat), 'g', 17)));
    }

    void edgeCellsStandForMissingNeighbours()
    {
        // A quarter cell inside the west edge: only the edge column is left.
        const Grid grid = geographicGrid();
        const auto model = openGrid(grid, QStringLiteral("edge.tif"));
        const auto [lon, lat] = testterrain::cellCentre(grid, -0.25, 3.5);
        // The expected height is that of column 0 at the same latitude. Carrying the plane on to
        // column -0.25 would give a different value, so this tells clamping from extrapolation.
        const auto [edgeLon, edgeLat] = testterrain::cellCentre(grid, 0.0, 3.5);
        const TerrainSample sample = model->elevationAt(lat, lon);
        QCOMPARE(sample.status, TerrainStatus::Value);
        QVERIFY(std::abs(sample.elevation - grid.value(edgeLon, edgeLat)) < 1e-6);
    }

    void projectedModel_data()
    {
        QTest::addColumn<double>("column");
        QTest::addColumn<double>("row");
        QTest::addColumn<TerrainStatus>("status");
        QTest::newRow("between centres") << 3.4 << 20.6 << TerrainStatus::Value;
        QTest::newRow("far from the hole") << 25.0 << 5.5 << TerrainStatus::Value;
        QTest::newRow("on the no-data centre") << 10.0 << 10.0 << TerrainStatus::NoData;
        // Between columns 10 and 11 and rows 9 and 10 the hole has a weight of 0.5 * 0.7 = 0.35.
        // One missing cell with any such share makes the whole sample NoData, rather than being
        // averaged out of the other three.
        QTest::newRow("next to the no-data cell") << 10.5 << 9.7 << TerrainStatus::NoData;
        // The hole's weight is zero there.
        QTest::newRow("on a neighbour's centre") << 11.0 << 10.0 << TerrainStatus::Value;
        // Whole numbers are cell centres, so the area runs from -0.5 to 39.5 in columns and from
        // -0.5 to 29.5 in rows. Column 40.5 is a full cell beyond the edge, row -0.6 only a tenth
        // of one.
        QTest::newRow("east of the area") << 40.5 << 10.0 << TerrainStatus::Outside;
        QTest::newRow("north of the area") << 5.0 << -0.6 << TerrainStatus::Outside;
    }

    void projectedModel()
    {
        QFETCH(double, column);
        QFETCH(double, row);
        QFETCH(TerrainStatus, status);
        const Grid grid = utmGrid();
        const auto model = openGrid(grid, QStringLiteral("utm.tif"));
        const auto [easting, northing] = testterrain::cellCentre(grid, column, row);
        // The model is queried in latitude and longitude whatever its own system, so the point is
        // converted here and has to be projected back inside elevationAt. Unlike cellCentre,
        // toWgs84 returns the latitude first.
        const auto [lat, lon] = testterrain::toWgs84(grid.epsg, easting, northing);
        const TerrainSample sample = model->elevationAt(lat, lon);
        QCOMPARE(sample.status, status);
        if (status == TerrainStatus::Value)
            QVERIFY2(std::abs(sample.elevation - grid.value(easting, northing)) < 1e-6,
                     qPrintable(QString::number(sample.elevation - grid.value(easting, northing), 'g', 17)));
    }

    void farAwayPoints()
    {
        const auto model = openGrid(utmGrid(), QStringLiteral("utm-far.tif"));
        QCOMPARE(model->elevationAt(40.4, -3.7).status, TerrainStatus::Outside); // Madrid
        // Close to the pole and far from UTM zone 19, where projected coordinates are of no use:
        // this too must end as Outside.
        QCOMPARE(model->elevationAt(89.9, 179.0).status, TerrainStatus::Outside);
        // NaN compares false with everything, so a test for "beyond the edge" alone would not
        // catch it.
        QCOMPARE(model->elevationAt(std::nan(""), -70.0).status, TerrainStatus::Outside);
        const auto geographic = openGrid(geographicGrid(), QStringLiteral("geo-far.tif"));
        QCOMPARE(geographic->elevationAt(-33.5, -70.0).status, TerrainStatus::Outside);
    }

    void refusesWhatItCannotUse_data()
    {
        // 0 missing, 1 text file, 2 no geotransform, 3 no coordinate system,
        // 4 a geographic system labelled with a geocentric EPSG code, 5 a
        // folder, 6 a model in GDAL's memory file system, 7 a file describing
        // a web map service, 8 more bands than a terrain model has, 9 one
        // strip decoding to 640 MB
        QTest::addColumn<int>("kind");
        QTest::newRow("missing file") << 0;
        QTest::newRow("not a raster") << 1;
        QTest::newRow("not georeferenced") << 2;
        QTest::newRow("no coordinate system") << 3;
        QTest::newRow("coordinate system contradicting its code") << 4;
        QTest::newRow("folder") << 5;
        QTest::newRow("GDAL virtual path") << 6;
        QTest::newRow("web map service description") << 7;
        QTest::newRow("thousand interleaved bands") << 8;
        QTest::newRow("huge strip") << 9;
    }

    // Each kind prepares its own path, and all of them end in the same checks below. Kind 0
    // matches no branch, so its file is never written.
    void refusesWhatItCannotUse()
    {
        QFETCH(int, kind);
        QString path = dir.filePath(QStringLiteral("refused-%1.tif").arg(kind));
        if (kind == 1 || kind == 7) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Georeferenced in web Mercator, its tiles asked of a port
            // nothing listens on.
            file.write(
                kind == 1 ? "nombre;zona\n"
                          : "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://127.0.0.1:9/${z}/${x}/${y}.png"
                            "</ServerUrl></Service><DataWindow><UpperLeftX>-20037508.34</UpperLeftX>"
                            "<UpperLeftY>20037508.34</UpperLeftY><LowerRightX>20037508.34</LowerRightX>"
                            "<LowerRightY>-20037508.34</LowerRightY><TileLevel>2</TileLevel>"
                            "<TileCountX>1</TileCountX><TileCountY>1</TileCountY></DataWindow>"
                            "<Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>"
                            "<BlockSizeY>256</BlockSizeY><BandsCount>1</BandsCount></GDAL_WMS>");
        }
        if (kind == 5)
            path = dir.path();
        if (kind == 6) {
            // GDAL can open this path although no such file exists on disk, so a successful write
            // here shows that the refusal comes from open and not from a missing model.
            path = QStringLiteral("/vsimem/modelo.tif");
            QVERIFY(testterrain::writeGeoTiff(path, geographicGrid()));
        }
        if (kind == 8 || kind == 9) {
            Grid grid = geographicGrid();
            if (kind == 8) {
                grid.bands = 1000;
                grid.pixelInterleaved = true;
            } else {
                // One strip of 20000 by 4000 cells holds 80 million values, which at 8 bytes each
                // makes the 640 MB.
                grid.width = 20000;
                grid.height = 4000;
                grid.stripRows = grid.height;
                grid.sparse = true;
            }
            QVERIFY(testterrain::writeGeoTiff(path, grid));
        }
        if (kind >= 2 && kind <= 4) {
            Grid grid = geographicGrid();
            // Kinds 2 and 3 each lack one of the two; kind 4 keeps both and is altered afterwards.
            grid.georeferenced = kind != 2;
            grid.withCoordinateSystem = kind != 3;
            QVERIFY(testterrain::writeGeoTiff(path, grid));
        }
        if (kind == 4) {
            // GeographicTypeGeoKey (2048) = 4326 becomes 4342, the geocentric
            // EST97: the file still says "geographic".
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // A GeoTIFF key entry is four 16-bit numbers, here little-endian: key, location, count
            // and value. The length is given because the bytes contain zeros, which would
            // otherwise end the string at once.
            const QByteArray key("\x00\x08\x00\x00\x01\x00\xe6\x10", 8);
            const qsizetype at = bytes.indexOf(key);
            QVERIFY(at >= 0);
            // Byte 6 is the low byte of the value: 0x10e6 (4326) becomes 0x10f6 (4342), and the
            // file keeps its length.
            bytes[at + 6] = '\xf6';
            // readAll left the position at the end, where writing would append a second copy.
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QString error;
        // A refusal has two parts: a null model and a message to show.
        QVERIFY(!TerrainModel::open(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!TerrainModel::open(QString(), &error));
    }

    // Interleaved with a few other bands (a mask, a quality grid), the
    // heights are still read from the first.
    void readsTheFirstOfAFewInterleavedBands()
    {
        // The same layout as the thousand bands refused above, so a limit on bands must still let
        // a handful through.
        Grid grid = geographicGrid();
        grid.bands = 3;
        grid.pixelInterleaved = true;
        const auto model = openGrid(grid, QStringLiteral("interleaved.tif"));
        const auto [x, y] = testterrain::cellCentre(grid, 5.25, 7.8);
        const TerrainSample sample = model->elevationAt(y, x);
        QCOMPARE(sample.status, TerrainStatus::Value);
        QVERIFY(std::abs(sample.elevation - grid.value(x, y)) < 1e-6);
    }

    // Eight tasks query one model at the same time, without any locking on the caller's side.
    // Small tiles make neighbouring samples fall in different blocks, so the tasks keep asking for
    // different parts of the file.
    void sharedBetweenThreads()
    {
        const Grid grid = geographicGrid(16);
        const auto model = openGrid(grid, QStringLiteral("threads.tif"));
        QList<int> starts;
        for (int i = 0; i < 8; ++i)
            starts << i;
        // Each task returns its largest error, and the checks run afterwards in the test's own
        // thread. The call blocks until all tasks are done, so capturing the locals by reference
        // is valid.
        const QList<double> worst = QtConcurrent::blockingMapped(starts, [&](int start) {
            double error = 0.0;
            for (int k = 0; k < 2000; ++k) {
                // The remainders keep every point between the first and last centres, where the
                // plane holds: start 7, k 100 gives 62.9, so column 23.9, and 32.1, so row 3.1.
                const double column = std::fmod(start * 3.7 + k * 0.37, 39.0);
                const double row = std::fmod(start * 1.3 + k * 0.23, 29.0);
                const auto [lon, lat] = testterrain::cellCentre(grid, column, row);
                const TerrainSample sample = model->elevationAt(lat, lon);
                // A sample without a value counts as a huge error, so it cannot pass unnoticed.
                error = std::max(error, sample.status == TerrainStatus::Value
                                            ? std::abs(sample.elevation - grid.value(lon, lat))
                                            : 1e9);
            }
            return error;
        });
        for (const double error : worst)
            QVERIFY(error < 1e-6);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TerrainModelTest)
#include "TerrainModelTest.moc"
