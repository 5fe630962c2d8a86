/*
 * Checks that the look of the stamped photos survives being saved to a JSON profile and loaded
 * again, and what damaged or partial profiles do to the window. Most tests set one look through
 * the widgets, take a snapshot of everything visible, save or load a file, and compare a second
 * snapshot with the first. File and colour dialogs take their answers from queues, so an answer is
 * queued before the button that opens the dialog is clicked. An empty queue acts as a cancelled
 * dialog. Other tests cover the list of profiles, the log lines, the defaults and the terrain
 * altitude option.
 */
#include "TestPhotos.h"
#include "WindowTestSupport.h"
#include "processing/DefaultOptions.h"
#include "processing/ProfileFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace windowtest;

namespace {

// These are object names of widgets, not profile keys. The list goes beyond the boxes a Look sets:
// useLogoCheck, includeSubdirsCheck, makeBackupCheck, useOutputDirCheck and embedTxtInExifCheck
// are here to show that loading leaves them alone.
const char *const checkNames[] = {"rotateCompassCheck", "usePrefixCheck",       "renamePhotosCheck",
                                  "drawDataCheck",      "drawOrientationCheck", "drawTimeCheck",
                                  "addCompassCheck",    "bgTextCheck",          "drawGeoCheck",
                                  "drawAltitudeCheck",  "useLogoCheck",         "includeSubdirsCheck",
                                  "makeBackupCheck",    "useOutputDirCheck",    "embedTxtInExifCheck"};
const char *const comboNames[] = {"logoPositionCombo",        "dtPositionCombo",      "coordsPositionCombo",
                                  "orientationPositionCombo", "compassPositionCombo", "altitudePositionCombo",
                                  "compassStyleCombo"};
const char *const spinNames[] = {"fontSizeRatioSpin", "logoRatioSpin", "compassRatioSpin"};
const char *const editNames[] = {"logoPathEdit", "fontPathEdit", "prefixEdit",
                                 "photoDirEdit", "txtPathEdit",  "outputDirEdit"};

// Everything a profile can touch, and the neighbours it must leave alone.
QVariantMap snapshot(const TestWindow &t)
{
    // Values are stored under widget names and, further down, under option names. Comparing two
    // maps compares every entry, so one changed widget is enough to make them differ.
    QVariantMap m;
    for (const char *name : checkNames)
        m.insert(name, t.get<QCheckBox>(name)->isChecked());
    for (const char *name : comboNames)
        m.insert(name, t.get<QComboBox>(name)->currentText());
    for (const char *name : spinNames)
        m.insert(name, t.get<QDoubleSpinBox>(name)->value());
    for (const char *name : editNames)
        m.insert(name, t.get<QLineEdit>(name)->text());
    m.insert("fontColorPreview", t.get<QLabel>("fontColorPreview")->styleSheet());
    m.insert("compassArrowColorPreview", t.get<QLabel>("compassArrowColorPreview")->styleSheet());
    // The logo box is switched on just for collectOptions and then put back, so that logoPath is
    // read under the same condition in every snapshot. The real state of the box was recorded
    // above, before this change.
    const bool logoOn = t.get<QCheckBox>("useLogoCheck")->isChecked();
    t.get<QCheckBox>("useLogoCheck")->setChecked(true);
    const ProcessingOptions o = t.window()->collectOptions();
    t.get<QCheckBox>("useLogoCheck")->setChecked(logoOn);
    // The path boxes show only the file name, so the full paths have to come from the options.
    m.insert("logoPath", o.logoPath);
    m.insert("fontPath", o.fontPath);
    m.insert("fontColor", o.fontColor.name());
    // An invalid QColor also gives #000000 as its name. The separate word keeps it apart from a
    // real black.
    m.insert("compassArrowColor",
             o.compassArrowColor.isValid() ? o.compassArrowColor.name() : QString("invalid"));
    return m;
}

// One look: a value for every profile key.
struct Look
{
    // lookA and lookB fill this struct by position, so their lists have to follow the order of the
    // fields. A field added in the middle shifts the values after it, and between neighbours of
    // one type the compiler would not notice.
    QString logoPath, fontPath;
    double fontSizeRatio, logoRatio, compassRatio;
    QString logoPosition, dtPosition, coordsPosition, orientationPosition, compassPosition, altitudePosition;
    // An index into the style combo, unlike the positions above, which are the texts of their
    // combos.
    int compassStyle;
    QColor arrow, text;
    bool rotateCompass, usePrefix, renamePhotos, drawData, drawOrientation, drawTime, addCompass, bgText,
        drawGeo, drawAltitude;
    QString prefix;
};

// Sets a look the way a user would, through buttons, dialogs and boxes. Widgets outside the look,
// such as the logo box, stay as they are.
void apply(TestWindow &t, const Look &look)
{
    // Answers are used in the order they were queued, so the logo comes first here and its button
    // is clicked first. The two colours below follow the same rule: arrow, then text.
    t.dialogs().openFiles += {look.logoPath, look.fontPath};
    t.get<QPushButton>("selectLogoButton")->click();
    t.get<QPushButton>("selectFontButton")->click();
    t.dialogs().colours += {look.arrow, look.text};
    t.get<QPushButton>("selectCompassArrowColorButton")->click();
    t.get<QPushButton>("selectColorButton")->click();
    t.get<QDoubleSpinBox>("fontSizeRatioSpin")->setValue(look.fontSizeRatio);
    t.get<QDoubleSpinBox>("logoRatioSpin")->setValue(look.logoRatio);
    t.get<QDoubleSpinBox>("compassRatioSpin")->setValue(look.compassRatio);
    // On a combo that is not editable, setCurrentText changes nothing if no item has that text, so
    // the looks have to use texts the combos hold.
    t.get<QComboBox>("logoPositionCombo")->setCurrentText(look.logoPosition);
    t.get<QComboBox>("dtPositionCombo")->setCurrentText(look.dtPosition);
    t.get<QComboBox>("coordsPositionCombo")->setCurrentText(look.coordsPosition);
    t.get<QComboBox>("orientationPositionCombo")->setCurrentText(look.orientationPosition);
    t.get<QComboBox>("compassPositionCombo")->setCurrentText(look.compassPosition);
    t.get<QComboBox>("altitudePositionCombo")->setCurrentText(look.altitudePosition);
    t.get<QComboBox>("compassStyleCombo")->setCurrentIndex(look.compassStyle);
    // Renaming first, so that the prefix box can be set either way.
    t.get<QCheckBox>("renamePhotosCheck")->setChecked(true);
    t.get<QCheckBox>("usePrefixCheck")->setChecked(look.usePrefix);
    t.get<QCheckBox>("renamePhotosCheck")->setChecked(look.renamePhotos);
    t.get<QLineEdit>("prefixEdit")->setText(look.prefix);
    t.get<QCheckBox>("rotateCompassCheck")->setChecked(look.rotateCompass);
    t.get<QCheckBox>("drawDataCheck")->setChecked(look.drawData);
    t.get<QCheckBox>("drawOrientationCheck")->setChecked(look.drawOrientation);
    t.get<QCheckBox>("drawTimeCheck")->setChecked(look.drawTime);
    t.get<QCheckBox>("addCompassCheck")->setChecked(look.addCompass);
    t.get<QCheckBox>("bgTextCheck")->setChecked(look.bgText);
    t.get<QCheckBox>("drawGeoCheck")->setChecked(look.drawGeo);
    t.get<QCheckBox>("drawAltitudeCheck")->setChecked(look.drawAltitude);
}

// The logo and font paths name files that are never created. Only the paths travel through a
// profile.
Look lookA(const QTemporaryDir &dir)
{
    return {dir.filePath("a/logo.png"),
            dir.filePath("a/letra.ttf"),
            0.05,
            0.1,
            0.3,
            "abajo-derecha",
            "arriba-izquierda",
            "arriba-derecha",
            "abajo-izquierda",
            "arriba-derecha",
            "arriba-izquierda",
            1,
            QColor(0, 255, 0),
            QColor(0x12, 0x34, 0x56),
            true,
            true,
            false,
            false,
            false,
            false,
            false,
            false,
            true,
            false,
            "ABC_"};
}

// Differs from lookA in every field, so an option that a load fails to bring back shows up as a
// leftover of this look.
Look lookB(const QTemporaryDir &dir)
{
    return {dir.filePath("b/otro-logo.png"),
            dir.filePath("b/otra.otf"),
            0.1,
            0.25,
            0.4,
            "arriba-derecha",
            "abajo-derecha",
            "abajo-izquierda",
            "arriba-derecha",
            "abajo-derecha",
            "abajo-derecha",
            3,
            QColor(0, 0, 255),
            QColor(0xfe, 0xdc, 0xba),
            false,
            false,
            true,
            true,
            true,
            true,
            true,
            true,
            false,
            true,
            "ZZ_"};
}

// Replaces a file that is already there, which lets a test use one path twice. The folder has to
// exist. The content is on disk once the function returns, as the file closes with its scope.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Returns an empty object if the file cannot be opened or does not hold a JSON object, so the
// checks on its keys fail instead of this helper.
QJsonObject readProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Through the file dialog, whatever the list holds.
void load(TestWindow &t, const QString &path)
{
    // openPresetButton asks for a file even when profiles are listed. loadPresetButton would take
    // the listed entry instead.
    t.dialogs().openFiles.append(path);
    t.get<QPushButton>("openPresetButton")->click();
}

} // namespace

