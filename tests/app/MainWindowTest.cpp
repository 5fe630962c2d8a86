/*
 * Checks the main window's widgets: their texts and starting values, which control enables or
 * shows which other, what the pickers store, and how the layout shares out the room. Tests find
 * widgets by object name and build a window of their own, so no state passes from one to the next
 * through the widgets. File, colour and message dialogs go through a replacement that hands out
 * queued answers and records the requests, and with an empty queue a picker counts as cancelled.
 * Where a resize or new log lines take effect only in the event loop, the tests poll with the QTRY
 * macros instead of comparing at once.
 */
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidgetAction>

#include <algorithm>

using namespace windowtest;

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so the
// two names must be changed together. The columns are fetched by name and type, and both must
// match the addColumn calls.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void frame();
    void earlyLinesReachTheLog();
    void logLineBreak();
    void checkBoxes_data();
    void checkBoxes();
    void combos_data();
    void combos();
    void spins_data();
    void spins();
    void otherInitialValues();
    void menus();
    void prefixRules();
    void outputFolderRules();
    void otherEnableRules_data();
    void otherEnableRules();
    void toggleModeShowsTableGroup();
    void pathPickers_data();
    void pathPickers();
    void pickersCancelled();
    void colourPickers();
    void controlColumnKeepsItsWidth();
    void optionPagesFitTheColumn_data();
    void optionPagesFitTheColumn();
    void logFollowsTheEnd();
    void columnSharesItsHeight_data();
    void columnSharesItsHeight();
    void draggedOptionsHeightIsKept();
};

void MainWindowTest::frame()
{
    TestWindow t;
    PhotoRenamerGUI *w = t.window();
    QCOMPARE(w->windowTitle(),
             QStringLiteral("Cartofolio: Renombrador/Incrustador de coordenadas UTM en fotografías"));
    // 1280 × 800 where the screen has room, inside its available area where not.
    const QRect area = w->screen()->availableGeometry();
    // 16 pixels of width and 48 of height are kept free. An available area of 1366 × 768 gives
    // 1280 × 720, since 768 - 48 is below 800; one of 1280 × 800 gives 1264 × 752.
    QCOMPARE(w->size(), QSize(std::min(1280, area.width() - 16), std::min(800, area.height() - 48)));

    auto *splitter = t.get<QSplitter>("mainSplitter");
    QCOMPARE(splitter->count(), 2);
    // The column is as wide as the user drags it, never narrower than its pages.
    QCOMPARE(splitter->widget(0)->maximumWidth(), QWIDGETSIZE_MAX);
    // controlColumnKeepsItsWidth relies on this same 400 as the upper limit when only the window
    // grows, so the two numbers belong together.
    QCOMPARE(splitter->widget(0)->minimumWidth(), 400);
    // Beside the controls, the preview and the map as two pages.
    auto *previewTabs = t.get<QTabWidget>("previewTabs");
    // Compares pointers: the widget found by name must be the very one in the splitter's second
    // place, not just one of the same kind.
    QCOMPARE(splitter->widget(1), previewTabs);
    QCOMPARE(previewTabs->count(), 2);
    QCOMPARE(previewTabs->widget(0), t.get<QGroupBox>("previewGroupBox"));
    QCOMPARE(previewTabs->tabText(1), QStringLiteral("Mapa"));
    QCOMPARE(previewTabs->widget(1), t.get<QWidget>("mapPage"));
    QCOMPARE(t.get<QGroupBox>("previewGroupBox")->title(), QStringLiteral("Vista Previa Interactiva"));

    auto *tabs = t.get<QTabWidget>("optionTabs");
    const QStringList titles{"General", "Texto", "Logo", "Rosa de Vientos"};
    QCOMPARE(tabs->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(tabs->tabText(i), titles.at(i));

    auto *log = t.get<QWidget>("logTextEdit");
    // The cast gives null if the log's parent is not a group box; this check stops the test before
    // the next line would use that null pointer.
    QVERIFY(qobject_cast<QGroupBox *>(log->parentWidget()));
    QCOMPARE(qobject_cast<QGroupBox *>(log->parentWidget())->title(), QStringLiteral("Log de Procesos"));

    auto *status = t.get<QLabel>("statusLabel");
    QVERIFY(!status->text().isEmpty());
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(status->parentWidget(), static_cast<QWidget *>(w->statusBar()));
}

void MainWindowTest::earlyLinesReachTheLog()
{
    // The credential store is unreachable here, so loading the settings logs
    // a line before the log pane exists; it must not be lost.
    TestWindow t;
    QVERIFY(!t.logLines().isEmpty());
    QVERIFY(!t.logLines().first().isEmpty());
}

void MainWindowTest::logLineBreak()
{
    TestWindow t;
    // Start-up already logs lines, so only those from this count on belong to the call below.
    const int before = int(t.logLines().size());
    t.window()->log(QStringLiteral("\nProceso finalizado."));
    const QStringList lines = t.logLines().mid(before);
    // The leading line break becomes an empty line of its own, so one call adds two lines.
    QCOMPARE(lines, QStringList({QString(), QStringLiteral("Proceso finalizado.")}));

    // Lines carry file names and raw service answers: never taken as markup.
    const QString markup = QStringLiteral("Respuesta <b>cruda</b> <img src=\"x.png\"> &amp;");
    t.window()->log(markup);
    // Read as HTML, the tags would disappear and "&amp;" would turn into "&". An exact match shows
    // that the text went in as plain text.
    QCOMPARE(t.logLines().last(), markup);
}

void MainWindowTest::checkBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");

    // The name serves both as the row's title and as the object name to look up. The labels carry
    // accents and the degree sign, so they are read as UTF-8. No row overrides the last argument,
    // so every box in the table is expected to be enabled at the start, even those that depend on
    // another one.
    const auto row = [](const char *name, const char *text, bool checked, bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << checked << enabled;
    };
    row("includeSubdirsCheck", "Incluir subdirectorios", false);
    row("overwriteAltitudeCheck", "Sobrescribir altitudes existentes", true);
    row("useExifForSampleCheck", "Usar datos EXIF para crear el ejemplo", true);
    row("embedTxtInExifCheck", "Incrustar datos del CSV en el EXIF", true);
    row("renamePhotosCheck", "Renombrar fotos con coordenadas UTM", true);
    row("usePrefixCheck", "Agregar prefijo al nombre", false);
    row("useOutputDirCheck", "Guardar fotos modificadas en una carpeta separada", false);
    row("makeBackupCheck", "Realizar copia de seguridad de las fotos originales", true);
    row("drawDataCheck", "Dibujar datos (coordenadas, fecha) en las fotos", true);
    row("drawOrientationCheck", "Dibujar orientación (ej: 090° E)", true);
    row("drawAltitudeCheck", "Dibujar altitud (ej: Alt: 123 m)", true);
    row("drawTimeCheck", "Incluir hora (además de la fecha)", true);
    row("bgTextCheck", "Agregar fondo al texto", true);
    row("drawGeoCheck", "Dibujar coordenadas geográficas (Lat/Lon DMS)", false);
    row("useLogoCheck", "Incrustar logo en las fotos", true);
    row("addCompassCheck", "Dibujar rosa de los vientos (si hay datos de orientación)", true);
    row("rotateCompassCheck", "Rotar rosa (flecha siempre apunta arriba)", false);
}

