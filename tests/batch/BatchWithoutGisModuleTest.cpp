// cartofolio-batch where its GIS module is missing (a copy of the program in
// a folder of its own): what needs GDAL says so, the rest works.
#include "TestPhotos.h"
#include "TestTerrain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Copies the batch executable and its font into a temporary folder, then runs that copy as a
// separate process for each data row. The copy is made once in initTestCase and shared by the
// rows, while each run gets a fresh photo folder with one photo and one terrain model. A run is
// judged by how it exits and by what it writes to its error output.
class BatchWithoutGisModuleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyWhatNeedsGdalFails_data();
    void onlyWhatNeedsGdalFails();

private:
    // Held as a member so that the copied program outlives initTestCase; the folder is deleted
    // with the test object.
    QTemporaryDir programDir;
    QString program;
};

void BatchWithoutGisModuleTest::initTestCase()
{
    const QFileInfo built(QStringLiteral(CARTOFOLIO_BATCH));
    program = programDir.filePath(built.fileName());
    // Nothing but the executable and the font is copied, so whatever else lies in the build folder
    // stays behind.
    QVERIFY(QFile::copy(built.filePath(), program));
    // The default font sits beside the program.
    QVERIFY(QFile::copy(built.dir().filePath(QStringLiteral("notosans.ttf")),
                        programDir.filePath(QStringLiteral("notosans.ttf"))));
}

void BatchWithoutGisModuleTest::onlyWhatNeedsGdalFails_data()
{
    // @ stands for the photo folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message"); // in the error output
    const QString missing = QStringLiteral("no se encuentra el módulo GIS de Cartofolio");
    QTest::newRow("terrain model") << QStringList{"--modelo-elevacion", "@/modelo.tif"} << false
                                   << "--modelo-elevacion: no se puede abrir el modelo de elevación";
    QTest::newRow("GeoPackage export")
        << QStringList{"--solo-exportar", "--exportar", "@/registro.gpkg"} << false << missing;
    QTest::newRow("table export") << QStringList{"--solo-exportar", "--exportar", "@/registro.csv"} << true
                                  << "Registro de fotos";
    QTest::newRow("stamping") << QStringList{"--no-renombrar", "--sin-respaldo"} << true << QString();
}

void BatchWithoutGisModuleTest::onlyWhatNeedsGdalFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    QString error;
    // The model really exists, so the terrain row cannot fail merely for want of a file.
    QVERIFY2(testterrain::writeGeoTiff(dir.filePath(QStringLiteral("modelo.tif")),
                                       testterrain::santiagoPlane(), &error),
             qPrintable(error));
    // Edits the fetched list in place: with a folder /tmp/x, "@/registro.csv" becomes
    // "/tmp/x/registro.csv".
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), dir.path());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program start on machines without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, QStringList{"--carpeta", dir.path()} + arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash counts as not succeeding.
    QVERIFY2((process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) == succeeds,
             qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // The terrain row's own message names just the option that failed; this also requires the
    // cause to be reported.
    if (!succeeds)
        QVERIFY2(err.contains(QStringLiteral("no se encuentra el módulo GIS de Cartofolio")),
                 qPrintable(err));
}

QTEST_GUILESS_MAIN(BatchWithoutGisModuleTest)
#include "BatchWithoutGisModuleTest.moc"