// Qt Test runs ignoredFiles once for each row of ignoredFiles_data, pairing the two by name. The
// other slots run once.
class ProfilesTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void baseNames();
    void unwritableProfileStillListed();
    void missingKeys();
    void wrongTypes();
    void ignoredFiles_data();
    void ignoredFiles();
    void logoPathKeptWithLogoOff();
    void loadingRefreshesThePreview();
    void freshWindowHasTheCoreDefaults();
    void savingAndLoadingSaySo();
    void profileFolderListedAtStart();
    void terrainAltitudeOption();
};

void ProfilesTest::roundTrip()
{
    QTemporaryDir dir;
    TestWindow t;
    apply(t, lookA(dir));
    const QVariantMap saved = snapshot(t);

    // The two dots matter: the list shows the name up to the first one, so this profile appears as
    // "mi".
    const QString path = dir.filePath("mi.perfil.json");
    t.dialogs().saveFiles.append(path);
    t.get<QPushButton>("savePresetButton")->click();
    QCOMPARE(t.dialogs().requests.last().title, QStringLiteral("Guardar Perfil"));
    QCOMPARE(t.dialogs().requests.last().filter, QStringLiteral("Perfiles (*.json)"));

    const QJsonObject profile = readProfile(path);
    // The exact number of keys. Adding a key to the profile or removing one means changing this
    // number too.
    QCOMPARE(profile.size(), 32);
    // The fallback is the opposite of the expected value, here and in the next line, so a missing
    // key fails instead of passing by its default.
    QCOMPARE(profile.value("reprocessProcessed").toBool(true), false);
    QCOMPARE(profile.value("keepJpegQuality").toBool(false), true);
    QCOMPARE(profile.value("logoPath").toString(), dir.filePath("a/logo.png"));
    QCOMPARE(profile.value("fontPath").toString(), dir.filePath("a/letra.ttf"));
    QCOMPARE(profile.value("fontSizeRatio").toDouble(), 0.05);
    QCOMPARE(profile.value("compassStyle").toInt(-1), 1);
    // Colours are stored as #rrggbb: QColor(0, 255, 0) becomes #00ff00.
    QCOMPARE(profile.value("compassArrowColor").toString(), QStringLiteral("#00ff00"));
    QCOMPARE(profile.value("fontColor").toString(), QStringLiteral("#123456"));
    QCOMPARE(profile.value("prefix").toString(), QStringLiteral("ABC_"));
    QCOMPARE(profile.value("dtPosition").toString(), QStringLiteral("arriba-izquierda"));
    for (const char *key :
         {"rotateCompass", "usePrefix", "renamePhotos", "drawData", "drawOrientation", "drawTime",
          "addCompass", "bgText", "drawGeo", "drawAltitude", "altitudeFromTerrainModel"})
        QVERIFY2(profile.value(key).isBool(), key);
    // Look A has drawGeo on and renamePhotos off, so one value of each kind is checked against a
    // mix-up.
    QCOMPARE(profile.value("drawGeo").toBool(), true);
    QCOMPARE(profile.value("renamePhotos").toBool(), false);

    // The first entry became current and was read back at once.
    auto *presets = t.get<QComboBox>("presetCombo");
    QCOMPARE(presets->count(), 1);
    QCOMPARE(presets->itemText(0), QStringLiteral("mi"));
    QCOMPARE(presets->itemData(0).toString(), path);
    QCOMPARE(snapshot(t), saved);

    // The other look is set in between, and seen to differ, so that the comparison after loading
    // cannot pass merely because nothing had changed.
    apply(t, lookB(dir));
    QVERIFY(snapshot(t) != saved);
    load(t, path);
    QCOMPARE(t.dialogs().requests.last().title, QStringLiteral("Cargar Perfil"));
    QCOMPARE(t.dialogs().requests.last().filter, QStringLiteral("Perfiles (*.json)"));
    QCOMPARE(snapshot(t), saved);
    // Only the last part of the path is shown. The full path was compared within the snapshot.
    QCOMPARE(t.get<QLineEdit>("logoPathEdit")->text(), QStringLiteral("logo.png"));
    QCOMPARE(t.get<QLineEdit>("fontPathEdit")->text(), QStringLiteral("letra.ttf"));
    QCOMPARE(t.get<QLabel>("fontColorPreview")->styleSheet(), QStringLiteral("background-color: #123456"));
    QCOMPARE(t.get<QLabel>("compassArrowColorPreview")->styleSheet(),
             QStringLiteral("background-color: #00ff00"));
    // Loading a file does not list it.
    QCOMPARE(presets->count(), 1);
}