void MainWindowTest::checkBoxes()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    TestWindow t;
    // The temporary byte array lives until the end of the full statement, so the pointer stays
    // valid during the lookup. Keeping the pointer in a variable for later use would leave it
    // dangling.
    auto *check = t.get<QCheckBox>(name.toLatin1().constData());
    QCOMPARE(check->text(), text);
    QCOMPARE(check->isChecked(), checked);
    QCOMPARE(check->isEnabled(), enabled);
}

void MainWindowTest::combos_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("items");

    // All six position boxes offer the same four corners in the same order; only the preselected
    // one differs.
    const QStringList positions{"arriba-izquierda", "arriba-derecha", "abajo-izquierda", "abajo-derecha"};
    QTest::newRow("dt") << "dtPositionCombo"
                        << "abajo-derecha" << positions;
    QTest::newRow("coords") << "coordsPositionCombo"
                            << "abajo-derecha" << positions;
    QTest::newRow("orientation") << "orientationPositionCombo"
                                 << "abajo-derecha" << positions;
    QTest::newRow("altitude") << "altitudePositionCombo"
                              << "abajo-derecha" << positions;
    QTest::newRow("logo") << "logoPositionCombo"
                          << "arriba-izquierda" << positions;
    QTest::newRow("compass") << "compassPositionCombo"
                             << "abajo-izquierda" << positions;
    QTest::newRow("style") << "compassStyleCombo" << QStringLiteral("Clásico")
                           << QStringList{"Estilo Puntos", "Estilo Graduado", QStringLiteral("Clásico"),
                                          "Numerado"};
}

void MainWindowTest::combos()
{
    QFETCH(QString, name);
    QFETCH(QString, current);
    QFETCH(QStringList, items);
    TestWindow t;
    auto *combo = t.get<QComboBox>(name.toLatin1().constData());
    QStringList actual;
    for (int i = 0; i < combo->count(); ++i)
        actual.append(combo->itemText(i));
    // Comparing whole lists catches a missing, an added and a moved entry alike.
    QCOMPARE(actual, items);
    QCOMPARE(combo->currentText(), current);
}

void MainWindowTest::spins_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("keyboardTracking");

    // Keyboard tracking is off for the font size alone: while a number is being typed, the box
    // holds back its change signal until Enter is pressed or the focus leaves. The other two
    // report every keystroke that gives a valid value.
    QTest::newRow("font") << "fontSizeRatioSpin" << 0.03 << 0.001 << 0.2 << 0.001 << 4 << false;
    QTest::newRow("logo") << "logoRatioSpin" << 0.2 << 0.01 << 0.3 << 0.01 << 2 << true;
    QTest::newRow("compass") << "compassRatioSpin" << 0.18 << 0.05 << 0.5 << 0.01 << 2 << true;
}

