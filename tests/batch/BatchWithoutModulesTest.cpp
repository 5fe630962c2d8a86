// cartofolio-batch where its modules are missing (a copy of the program in a
// folder of its own): what needs GDAL or libheif says so, the rest works.
#include "TestFiles.h"
#include "TestHeif.h"
#include "TestPhotos.h"
#include "TestTerrain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The tests share one copied program: initTestCase fills the folder once, then
// onlyWhatNeedsAModuleFails starts that copy anew for each data row, with fresh photo and fixture
// folders. Rows therefore can't affect one another through files they write there.
class BatchWithoutModulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyWhatNeedsAModuleFails_data();
    void onlyWhatNeedsAModuleFails();

private:
    // A member, because QTemporaryDir deletes its folder when destroyed: a local in initTestCase
    // would take the program away before the first row ran.
    QTemporaryDir programDir;
    QString program;
};

void BatchWithoutModulesTest::initTestCase()
{
    // The path is fixed at compile time. The copy keeps the built file's own name, so any suffix
    // the platform needs to run it is kept too.
    const QFileInfo built(QStringLiteral(CARTOFOLIO_BATCH));
    program = programDir.filePath(built.fileName());
    QVERIFY(QFile::copy(built.filePath(), program));
    // The default font sits beside the program.
    QVERIFY(QFile::copy(built.dir().filePath(QStringLiteral("notosans.ttf")),
                        programDir.filePath(QStringLiteral("notosans.ttf"))));
}

void BatchWithoutModulesTest::onlyWhatNeedsAModuleFails_data()
{
    // @ stands for the photo folder, which holds a.jpg (and b.heic with heic).
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("heic");
    // True means a normal exit with code 0; a crash counts as not succeeding.
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message");       // in the error output
    QTest::addColumn<QString>("missingModule"); // named as missing (or in the log); empty: none
    QTest::newRow("terrain model") << QStringList{"--modelo-elevacion", "@/modelo.tif"} << false << false
                                   << "--modelo-elevacion: no se puede abrir el modelo de elevación"
                                   << "GIS";
    // The same switch fails here and succeeds in the next row, where the target ends in .csv
    // instead of .gpkg.
    QTest::newRow("GeoPackage export")
        << QStringList{"--solo-exportar", "--exportar", "@/registro.gpkg"} << false << false << "--exportar"
        << "GIS";
    QTest::newRow("table export") << QStringList{"--solo-exportar", "--exportar", "@/registro.csv"} << false
                                  << true << "Registro de fotos" << QString();
    // The empty message makes the text check pass, since every string contains the empty one; this
    // row rests on the exit code.
    QTest::newRow("stamping") << QStringList{"--no-renombrar", "--sin-respaldo"} << false << true << QString()
                              << QString();
    // The photo's lines in the log say why it could not be read.
    QTest::newRow("HEIC photo") << QStringList{"--no-renombrar", "--sin-respaldo", "--registro",
                                               "@/registro.txt"}
                                << true << false << "b.heic: no es una imagen"
                                << "HEIF";
}

void BatchWithoutModulesTest::onlyWhatNeedsAModuleFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, heic);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    QFETCH(QString, missingModule);
    // The photo folder is the one given to --carpeta. The model, the exports and the log go to the
    // second folder, so they don't mix with the photos.
    QTemporaryDir dir;
    QTemporaryDir fixtures;
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    QVERIFY(testphotos::writeGpsPhoto(photo));
    QString error;
    // The model is really written, for each row, so the terrain row does not fail for want of a
    // file.
    QVERIFY2(testterrain::writeGeoTiff(fixtures.filePath(QStringLiteral("modelo.tif")),
                                       testterrain::santiagoPlane(), &error),
             qPrintable(error));
    if (heic)
        QVERIFY2(testheif::writeTurnedHeic(QImageReader(photo).read(), 1, testheif::jpegExifSegment(photo),
                                           dir.filePath(QStringLiteral("b.heic")), &error),
                 qPrintable(error));
    // Turns "@/modelo.tif" into the path of modelo.tif in the fixtures folder. The loop takes
    // references, so the fetched list itself changes.
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), fixtures.path());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program start on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, QStringList{"--carpeta", dir.path()} + arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2((process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) == succeeds,
             qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // Joins both outputs, as the HEIC row asks for a log with --registro and the missing module
    // may be named there instead of in the error output.
    const QString said = err + QString::fromUtf8(testfiles::fileBytes(fixtures.filePath("registro.txt")));
    // With "GIS" the text sought is "no se encuentra el módulo GIS de Cartofolio"; rows that need
    // no module skip the check.
    if (!missingModule.isEmpty())
        QVERIFY2(
            said.contains(QStringLiteral("no se encuentra el módulo %1 de Cartofolio").arg(missingModule)),
            qPrintable(said));
}

QTEST_GUILESS_MAIN(BatchWithoutModulesTest)
#include "BatchWithoutModulesTest.moc"