void ProfilesTest::baseNames()
{
    QTemporaryDir dir;
    // Saving does not create folders, so the one for the second campo.json has to be there
    // beforehand.
    QVERIFY(QDir().mkpath(dir.filePath("otra")));
    TestWindow t;
    auto *presets = t.get<QComboBox>("presetCombo");

    // Queues the answer and clicks at once, so each call uses up exactly its own path.
    const auto save = [&t](const QString &path) {
        t.dialogs().saveFiles.append(path);
        t.get<QPushButton>("savePresetButton")->click();
    };
    save(dir.filePath("campo.final.json"));
    save(dir.filePath("costa.json"));
    QCOMPARE(presets->count(), 2);
    QCOMPARE(presets->itemText(0), QStringLiteral("campo"));
    QCOMPARE(presets->itemData(0).toString(), dir.filePath("campo.final.json"));
    QCOMPARE(presets->itemText(1), QStringLiteral("costa"));
    // Saving a second profile leaves the first one current.
    QCOMPARE(presets->currentIndex(), 0);

    save(dir.filePath("otra/campo.json"));
    // This file's name is also "campo" up to the first dot, so it takes over the existing entry.
    // The count stays at two and entry 0 now points to otra/campo.json.
    QCOMPARE(presets->count(), 2);
    QCOMPARE(presets->itemData(0).toString(), dir.filePath("otra/campo.json"));
    QVERIFY(QFile::exists(dir.filePath("otra/campo.json")));

    // The name is compared exactly.
    save(dir.filePath("Campo.json"));
    QCOMPARE(presets->count(), 3);

    // A cancelled dialog saves and lists nothing.
    t.get<QPushButton>("savePresetButton")->click();
    QCOMPARE(presets->count(), 3);

    // Choosing an entry loads the file behind it.
    apply(t, lookA(dir));
    save(dir.filePath("a.json"));
    // Taken after saving, while look A is still set. It is what a.json has to bring back.
    const QVariantMap lookOfA = snapshot(t);
    apply(t, lookB(dir));
    // findText matches the whole text, so "a" does not hit "campo". A combo signals only a change
    // of index, so another entry has to be current for this to load the file.
    presets->setCurrentIndex(presets->findText("a"));
    QCOMPARE(snapshot(t), lookOfA);
}