void MainWindowTest::spins()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(int, decimals);
    QFETCH(bool, keyboardTracking);
    TestWindow t;
    auto *spin = t.get<QDoubleSpinBox>(name.toLatin1().constData());
    // QCOMPARE compares doubles with a small relative tolerance, so rounding in the last bits does
    // not matter here.
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->singleStep(), step);
    QCOMPARE(spin->decimals(), decimals);
    QCOMPARE(spin->keyboardTracking(), keyboardTracking);
}

void MainWindowTest::otherInitialValues()
{
    TestWindow t;
    QCOMPARE(t.get<QLineEdit>("photoDirEdit")->text(), QString());
    QCOMPARE(t.get<QLineEdit>("logoPathEdit")->text(), QString());
    // Whether or not the file is there.
    QCOMPARE(t.get<QLineEdit>("fontPathEdit")->text(), QStringLiteral("notosans.ttf"));
    // The field shows the bare file name while the options carry the full path in the program's
    // folder. pathPickers checks the same split for a font the user has chosen.
    QCOMPARE(t.window()->collectOptions().fontPath, QCoreApplication::applicationDirPath() + "/notosans.ttf");
    QCOMPARE(t.get<QLineEdit>("prefixEdit")->text(), QStringLiteral("XXX_XXX_SA_"));
    // These three start disabled because the boxes that govern them, usePrefixCheck and
    // useOutputDirCheck, start unchecked.
    QVERIFY(!t.get<QLineEdit>("prefixEdit")->isEnabled());
    QVERIFY(!t.get<QLineEdit>("outputDirEdit")->isEnabled());
    QVERIFY(!t.get<QPushButton>("selectOutputDirButton")->isEnabled());

    auto *exif = t.get<QRadioButton>("exifModeRadio");
    auto *txt = t.get<QRadioButton>("txtModeRadio");
    QCOMPARE(exif->text(), QStringLiteral("Desde EXIF de las fotos"));
    QCOMPARE(txt->text(), QStringLiteral("Desde archivo .csv"));
    QVERIFY(exif->isChecked());
    auto *group = t.get<QButtonGroup>("modeGroup");
    // An exclusive group keeps one mode button checked at a time; checking the CSV or the track
    // mode therefore unchecks the EXIF mode without further code.
    QVERIFY(group->exclusive());
    QCOMPARE(group->buttons().size(), 3);
    QCOMPARE(t.get<QRadioButton>("trackModeRadio")->text(), QStringLiteral("Desde track GPS (.gpx)"));
    // isHidden() tells whether the group itself was hidden, whatever the state of its parents. A
    // plain !isVisible() would also hold for a group whose window is not on screen.
    QVERIFY(t.get<QGroupBox>("trackGroupBox")->isHidden());
    QVERIFY(t.get<QGroupBox>("txtGroupBox")->isHidden());
    QCOMPARE(t.get<QGroupBox>("txtGroupBox")->title(), QStringLiteral("Archivo CSV"));

    // The style sheets are compared as text, so the case of the hex digits counts: the starting
    // font colour is in capitals, while a picked colour comes out in lower case, as colourPickers
    // expects.
    QCOMPARE(t.get<QLabel>("fontColorPreview")->styleSheet(), QStringLiteral("background-color: #FFFFFF"));
    QCOMPARE(t.get<QLabel>("compassArrowColorPreview")->styleSheet(),
             QStringLiteral("background-color: #ff0000"));
    QCOMPARE(t.get<QLabel>("fontColorPreview")->width(), 50);

    auto *start = t.get<QPushButton>("startButton");
    QCOMPARE(start->text(), QStringLiteral("Iniciar Proceso"));
    QCOMPARE(start->styleSheet(), QStringLiteral("QPushButton { font-size: 16px; padding: 8px; }"));
    QVERIFY(start->isEnabled());

    QCOMPARE(t.get<QLabel>("previewLabel")->text(),
             QStringLiteral("Seleccione una carpeta con imágenes para activar la vista previa."));
    // With the Ignored policy the layout disregards the label's size hint, so a long text or a
    // wide picture cannot push the window wider.
    QCOMPARE(t.get<QLabel>("previewLabel")->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(t.get<QPushButton>("prevPreviewButton")->text(), QStringLiteral("Anterior"));
    QCOMPARE(t.get<QPushButton>("nextPreviewButton")->text(), QStringLiteral("Siguiente"));
    // Without photos there is nothing to page through, so both buttons are off.
    QVERIFY(!t.get<QPushButton>("prevPreviewButton")->isEnabled());
    QVERIFY(!t.get<QPushButton>("nextPreviewButton")->isEnabled());

    QCOMPARE(t.get<QPushButton>("createSampleButton")->text(), QStringLiteral("Crear archivo de ejemplo"));
    QCOMPARE(t.get<QPushButton>("populateAltitudeButton")->text(),
             QStringLiteral("Rellenar altitud desde API"));
}

// The entries are checked by position, so adding, removing or moving one means renumbering the
// indexes after it. An ampersand in a title marks the letter used with Alt.
void MainWindowTest::menus()
{
    TestWindow t;
    const QList<QAction *> top = t.window()->menuBar()->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->text(), QStringLiteral("&Archivo"));
    QCOMPARE(top.at(1)->text(), QStringLiteral("&Herramientas"));
    QCOMPARE(top.at(2)->text(), QStringLiteral("A&yuda"));

    const QList<QAction *> fileItems = top.at(0)->menu()->actions();
    // Separators are actions too: eight entries and three separators make 11.
    QCOMPARE(fileItems.size(), 11);
    QCOMPARE(fileItems.at(0)->text(), QStringLiteral("Perfiles"));
    QCOMPARE(fileItems.at(1)->text(), QStringLiteral("Carpetas recientes"));
    QVERIFY(fileItems.at(2)->isSeparator());
    QCOMPARE(fileItems.at(3)->text(), QStringLiteral("Deshacer último proceso…"));
    QCOMPARE(fileItems.at(4)->text(), QStringLiteral("Deshacer un proceso desde su registro…"));
    QVERIFY(fileItems.at(5)->isSeparator());
    QCOMPARE(fileItems.at(6)->text(), QStringLiteral("Exportar registro de fotos…"));
    QCOMPARE(fileItems.at(7)->text(), QStringLiteral("Exportar registro de fotos desde un diario…"));
    QCOMPARE(fileItems.at(8)->text(), QStringLiteral("Crear anexo fotográfico…"));
    QVERIFY(fileItems.at(9)->isSeparator());
    QCOMPARE(fileItems.at(10)->text(), QStringLiteral("Salir"));
    QCOMPARE(fileItems.at(10)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // No folder used yet.
    QVERIFY(!fileItems.at(1)->menu()->isEnabled());
    QMenu *profiles = fileItems.at(0)->menu();
    QVERIFY(profiles);
    QList<QWidget *> shown;
    // The profile controls are ordinary widgets placed in the menu through QWidgetAction.
    // Collecting the default widgets in menu order allows the list to be compared with the named
    // controls, which fixes their order as well.
    for (QAction *action : profiles->actions()) {
        auto *widgetAction = qobject_cast<QWidgetAction *>(action);
        QVERIFY(widgetAction);
        shown.append(widgetAction->defaultWidget());
    }
    QCOMPARE(shown, QList<QWidget *>({t.get<QComboBox>("presetCombo"), t.get<QPushButton>("loadPresetButton"),
                                      t.get<QPushButton>("savePresetButton"),
                                      t.get<QPushButton>("openPresetButton")}));
    QCOMPARE(t.get<QPushButton>("loadPresetButton")->text(), QStringLiteral("Cargar"));
    QCOMPARE(t.get<QPushButton>("savePresetButton")->text(), QStringLiteral("Guardar"));
    QCOMPARE(t.get<QComboBox>("presetCombo")->count(), 0);
    QCOMPARE(t.get<QComboBox>("presetCombo")->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    const QList<QAction *> tools = top.at(1)->menu()->actions();
    QCOMPARE(tools.size(), 1);
    QCOMPARE(tools.at(0)->text(), QStringLiteral("Configuración..."));
    // The settings dialog runs through the dialog seam; cancelled here.
    tools.at(0)->trigger();
    // The count also shows that nothing before this asked for a dialog, neither building the
    // window nor looking through its menus.
    QCOMPARE(t.dialogs().requests.size(), 1);
    QCOMPARE(t.dialogs().requests.first().kind, QStringLiteral("exec"));

    const QList<QAction *> help = top.at(2)->menu()->actions();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help.at(0)->text(), QStringLiteral("Guía de uso"));
    QCOMPARE(help.at(1)->text(), QStringLiteral("Acerca de Cartofolio"));
    help.at(1)->trigger();
    QCOMPARE(t.dialogs().boxes.size(), 1);
    QCOMPARE(t.dialogs().boxes.first().title, QStringLiteral("Acerca de Cartofolio"));
    QVERIFY(t.dialogs().boxes.first().text.startsWith(QStringLiteral("Cartofolio 0.1.0\n")));
}

// The prefix field is usable only while both boxes are checked, renaming and prefix. The steps go
// through the combinations in different orders, because the result must not depend on which box
// changed last.
void MainWindowTest::prefixRules()
{
    TestWindow t;
    auto *rename = t.get<QCheckBox>("renamePhotosCheck");
    auto *usePrefix = t.get<QCheckBox>("usePrefixCheck");
    auto *prefix = t.get<QLineEdit>("prefixEdit");

    QVERIFY(usePrefix->isEnabled());
    QVERIFY(!prefix->isEnabled());
    usePrefix->setChecked(true);
    QVERIFY(prefix->isEnabled());
    rename->setChecked(false);
    QVERIFY(!usePrefix->isEnabled());
    QVERIFY(!prefix->isEnabled());
    // The prefix box stayed checked while it was disabled, so turning renaming back on brings the
    // field back without another click.
    rename->setChecked(true);
    QVERIFY(usePrefix->isEnabled());
    QVERIFY(prefix->isEnabled());

    // As a profile may do: the prefix box checked while renaming is off.
    usePrefix->setChecked(false);
    rename->setChecked(false);
    // setChecked() works on a disabled box and still sends its signal. A rule that looked only at
    // the box sending it would enable the field here although renaming is off.
    usePrefix->setChecked(true);
    QVERIFY(!prefix->isEnabled());
}

void MainWindowTest::outputFolderRules()
{
    TestWindow t;
    auto *useOutput = t.get<QCheckBox>("useOutputDirCheck");
    auto *backup = t.get<QCheckBox>("makeBackupCheck");
    useOutput->setChecked(true);
    QVERIFY(t.get<QLineEdit>("outputDirEdit")->isEnabled());
    QVERIFY(t.get<QPushButton>("selectOutputDirButton")->isEnabled());
    QVERIFY(!backup->isEnabled());
    // The box is disabled but keeps its check mark, so the user's choice is still there when the
    // separate folder is switched off again.
    QVERIFY(backup->isChecked());
    useOutput->setChecked(false);
    QVERIFY(!t.get<QLineEdit>("outputDirEdit")->isEnabled());
    QVERIFY(backup->isEnabled());
}

void MainWindowTest::otherEnableRules_data()
{
    // Each row names one check box and the widgets whose enabled state must follow it in both
    // directions.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("logo") << "useLogoCheck" << QStringList{"logoPathEdit", "selectLogoButton"};
    QTest::newRow("compass") << "addCompassCheck" << QStringList{"rotateCompassCheck"};
    QTest::newRow("data") << "drawDataCheck" << QStringList{"bgTextCheck"};
}

void MainWindowTest::otherEnableRules()
{
    QFETCH(QString, source);
    QFETCH(QStringList, targets);
    TestWindow t;
    auto *check = t.get<QCheckBox>(source.toLatin1().constData());
    // Off comes first because these boxes start checked: setting them to true at once would change
    // nothing and send no signal, so the rule would not be put to the test.
    for (bool on : {false, true}) {
        check->setChecked(on);
        for (const QString &target : targets)
            QCOMPARE(t.get<QWidget>(target.toLatin1().constData())->isEnabled(), on);
    }
    // No other dependency: the text positions stay usable without text.
    t.get<QCheckBox>("drawDataCheck")->setChecked(false);
    // Guards against tying more controls to the text box than bgTextCheck, the one target in its
    // row.
    QVERIFY(t.get<QComboBox>("dtPositionCombo")->isEnabled());
    QVERIFY(t.get<QCheckBox>("drawTimeCheck")->isEnabled());
}

void MainWindowTest::toggleModeShowsTableGroup()
{
    TestWindow t;
    auto *group = t.get<QGroupBox>("txtGroupBox");
    // click() acts as a user's click does. isVisible() is true only if all parents are shown too,
    // so these checks need the window on screen and not merely built.
    t.get<QRadioButton>("txtModeRadio")->click();
    QVERIFY(group->isVisible());
    QVERIFY(t.get<QPushButton>("createSampleButton")->isVisible());
    QVERIFY(t.get<QPushButton>("populateAltitudeButton")->isVisible());
    t.get<QRadioButton>("exifModeRadio")->click();
    QVERIFY(!group->isVisible());
}

void MainWindowTest::pathPickers_data()
{
    // The kind tells which queue the answer goes into and which type of dialog must be requested.
    // Folder dialogs have no filter, hence the empty strings. The last column tells whether the
    // field shows the bare file name or the whole path.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("showsFileNameOnly");

    QTest::newRow("folder") << "selectDirButton"
                            << "directory"
                            << "Seleccionar Directorio" << QString() << "photoDirEdit" << false;
    QTest::newRow("logo") << "selectLogoButton"
                          << "open"
                          << "Seleccionar Logo"
                          << "Image Files (*.png *.jpg *.jpeg *.tiff)"
                          << "logoPathEdit" << true;
    QTest::newRow("font") << "selectFontButton"
                          << "open"
                          << "Seleccionar Fuente"
                          << "Font Files (*.ttf *.otf);;All Files (*)"
                          << "fontPathEdit" << true;
    QTest::newRow("table") << "selectTxtButton"
                           << "open"
                           << "Seleccionar Archivo CSV"
                           << "CSV Files (*.csv *.txt);;All Files (*)"
                           << "txtPathEdit" << false;
    QTest::newRow("output") << "selectOutputDirButton"
                            << "directory"
                            << "Seleccionar Carpeta de Salida" << QString() << "outputDirEdit" << false;
}

void MainWindowTest::pathPickers()
{
    QFETCH(QString, button);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, field);
    QFETCH(bool, showsFileNameOnly);

    QTemporaryDir dir;
    // The file is never created and its extension fits none of the filters: whatever path the
    // dialog returns is taken as it is.
    const QString chosen = dir.filePath(QStringLiteral("elegido.dat"));
    TestWindow t;
    // click() does nothing on a disabled button, and the output folder's button is disabled until
    // this box is checked. The CSV mode below likewise brings up the group for its table.
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(true);
    t.get<QRadioButton>("txtModeRadio")->setChecked(true);
    (kind == "directory" ? t.dialogs().directories : t.dialogs().openFiles).append(chosen);

    // The answer has to be in its queue before this click, since the dialog is asked for and
    // answered inside it. By the time it returns, the request is recorded and the field is filled.
    t.get<QPushButton>(button.toLatin1().constData())->click();

    // Exactly one request also means that no further question or warning followed the choice.
    QCOMPARE(t.dialogs().requests.size(), 1);
    QCOMPARE(t.dialogs().requests.first().kind, kind);
    QCOMPARE(t.dialogs().requests.first().title, title);
    QCOMPARE(t.dialogs().requests.first().filter, filter);
    QCOMPARE(t.get<QLineEdit>(field.toLatin1().constData())->text(),
             showsFileNameOnly ? QStringLiteral("elegido.dat") : chosen);

    // For the logo and the font the field shows only the name, so the full path has to be kept
    // elsewhere; the collected options show that it was not lost.
    const ProcessingOptions options = t.window()->collectOptions();
    if (button == "selectLogoButton")
        QCOMPARE(options.logoPath, chosen);
    if (button == "selectFontButton")
        QCOMPARE(options.fontPath, chosen);
}

