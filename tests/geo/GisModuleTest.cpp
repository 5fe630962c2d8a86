/*
 * Checks how the GIS module is located and loaded, and that it then opens a terrain model. The
 * failure cases call loadGisLibrary with a folder of their own, while the last test goes through
 * gisLibrary and the real search folders. It therefore needs a usable module in one of those
 * folders.
 */
#include "TestFiles.h"
#include "TestTerrain.h"

#include "geo/GisLibrary.h"
#include "geo/GisModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class GisModuleTest : public QObject
{
    Q_OBJECT

private slots:
    void unusableFolderIsNamedInTheError_data();
    void unusableFolderIsNamedInTheError();
    void lookedForBesideTheProgramNeverInTheCurrentFolder();
    void loadedOnceAndReadsATerrainModel();
};

void GisModuleTest::unusableFolderIsNamedInTheError_data()
{
    QTest::addColumn<QByteArray>("moduleBytes"); // empty: no module file at all
    QTest::addColumn<QString>("expected");
    // With no bytes the test writes no file, so the module is not found; the next row writes a
    // file that is found but cannot be loaded.
    QTest::newRow("empty folder") << QByteArray() << "no se encuentra el módulo GIS de Cartofolio";
    QTest::newRow("not a library") << QByteArray("no es una biblioteca")
                                   << "no se puede cargar el módulo GIS";
}

void GisModuleTest::unusableFolderIsNamedInTheError()
{
    QFETCH(QByteArray, moduleBytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The file gets the exact name the loader looks for; under another name this row would end as
    // "not found".
    if (!moduleBytes.isEmpty())
        QVERIFY(testfiles::writeBytes(dir.filePath(gisModuleFileName()), moduleBytes));
    QString error;
    QCOMPARE(loadGisLibrary({dir.path()}, &error), nullptr);
    QVERIFY2(error.startsWith(expected), qPrintable(error));
    QVERIFY2(error.contains(dir.path()), qPrintable(error));
}

void GisModuleTest::lookedForBesideTheProgramNeverInTheCurrentFolder()
{
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QStringList directories = gisModuleDirectories();
    // The old folder is restored before the list is checked, so a failed check can't leave the
    // process in a folder about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(directories.value(0), QCoreApplication::applicationDirPath());
    for (const QString &directory : directories) {
        // A relative entry would be resolved against the current folder at load time, which is
        // what this test rules out.
        QVERIFY2(QDir::isAbsolutePath(directory), qPrintable(directory));
        QVERIFY2(!directory.startsWith(elsewhere.path()), qPrintable(directory));
    }
}

void GisModuleTest::loadedOnceAndReadsATerrainModel()
{
    QString error;
    GisLibrary *gis = gisLibrary(&error);
    QVERIFY2(gis, qPrintable(error));
    // Pointers are compared: a second request, and a direct load from the same folders, must give
    // the same object and not another instance.
    QCOMPARE(gisLibrary(&error), gis);
    QCOMPARE(loadGisLibrary(gisModuleDirectories(), &error), gis);

    QTemporaryDir dir;
    const testterrain::Grid grid = testterrain::santiagoPlane();
    const QString path = dir.filePath(QStringLiteral("modelo.tif"));
    QVERIFY2(testterrain::writeGeoTiff(path, grid, &error), qPrintable(error));
    const std::unique_ptr<TerrainRaster> raster = gis->openTerrainRaster(path, &error);
    QVERIFY2(raster, qPrintable(error));
    // The cell centre comes as x, y, but elevationAt takes y first; swapping them would ask for
    // another place.
    const auto [x, y] = testterrain::cellCentre(grid, 10, 10);
    QCOMPARE(raster->elevationAt(y, x).status, TerrainStatus::Value);
    // A missing model gives a null pointer and an error text, and the module stays loaded.
    QCOMPARE(gis->openTerrainRaster(dir.filePath(QStringLiteral("no-existe.tif")), &error), nullptr);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(GisModuleTest)
#include "GisModuleTest.moc"