void ProfilesTest::unwritableProfileStillListed()
{
    QTemporaryDir dir;
    TestWindow t;
    // The folder in this path does not exist, so the file cannot be written.
    const QString path = dir.filePath("no-existe/perfil.json");
    t.dialogs().saveFiles.append(path);
    t.get<QPushButton>("savePresetButton")->click();
    QVERIFY(!QFile::exists(path));
    auto *presets = t.get<QComboBox>("presetCombo");
    // The entry is listed with its path although no file is behind it, and the user gets no
    // message box.
    QCOMPARE(presets->count(), 1);
    QCOMPARE(presets->itemText(0), QStringLiteral("perfil"));
    QCOMPARE(presets->itemData(0).toString(), path);
    QVERIFY(t.dialogs().boxes.isEmpty());
}

void ProfilesTest::missingKeys()
{
    QTemporaryDir dir;
    TestWindow t;
    apply(t, lookA(dir));
    QVariantMap expected = snapshot(t);
    // What a missing key does depends on the key. The logo path, font path, compass style and
    // arrow colour go back to defaults, and so are changed here. Everything else keeps the value
    // of look A.
    expected["logoPath"] = QString();
    expected["logoPathEdit"] = QString();
    expected["fontPath"] = QString();
    expected["fontPathEdit"] = QString();
    expected["compassStyleCombo"] = QStringLiteral("Estilo Puntos");
    // Look A had a green arrow (#00ff00), so the red shows that the default was applied.
    expected["compassArrowColor"] = QStringLiteral("#ff0000");
    expected["compassArrowColorPreview"] = QStringLiteral("background-color: #ff0000");

    const QString path = dir.filePath("vacio.json");
    // A valid object without a single known key: it is loaded, not rejected, which is what sets it
    // apart from the files in ignoredFiles.
    writeFile(path, "{\"otraClave\": 1}");
    load(t, path);
    QCOMPARE(snapshot(t), expected);
}