void MainWindowTest::pickersCancelled()
{
    TestWindow t;
    // Without this the output folder's button would be disabled, its click would be ignored and
    // only six of the seven requests counted below would be made.
    t.get<QCheckBox>("useOutputDirCheck")->setChecked(true);
    // A snapshot from before the clicks: a cancelled picker must leave the values as they were,
    // not reset them to empty or to an invalid colour.
    const ProcessingOptions before = t.window()->collectOptions();
    for (const char *button : {"selectDirButton", "selectLogoButton", "selectFontButton", "selectTxtButton",
                               "selectOutputDirButton", "selectColorButton", "selectCompassArrowColorButton"})
        t.get<QPushButton>(button)->click();
    // One request per button, five for paths and two for colours. This shows that each dialog
    // really was asked for, so the unchanged values below are not due to clicks without effect.
    QCOMPARE(t.dialogs().requests.size(), 7);

    const ProcessingOptions after = t.window()->collectOptions();
    QCOMPARE(after.logoPath, before.logoPath);
    QCOMPARE(after.fontPath, before.fontPath);
    QCOMPARE(after.fontColor, before.fontColor);
    QCOMPARE(after.compassArrowColor, before.compassArrowColor);
    for (const char *field : {"photoDirEdit", "logoPathEdit", "txtPathEdit", "outputDirEdit"})
        QVERIFY(t.get<QLineEdit>(field)->text().isEmpty());
    // The font is checked apart from the other fields because it starts with a name and not empty.
    QCOMPARE(t.get<QLineEdit>("fontPathEdit")->text(), QStringLiteral("notosans.ttf"));
    QCOMPARE(t.get<QLabel>("fontColorPreview")->styleSheet(), QStringLiteral("background-color: #FFFFFF"));
    QCOMPARE(t.get<QLabel>("compassArrowColorPreview")->styleSheet(),
             QStringLiteral("background-color: #ff0000"));
}

