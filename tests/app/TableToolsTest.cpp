/*
 * Presses the window's buttons for creating a sample CSV and for filling altitudes into one, then
 * checks the message boxes, log, path field and files that result. Widgets are looked up by object
 * name, and dialogs are scripted: a test queues its answer in saveFiles before the click and reads
 * requests and boxes afterwards. Settings outlive a window, so they are cleared before each test
 * and written before the window that needs them is built. Refused or cancelled actions are checked
 * against a log snapshot taken just before the click. Only the altitude fill that succeeds has to
 * wait on the event loop.
 */
#include "TestPhotos.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ElevationTestServer.h"

using namespace windowtest;

namespace {

// A final newline would leave an empty last element after the split, so one is dropped: "a\nb\n"
// gives two lines. A file that cannot be opened gives an empty list, just as an empty file does.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Text mode has already turned CRLF into a bare newline here, so the comparisons hold for
    // either line ending.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Bytes go out unchanged because Text mode is not set. A failed QVERIFY returns from this helper
// only: the test is marked as failed, but its caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Eight columns, so a complete row has seven semicolons, and the altitude is what follows the last
// one.
const QString header =
    QStringLiteral("nombre_de_la_foto.jpg;zona;letra;easting;northing;orientacion;fecha_hora;altitud");

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data supplies the rows
// for the slot of the same name, and init() runs again before each row.
class TableToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sampleNeedsAFolder_data();
    void sampleNeedsAFolder();
    void sampleDialogCancelled();
    void sampleWithPlaceholders();
    void sampleReadsTheCheckBoxes();
    void sampleTargetNotWritable();
    void altitudeNeedsATable_data();
    void altitudeNeedsATable();
    void providerNotSetUp_data();
    void providerNotSetUp();
    void altitudeFillFromTheWindow();
};

// Without this, a provider or server address stored by one row would still be in force for the
// next.
void TableToolsTest::init()
{
    QSettings().clear();
}

// The last row names something that exists but is a regular file, so a check for mere existence
// would not be enough.
void TableToolsTest::sampleNeedsAFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("missing") << "no-existe";
    QTest::newRow("empty field") << "";
    QTest::newRow("a file") << "archivo.txt";
}

void TableToolsTest::sampleNeedsAFolder()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    writeFile(dir.filePath("archivo.txt"), "x");
    TestWindow t;
    // The empty row needs its own branch, since filePath() with an empty name yields the temporary
    // folder itself, which is valid.
    t.get<QLineEdit>("photoDirEdit")->setText(folder.isEmpty() ? QString() : dir.filePath(folder));
    const QStringList logBefore = t.logLines();
    t.get<QPushButton>("createSampleButton")->click();

    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().kind, QStringLiteral("critical"));
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(
        t.dialogs().boxes.first().text,
        QStringLiteral("Seleccione un directorio de fotos válido antes de crear el archivo de ejemplo."));
    // No save dialog was requested, so the folder is checked before a target is asked for.
    QVERIFY(t.dialogs().requests.isEmpty());
    QCOMPARE(t.logLines(), logBefore);
    QVERIFY(t.get<QLineEdit>("txtPathEdit")->text().isEmpty());
}

// Nothing is queued in saveFiles, so the save dialog is requested but yields no path. The path
// field is filled beforehand to show that cancelling neither replaces nor blanks it.
void TableToolsTest::sampleDialogCancelled()
{
    QTemporaryDir dir;
    QVERIFY(testphotos::writePhoto(dir.filePath("IMG_1.jpg")));
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.get<QLineEdit>("txtPathEdit")->setText(QStringLiteral("/antes.csv"));
    const QStringList logBefore = t.logLines();
    const QStringList filesBefore = listTree(dir.path());
    t.get<QPushButton>("createSampleButton")->click();

    QCOMPARE(t.dialogs().requests.size(), 1);
    QCOMPARE(t.dialogs().requests.first().kind, QStringLiteral("save"));
    QCOMPARE(t.dialogs().requests.first().title, QStringLiteral("Guardar Archivo de Ejemplo CSV"));
    QCOMPARE(t.dialogs().requests.first().filter, QStringLiteral("CSV Files (*.csv)"));
    QVERIFY(t.dialogs().boxes.isEmpty());
    QCOMPARE(t.logLines(), logBefore);
    QCOMPARE(t.get<QLineEdit>("txtPathEdit")->text(), QStringLiteral("/antes.csv"));
    QCOMPARE(listTree(dir.path()), filesBefore);
}