void ProfilesTest::wrongTypes()
{
    QTemporaryDir dir;
    TestWindow t;
    apply(t, lookA(dir));
    QVariantMap expected = snapshot(t);
    // For the paths and the compass style a value of the wrong type counts like a missing one. For
    // the arrow colour it does not: a missing key gives red, a wrong one an invalid colour.
    expected["logoPath"] = QString();
    expected["logoPathEdit"] = QString();
    expected["fontPath"] = QString();
    expected["fontPathEdit"] = QString();
    expected["compassStyleCombo"] = QStringLiteral("Estilo Puntos");
    // Not a colour name: the arrow colour is invalid and shows black.
    expected["compassArrowColor"] = QStringLiteral("invalid");
    expected["compassArrowColorPreview"] = QStringLiteral("background-color: #000000");

    const QString path = dir.filePath("tipos.json");
    // Values are not converted: the text "0.1" is no number and "true" is no boolean, so the size
    // ratio stays at 0.05 and the box stays as look A set it. "centro" is no position in the
    // combos and "Abajo-Derecha" differs in case, so those combos keep their entries as well.
    writeFile(path, R"({
        "logoPath": 5, "fontPath": true, "fontSizeRatio": "0.1", "logoRatio": null,
        "logoPosition": 3, "dtPosition": "centro", "coordsPosition": "Abajo-Derecha",
        "orientationPosition": ["abajo-derecha"], "compassRatio": [], "compassPosition": {},
        "compassStyle": "1", "compassArrowColor": 12, "rotateCompass": "true", "usePrefix": 1,
        "prefix": false, "renamePhotos": null, "drawData": "yes", "drawOrientation": 0,
        "drawTime": [], "addCompass": {}, "bgText": "false", "drawGeo": 1.0, "fontColor": 7,
        "drawAltitude": "no", "altitudePosition": 2
    })");
    load(t, path);
    QCOMPARE(snapshot(t), expected);

    // A style index the combo does not hold selects the first style.
    t.get<QComboBox>("compassStyleCombo")->setCurrentIndex(3);
    writeFile(path, R"({"compassStyle": 9, "compassArrowColor": "no-es-un-color"})");
    load(t, path);
    QCOMPARE(t.get<QComboBox>("compassStyleCombo")->currentIndex(), 0);
    QCOMPARE(t.get<QLabel>("compassArrowColorPreview")->styleSheet(),
             QStringLiteral("background-color: #000000"));
}