void MainWindowTest::colourPickers()
{
    TestWindow t;
    // The colours are handed out in the order of the clicks, the first to the text and the second
    // to the arrow; swapping the clicks would swap the results.
    t.dialogs().colours = {QColor(0xAB, 0xCD, 0xEF), QColor(0x12, 0x34, 0x56)};
    t.get<QPushButton>("selectColorButton")->click();
    t.get<QPushButton>("selectCompassArrowColorButton")->click();

    QCOMPARE(t.dialogs().requests.at(0).title, QStringLiteral("Seleccionar Color Fuente"));
    QCOMPARE(t.dialogs().requests.at(1).title, QStringLiteral("Seleccionar Color de Flecha"));
    QCOMPARE(t.get<QLabel>("fontColorPreview")->styleSheet(), QStringLiteral("background-color: #abcdef"));
    QCOMPARE(t.get<QLabel>("compassArrowColorPreview")->styleSheet(),
             QStringLiteral("background-color: #123456"));
    // The preview label and the options are checked separately, as one could be updated without
    // the other.
    const ProcessingOptions options = t.window()->collectOptions();
    QCOMPARE(options.fontColor, QColor(0xAB, 0xCD, 0xEF));
    QCOMPARE(options.compassArrowColor, QColor(0x12, 0x34, 0x56));
}