// One photo and one text file go in, and a header plus one row must come out. The upper-case
// extension has to be recognised and kept as it is in the row.
void TableToolsTest::sampleWithPlaceholders()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("fotos")));
    QVERIFY(testphotos::writePhoto(dir.filePath("fotos/IMG_1.JPG")));
    writeFile(dir.filePath("fotos/notes.txt"), "x");
    const QString target = dir.filePath("tabla.csv");

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    t.get<QCheckBox>("useExifForSampleCheck")->setChecked(false);
    // The answer must be queued before the click, because the dialog is requested while the click
    // is being handled.
    t.dialogs().saveFiles.append(target);
    t.get<QPushButton>("createSampleButton")->click();

    const QStringList lines = readLines(target);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), header);
    // Nothing known of the photo is made up.
    QVERIFY2(lines.at(1) == QStringLiteral("IMG_1.JPG;;;;;;;"), qPrintable(lines.at(1)));
    QCOMPARE(t.logLines().last(), QStringLiteral("Archivo de ejemplo creado en: ") + target);
    QCOMPARE(t.get<QLineEdit>("txtPathEdit")->text(), target);
    QVERIFY(t.dialogs().boxes.isEmpty());
}

// The EXIF box is left alone, so this also relies on it being ticked when no settings are stored.
void TableToolsTest::sampleReadsTheCheckBoxes()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("fotos/sub")));
    const QString photo = dir.filePath("fotos/sub/IMG_2.jpg");
    QVERIFY(testphotos::writePhoto(photo));
    // Longitude -70.6693 falls in UTM zone 19, as (180 - 70.6693) / 6 is about 18.2 and zones
    // count from 1. Latitude -33.4489 lies in band H, which spans -40 to -32.
    QVERIFY(testphotos::writeTags(photo, testphotos::gpsTags(-33.4489, -70.6693)));
    const QString target = dir.filePath("tabla.csv");

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.filePath("fotos"));
    t.dialogs().saveFiles.append(target);
    t.get<QPushButton>("createSampleButton")->click();
    QCOMPARE(readLines(target).size(), 1); // the photo is in a subfolder

    t.get<QCheckBox>("includeSubdirsCheck")->setChecked(true);
    // The same target is used again, so the two lines expected below also show that the second run
    // replaces the file: appending would leave a second header.
    t.dialogs().saveFiles.append(target);
    t.get<QPushButton>("createSampleButton")->click();
    const QStringList lines = readLines(target);
    QCOMPARE(lines.size(), 2);
    // From the photo's own GPS position, not the placeholder.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("IMG_2.jpg;19;H;344847;6297700;")),
             qPrintable(lines.at(1)));
}

// The target's parent folder does not exist, so opening it fails without depending on file
// permissions. The failure is reported in the log alone, and the path field still takes the chosen
// name.
void TableToolsTest::sampleTargetNotWritable()
{
    QTemporaryDir dir;
    QVERIFY(testphotos::writePhoto(dir.filePath("IMG_1.jpg")));
    const QString target = dir.filePath("no-existe/tabla.csv");
    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    t.dialogs().saveFiles.append(target);
    t.get<QPushButton>("createSampleButton")->click();

    QVERIFY(t.logLines().contains(
        QStringLiteral("Error al crear el archivo de ejemplo: no se pudo abrir el archivo.")));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(t.get<QLineEdit>("txtPathEdit")->text(), target);
    QVERIFY(t.dialogs().boxes.isEmpty());
}

void TableToolsTest::altitudeNeedsATable_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("provider");
    QTest::newRow("empty field") << ""
                                 << "OpenTopoData";
    QTest::newRow("missing file") << "no-existe.csv"
                                  << "OpenTopoData";
    QTest::newRow("a folder") << "carpeta"
                              << "OpenTopoData";
    // The table is checked before the key.
    QTest::newRow("missing file, Google without key") << "no-existe.csv"
                                                      << "Google Elevation";
}

// All rows expect the same message, whatever the provider. The button staying enabled and the
// absence of any progress dialog show that the fill was refused before it started.
void TableToolsTest::altitudeNeedsATable()
{
    QFETCH(QString, table);
    QFETCH(QString, provider);
    // Stored before the window exists, so the test holds whether the setting is read at
    // construction or at the click.
    QSettings().setValue("altitude/provider", provider);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("carpeta")));

    TestWindow t;
    t.get<QLineEdit>("txtPathEdit")->setText(table.isEmpty() ? QString() : dir.filePath(table));
    const QStringList logBefore = t.logLines();
    t.get<QPushButton>("populateAltitudeButton")->click();

    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().kind, QStringLiteral("critical"));
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(t.dialogs().boxes.first().text, QStringLiteral("Por favor, seleccione un archivo CSV válido."));
    QCOMPARE(t.logLines(), logBefore);
    QVERIFY(t.get<QPushButton>("populateAltitudeButton")->isEnabled());
    QVERIFY(!t.window()->findChild<QProgressDialog *>());
}