void ProfilesTest::ignoredFiles_data()
{
    QTest::addColumn<QString>("name");
    // QByteArray("") is empty but not null, so that row writes a file of zero bytes. QByteArray()
    // is null and writes nothing.
    QTest::addColumn<QByteArray>("content"); // null: not written
    // The array and the broken file both carry drawData as false, while look B has it on, so a
    // load that used any part of them would show in the snapshot.
    QTest::newRow("JSON array") << "lista.json" << QByteArray(R"([{"drawData": false}])");
    QTest::newRow("invalid JSON") << "roto.json" << QByteArray(R"({"drawData": false, "compassStyle": )");
    QTest::newRow("empty file") << "nada.json" << QByteArray("");
    QTest::newRow("missing file") << "no-existe.json" << QByteArray();
    // Its folder is created in the test itself, which knows this row by its name.
    QTest::newRow("a folder") << "carpeta.json" << QByteArray();
    // An empty name means that no path is queued at all.
    QTest::newRow("cancelled dialog") << QString() << QByteArray();
}

void ProfilesTest::ignoredFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // Kept empty for the cancelled row, because the code below tells the rows apart by it.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (!content.isNull())
        writeFile(path, content);
    if (name == "carpeta.json")
        QVERIFY(QDir().mkpath(path));

    TestWindow t;
    // Every option of this look differs from lookA, and the snapshot after the load has to equal
    // the one taken now.
    apply(t, lookB(dir));
    const QVariantMap before = snapshot(t);
    const QStringList logBefore = t.logLines();
    if (path.isEmpty())
        t.get<QPushButton>("loadPresetButton")->click();
    else
        load(t, path);
    QCOMPARE(snapshot(t), before);
    QVERIFY(t.dialogs().boxes.isEmpty());
    // Said in the log, without a box.
    const QStringList added = t.logLines().mid(logBefore.size());
    if (path.isEmpty()) {
        QVERIFY(added.isEmpty());
    } else {
        QCOMPARE(added.size(), 1);
        // Only the beginning is compared, as the reason after the colon depends on what is wrong
        // with the file.
        QVERIFY2(added.first().startsWith(QStringLiteral("Error: no se pudo cargar el perfil ") + path +
                                          QStringLiteral(": ")),
                 qPrintable(added.first()));
    }
}

void ProfilesTest::logoPathKeptWithLogoOff()
{
    QTemporaryDir dir;
    TestWindow t;
    apply(t, lookA(dir));
    // Switched off before saving: the profile has to hold the chosen path whether or not the logo
    // is in use.
    t.get<QCheckBox>("useLogoCheck")->setChecked(false);
    const QString path = dir.filePath("sin-logo.json");
    t.dialogs().saveFiles.append(path);
    t.get<QPushButton>("savePresetButton")->click();
    QCOMPARE(readProfile(path).value("logoPath").toString(), dir.filePath("a/logo.png"));

    // Switched on again although the profile was saved with it off. The box staying on after the
    // load shows that its state does not come from the profile.
    t.get<QCheckBox>("useLogoCheck")->setChecked(true);
    load(t, path);
    QVERIFY(t.get<QCheckBox>("useLogoCheck")->isChecked());
    QCOMPARE(t.window()->collectOptions().logoPath, dir.filePath("a/logo.png"));
}