void MainWindowTest::controlColumnKeepsItsWidth()
{
    TestWindow t;
    auto *column = t.get<QWidget>("controlColumn");
    auto *preview = t.get<QWidget>("previewGroupBox");
    const int previewBefore = preview->width();
    t.window()->resize(1800, 800);
    // The window system may apply a resize later, so the new width is awaited before anything that
    // depends on it is measured.
    QTRY_COMPARE(t.window()->width(), 1800);
    // The window starts at most 1280 wide, so it gains at least 520 pixels; 500 of them must go to
    // the preview, which leaves 20 for rounding and frames.
    QTRY_VERIFY(preview->width() >= previewBefore + 500);
    QVERIFY(column->width() <= 400);
}

void MainWindowTest::optionPagesFitTheColumn_data()
{
    // The mode matters because it decides which groups stand on the pages, and a wide group could
    // force its page past the column's edge. The last row repeats the EXIF mode in a wide window.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("width");
    QTest::newRow("EXIF") << "exifModeRadio" << 1280;
    QTest::newRow("table") << "txtModeRadio" << 1280;
    QTest::newRow("track") << "trackModeRadio" << 1280;
    QTest::newRow("wide window") << "exifModeRadio" << 1800;
}

void MainWindowTest::optionPagesFitTheColumn()
{
    QFETCH(QString, mode);
    QFETCH(int, width);
    TestWindow t;
    t.window()->resize(width, 800);
    QTRY_COMPARE(t.window()->width(), width);
    t.get<QRadioButton>(qPrintable(mode))->setChecked(true);

    // The preview takes the room beside the column: only the handle between.
    auto *column = t.get<QWidget>("controlColumn");
    auto *preview = t.get<QWidget>("previewGroupBox");
    // The two widgets have different parents, so both edges are converted to window coordinates
    // before they are compared.
    const int columnEnd = column->mapTo(t.window(), QPoint(column->width(), 0)).x();
    const int previewStart = preview->mapTo(t.window(), QPoint(0, 0)).x();
    // Two pixels beyond the handle's width are tolerated, for example for frames: a handle of 5
    // pixels allows a gap of up to 7.
    QVERIFY2(previewStart - columnEnd <= t.get<QSplitter>("mainSplitter")->handleWidth() + 2,
             qPrintable(QStringLiteral("%1 to %2").arg(columnEnd).arg(previewStart)));

    // No page is wider than its view, which never scrolls sideways: what
    // stood past its edge would be cut off.
    auto *tabs = t.get<QTabWidget>("optionTabs");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        auto *area = qobject_cast<QScrollArea *>(tabs->widget(i));
        // Each page must be a scroll area; the check comes before the pointer is used on the next
        // line.
        QVERIFY(area);
        // A page newly brought to the front may be laid out only in the event loop, so the width
        // is polled. The page's title is the message, to tell which one is too wide.
        QTRY_VERIFY2(area->widget()->width() <= area->viewport()->width(), qPrintable(tabs->tabText(i)));
    }
    // The prefix field keeps a margin from the column's edge.
    tabs->setCurrentIndex(0);
    auto *general = qobject_cast<QScrollArea *>(tabs->widget(0));
    auto *prefix = t.get<QLineEdit>("prefixEdit");
    // Measured in the viewport's coordinates, that is, in what is visible. Relative to the page, a
    // field could seem to fit and still be cut off by the view.
    const int prefixEnd = prefix->mapTo(general->viewport(), QPoint(prefix->width(), 0)).x();
    QVERIFY2(prefixEnd <= general->viewport()->width() - 5, qPrintable(QString::number(prefixEnd)));
}