void TableToolsTest::providerNotSetUp_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("message");
    QTest::newRow("Google without key")
        << "Google Elevation"
        << "No se ha configurado una clave de API para Google Elevation. Por favor, añádala en "
           "Herramientas -> Configuración.";
    QTest::newRow("terrain model without file")
        << "Modelo de elevación local (DEM)"
        << "No se ha seleccionado un modelo de elevación local. Por favor, selecciónelo en "
           "Herramientas -> Configuración.";
}

// The table is valid here, so the click gets past the file check and stops at the provider. Its
// row has an empty altitude, which leaves something to fill if the refusal did not work.
void TableToolsTest::providerNotSetUp()
{
    QFETCH(QString, provider);
    QFETCH(QString, message);
    QSettings().setValue("altitude/provider", provider);
    QSettings().remove("altitude/demPath");
    QTemporaryDir dir;
    const QString table = dir.filePath("tabla.csv");
    const QByteArray content = (header + "\nIMG_1.jpg;19;H;344846;6297700;;;\n").toUtf8();
    writeFile(table, content);

    TestWindow t;
    t.get<QLineEdit>("txtPathEdit")->setText(table);
    const QStringList logBefore = t.logLines();
    t.get<QPushButton>("populateAltitudeButton")->click();

    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(t.dialogs().boxes.first().text, message);
    QCOMPARE(t.logLines(), logBefore);
    QVERIFY(t.get<QPushButton>("populateAltitudeButton")->isEnabled());
    QFile file(table);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even rewriting the same rows with other line endings would fail.
    QCOMPARE(file.readAll(), content);
}

// Runs a whole fill against a local server that answers 812.3. The input row has only five fields,
// so two empty ones must be added before the altitude to put it in the eighth column.
void TableToolsTest::altitudeFillFromTheWindow()
{
    ElevationTestServer server;
    QVERIFY(server.isListening());
    server.setDefaultResponse(CannedResponse::openTopoDataElevation(812.3));
    // Only the address is set. With the settings cleared, the fill has to choose OpenTopoData by
    // default for the request to arrive at this server.
    QSettings().setValue("altitude/openTopoDataUrl", server.baseUrl().toString());

    QTemporaryDir dir;
    const QString table = dir.filePath("tabla.csv");
    writeFile(table, (header + "\nIMG_1.jpg;19;H;344846;6297700\n").toUtf8());

    TestWindow t;
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    t.get<QLineEdit>("txtPathEdit")->setText(table);
    // Starts as true, so the check further down fails if the signal never arrives.
    bool buttonEnabledAtCompletion = true;
    connect(&t.dialogs(), &ScriptedDialogs::boxShown, this,
            [&] { buttonEnabledAtCompletion = t.get<QPushButton>("populateAltitudeButton")->isEnabled(); });
    // Lines logged before the click are counted so that they can be skipped when the fill's own
    // output is examined.
    const int logStart = int(t.logLines().size());
    t.get<QPushButton>("populateAltitudeButton")->click();

    // The click returns while the fill is still running. These checks on the busy state must come
    // before the wait below, which lets the event loop finish the job.
    auto *dialog = t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->labelText(), QStringLiteral("Consultando altitudes..."));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(!t.get<QPushButton>("populateAltitudeButton")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs().boxes.size(), 1, 30000);
    QCOMPARE(t.dialogs().boxes.first().kind, QStringLiteral("information"));
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Completado"));
    QCOMPARE(t.dialogs().boxes.first().text,
             QStringLiteral("El proceso de relleno de altitud ha finalizado.\nEl archivo CSV ha sido "
                            "actualizado. Filas rellenadas: 1, fallidas: 0, omitidas: 0."));
    // The button was still disabled when the final box appeared and is enabled only after it, so a
    // second fill cannot be started from behind the box.
    QVERIFY(!buttonEnabledAtCompletion);
    QVERIFY(t.get<QPushButton>("populateAltitudeButton")->isEnabled());
    // The progress dialog may go away slightly later than the box, so its removal is polled for
    // instead of checked once.
    QTRY_VERIFY(!t.window()->findChild<QProgressDialog *>(QStringLiteral("progressDialog")));

    const QStringList lines = t.logLines().mid(logStart);
    QCOMPARE(lines.first(),
             QStringLiteral("Iniciando relleno de altitud desde API para el archivo: ") + table);
    QCOMPARE(lines.mid(lines.size() - 2),
             QStringList({QString(), QStringLiteral("Relleno de altitud finalizado.")}));
    QVERIFY(lines.contains(QStringLiteral("Altitud obtenida: 812.30 m")));
    // One row to fill must cost exactly one request.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(readLines(table).at(1), QStringLiteral("IMG_1.jpg;19;H;344846;6297700;;;812.30"));
}

// The .moc include has to follow the class, because Q_OBJECT is used in a .cpp file and the
// generated code needs the full definition.
WINDOW_TEST_MAIN(TableToolsTest)
#include "TableToolsTest.moc"