void ProfilesTest::loadingRefreshesThePreview()
{
    QTemporaryDir dir;
    QVERIFY(testphotos::writePhoto(dir.filePath("foto.jpg")));
    const QString path = dir.filePath("p.json");
    // An empty object is a valid profile, so the load goes through.
    writeFile(path, "{}");

    TestWindow t;
    t.get<QLineEdit>("photoDirEdit")->setText(dir.path());
    auto *label = t.get<QLabel>("previewLabel");
    // The first picture has to be complete before its key is taken. Otherwise its late arrival
    // would look like the refresh being tested.
    QVERIFY(t.settlePreview());
    QVERIFY(!label->pixmap().isNull());
    // A pixmap's cache key identifies its content, so a new key means the label got a new picture
    // even if both look alike.
    const qint64 before = label->pixmap().cacheKey();
    load(t, path);
    QVERIFY(t.settlePreview());
    QVERIFY(label->pixmap().cacheKey() != before);
}

// Tools that run a batch without the window start from the same options.
void ProfilesTest::freshWindowHasTheCoreDefaults()
{
    TestWindow t;
    // Nothing is set before this, so these are the values the window starts with.
    const ProcessingOptions window = t.window()->profileOptions();
    const ProcessingOptions core = defaultProcessingOptions();
    // Comparing the JSON covers all profile keys at once and grows with them. Options that are not
    // part of a profile have to be compared one by one below, and a new one needs its own line.
    QCOMPARE(profileToJson(window), profileToJson(core));
    QCOMPARE(window.fontColor, core.fontColor);
    QCOMPARE(window.useExif, core.useExif);
    QCOMPARE(window.txtPath, core.txtPath);
    QCOMPARE(window.includeSubdirs, core.includeSubdirs);
    QCOMPARE(window.embedTxtInExif, core.embedTxtInExif);
    QCOMPARE(window.makeBackup, core.makeBackup);
    QCOMPARE(window.useOutputDir, core.useOutputDir);
    QCOMPARE(window.outputDir, core.outputDir);
    QCOMPARE(window.jpegQuality, core.jpegQuality);
}

void ProfilesTest::savingAndLoadingSaySo()
{
    QTemporaryDir dir;
    TestWindow t;
    // Typed without an ending: the file is saved as campo.json and nothing is written under the
    // bare name.
    const QString typed = dir.filePath("campo");
    // An ending in capitals counts as present. The error below names otro.JSON with nothing added.
    t.dialogs().saveFiles << typed << dir.filePath("no-existe/otro.JSON");
    t.get<QPushButton>("savePresetButton")->click();
    QVERIFY(QFile::exists(typed + ".json"));
    QVERIFY(!QFile::exists(typed));
    QVERIFY(t.logLines().contains(QStringLiteral("Perfil guardado: ") + typed + ".json"));
    // Listing the first entry loaded it back.
    QCOMPARE(t.logLines().last(), QStringLiteral("Perfil cargado: ") + typed + ".json");

    // Uses the second queued path, whose folder does not exist, so the save fails and only the log
    // says so.
    t.get<QPushButton>("savePresetButton")->click();
    QVERIFY(t.logLines().last().startsWith(QStringLiteral("Error: no se pudo guardar el perfil ") +
                                           dir.filePath("no-existe/otro.JSON") + ": "));
    // The save dialog opened in the folder of the last profile saved.
    QCOMPARE(t.dialogs().requests.last().folder, dir.path());
}