void MainWindowTest::logFollowsTheEnd()
{
    TestWindow t;
    auto *log = t.get<QTextEdit>("logTextEdit");
    QScrollBar *bar = log->verticalScrollBar();
    // As a batch reports: lines in bursts, the event loop running between.
    for (int i = 0; i < 300; ++i) {
        // 300 lines with a pause after every 25th, starting with the first, make 12 pauses of 15
        // ms. Between them lines pile up without the event loop running, which is when following
        // the end could fall behind.
        t.window()->log(QStringLiteral("Procesando foto %1").arg(i));
        if (i % 25 == 0)
            QTest::qWait(15);
    }
    // Waits first until there is something to scroll. With an empty range, value and maximum are
    // both 0 and the next comparison would pass without proving anything.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The last line is on screen.
    const QRect last = log->cursorRect(QTextCursor(log->document()->lastBlock()));
    // cursorRect() gives viewport coordinates, so an overlap with the viewport means the line can
    // be seen. The scroll bar alone could stand at the end of an outdated range.
    QVERIFY(log->viewport()->rect().intersects(last));

    // Scrolled up by the user: new lines do not pull the view down.
    bar->setValue(bar->maximum() / 2);
    // The value is read back from the bar, so it is the position really reached that has to hold.
    const int held = bar->value();
    for (int i = 0; i < 50; ++i) {
        t.window()->log(QStringLiteral("Más %1").arg(i));
        // Events run after every line, so that scrolling put off to the event loop would happen
        // within the loop and be caught by the comparison.
        QCoreApplication::processEvents();
    }
    // Compared at once and not polled: the bar's maximum has grown with the new lines, but its
    // value must not have moved.
    QCOMPARE(bar->value(), held);

    // Back at the end: following again.
    bar->setValue(bar->maximum());
    for (int i = 0; i < 50; ++i) {
        t.window()->log(QStringLiteral("Final %1").arg(i));
        QCoreApplication::processEvents();
    }
    // Polled again, since the bar's range may still be growing after the last line.
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void MainWindowTest::columnSharesItsHeight_data()
{
    // The sizes are those of the window. The first two stay below the screen's full height, 700 of
    // 768 and 1040 of 1080, as panels and the title bar take their share. pagesFit tells whether
    // the pages must show whole or may scroll.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("pagesFit");
    QTest::newRow("1366x768 screen") << QSize(1366, 700) << false;
    QTest::newRow("1920x1080 screen, maximized") << QSize(1920, 1040) << true;
    QTest::newRow("taller") << QSize(1280, 1400) << true;
}

void MainWindowTest::columnSharesItsHeight()
{
    QFETCH(QSize, size);
    QFETCH(bool, pagesFit);
    TestWindow t;
    t.window()->resize(size);
    QTRY_COMPARE(t.window()->size(), size);
    auto *tabs = t.get<QTabWidget>("optionTabs");
    auto *log = t.get<QTextEdit>("logTextEdit");
    auto *column = t.get<QWidget>("controlColumn");
    // The column's own coordinates, starting at 0, 0; the widgets below are mapped to the same
    // system.
    const QRect inside = column->rect();
    // Nothing cut: the run buttons and a few lines of log always in the column.
    for (const char *name : {"startButton", "simulateButton", "logTextEdit"}) {
        auto *widget = t.get<QWidget>(name);
        const QRect at(widget->mapTo(column, QPoint(0, 0)), widget->size());
        // contains() asks for the whole rectangle, so a button cut off at the lower edge fails
        // even though part of it can be seen. The widget's name is the failure message.
        QVERIFY2(widget->isVisible() && inside.contains(at), name);
    }
    // Five lines of text in the log's own font, so the limit grows with the font: a line spacing
    // of 17 pixels asks for 85.
    QVERIFY2(log->height() >= log->fontMetrics().lineSpacing() * 5,
             qPrintable(QString::number(log->height())));
    // A tall window shows every page whole; the log takes what is left.
    for (int i = 0; i < tabs->count() && pagesFit; ++i) {
        tabs->setCurrentIndex(i);
        auto *area = qobject_cast<QScrollArea *>(tabs->widget(i));
        // A scroll range of 0 means that the whole page is in view. The message carries all the
        // heights that share the column, because a failure can come from any of them.
        QTRY_VERIFY2(area->verticalScrollBar()->maximum() == 0,
                     qPrintable(QStringLiteral("page %1 scrolls %2, log %3, tabs %4, sizes %5 %6")
                                    .arg(i)
                                    .arg(area->verticalScrollBar()->maximum())
                                    .arg(log->height())
                                    .arg(tabs->height())
                                    .arg(t.get<QSplitter>("columnSplitter")->sizes().value(0))
                                    .arg(t.get<QSplitter>("columnSplitter")->sizes().value(1))));
    }
    // In a low window the pages may scroll, but they still get 200 pixels so that they remain
    // usable beside the log.
    if (!pagesFit)
        QVERIFY(tabs->height() >= 200);
}

void MainWindowTest::draggedOptionsHeightIsKept()
{
    TestWindow t;
    t.window()->resize(1400, 1000);
    auto *splitter = t.get<QSplitter>("columnSplitter");
    QTRY_COMPARE(t.window()->height(), 1000);
    // The height the window chose by itself, before any drag; the drag is judged against it.
    const int fitted = splitter->sizes().value(0);
    // Handle 1 lies between the first and the second part. Handle 0 belongs to the outer edge and
    // is always hidden.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    // Real mouse events and not setSizes(), because only a drag tells the window that the user has
    // chosen a height. The points are relative to the handle, so subtracting 150 from y moves it
    // up by that much.
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 150));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 150));
    const int chosen = splitter->sizes().value(0);
    // Of the 150 pixels dragged at least 100 must have taken effect, which leaves room for minimum
    // sizes. The lower limit makes sure that the pages were not collapsed.
    QVERIFY2(chosen > 100 && chosen <= fitted - 100, qPrintable(QString::number(chosen)));
    t.window()->resize(1400, 1200);
    QTRY_COMPARE(t.window()->height(), 1200);
    // The extra 200 pixels of window height must all go to the log; fitting the pages anew would
    // overwrite the user's choice.
    QCOMPARE(splitter->sizes().value(0), chosen);
    // Smaller than the chosen height leaves the log its lines.
    t.window()->resize(1400, 520);
    QTRY_COMPARE(t.window()->height(), 520);
    auto *log = t.get<QTextEdit>("logTextEdit");
    // At 520 pixels the log's five lines come before the dragged height, the same minimum that
    // columnSharesItsHeight checks.
    QVERIFY(log->height() >= log->fontMetrics().lineSpacing() * 5);
}

WINDOW_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