void ProfilesTest::profileFolderListedAtStart()
{
    QTemporaryDir dir;
    const Look lookOfB = lookB(dir);
    {
        TestWindow t;
        // zeta gets look A and is saved first. beta gets look B and comes second, so the order of
        // saving is the reverse of the alphabet.
        apply(t, lookA(dir));
        t.dialogs().saveFiles << dir.filePath("zeta.json");
        t.get<QPushButton>("savePresetButton")->click();
        apply(t, lookOfB);
        t.dialogs().saveFiles << dir.filePath("beta.json");
        t.get<QPushButton>("savePresetButton")->click();
        // A file with another ending in the same folder, which must not appear in the list.
        writeFile(dir.filePath("notas.txt"), "no es un perfil");
        // Closed before the second window is built, because that one has to bring back the options
        // this session ended with.
        QVERIFY(t.window()->close());
    }

    TestWindow t(true);
    auto *presets = t.get<QComboBox>("presetCombo");
    QCOMPARE(presets->count(), 2);
    // Listed by name, not in the order of saving, and without notas.txt.
    QCOMPARE(presets->itemText(0), QStringLiteral("beta"));
    QCOMPARE(presets->itemText(1), QStringLiteral("zeta"));
    QCOMPARE(presets->itemData(1).toString(), dir.filePath("zeta.json"));
    // Listing loads nothing: the window shows the last session's options.
    const QVariantMap restored = snapshot(t);
    QVERIFY(!t.logText().contains(QStringLiteral("Perfil cargado")));

    // "Cargar" loads the entry chosen in the list, without a dialog.
    presets->setCurrentIndex(1);
    const QVariantMap lookOfZeta = snapshot(t);
    QVERIFY(lookOfZeta != restored);
    apply(t, lookOfB);
    // An unchanged number of requests after the click proves that no dialog was opened.
    const int requests = t.dialogs().requests.size();
    t.get<QPushButton>("loadPresetButton")->click();
    QCOMPARE(t.dialogs().requests.size(), requests);
    QCOMPARE(snapshot(t), lookOfZeta);
    QCOMPARE(t.logLines().last(), QStringLiteral("Perfil cargado: ") + dir.filePath("zeta.json"));
}

void ProfilesTest::terrainAltitudeOption()
{
    // Stored directly, as this test does not set the path through the window. The file need not
    // exist, since nothing here reads the model.
    QSettings().setValue("altitude/demPath", "/mdt/valle.tif");
    QTemporaryDir dir;
    TestWindow t;
    auto *check = t.get<QCheckBox>("altitudeFromModelCheck");
    QCOMPARE(check->text(), QStringLiteral("Altitud desde el modelo local cuando la foto no la tiene"));
    // Off by default, even with a model path in the settings.
    QVERIFY(!check->isChecked());
    QVERIFY(!t.window()->collectOptions().altitudeFromTerrainModel);

    // The batch gets the model file of the settings with the option.
    check->setChecked(true);
    const ProcessingOptions options = t.window()->collectOptions();
    QVERIFY(options.altitudeFromTerrainModel);
    QCOMPARE(options.terrainModelPath, QStringLiteral("/mdt/valle.tif"));

    // The option travels with a profile.
    const QString path = dir.filePath("mdt.json");
    t.dialogs().saveFiles.append(path);
    t.get<QPushButton>("savePresetButton")->click();
    // The fallback is false, so a profile without the key fails here.
    QCOMPARE(readProfile(path).value("altitudeFromTerrainModel").toBool(false), true);
    // Unticked so that the load has something to restore. The profile just saved is the first
    // entry and so the current one, and the button loads it without a dialog.
    check->setChecked(false);
    t.get<QPushButton>("loadPresetButton")->click();
    QVERIFY(check->isChecked());
    // Taken out again so that the path does not stay behind in the settings.
    QSettings().remove("altitude/demPath");
}

WINDOW_TEST_MAIN(ProfilesTest)
#include "ProfilesTest.moc"
