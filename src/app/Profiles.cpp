/*
 * Saves the option controls to profile files and sets the controls from them. The combo box is the
 * index of known profiles: its text is the profile's name and its item data the path, so every
 * load ends in loadProfileFile with a path. The folder of the last successful save is kept in the
 * settings and decides what is listed and where the dialogs open. A load reads the whole file into
 * a ProcessingOptions first and touches the controls only when that worked.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "processing/ProfileFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>

namespace {

const QString profileFilter = QStringLiteral("Perfiles (*.json)");
// Where profiles were last saved; the list shows that folder's profiles.
const QString kProfileFolderKey = QStringLiteral("folders/profiles");

struct Store : QSettings
{
    Store() : QSettings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio")) {}
};

// Only an exact item text moves the combo.
void showCorner(QComboBox *combo, const QString &corner)
{
    // A corner the combo doesn't offer gives -1, and the current choice stays.
    const int index = combo->findText(corner, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

ProcessingOptions PhotoRenamerGUI::profileOptions() const
{
    // The logo path and ratio are kept also while the logo is switched off.
    ProcessingOptions options = collectOptions();
    // These two are set from the window itself, so the result doesn't depend on what
    // collectOptions does with them while the logo is off.
    options.logoPath = logoPath;
    options.logoRatio = logoRatioSpin->value();
    return options;
}

QString PhotoRenamerGUI::profileFolder() const
{
    Store store;
    const QString remembered = store.value(kProfileFolderKey).toString();
    // A remembered folder that no longer exists is passed over for the default one. The default is
    // not checked or created here; while it is missing, the listing just finds no files.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/perfiles");
}

void PhotoRenamerGUI::listProfiles()
{
    const QDir folder(profileFolder());
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    // Listing loads nothing: the options of the last session stay.
    const QSignalBlocker quiet(presetCombo);
    for (const QFileInfo &file : files)
        listProfile(file.absoluteFilePath());
}

// Keeps one entry per name. With /a/obra.json listed, adding /b/obra.json makes the entry "obra"
// point to the second file instead of adding another.
void PhotoRenamerGUI::listProfile(const QString &path)
{
    const QString name = QFileInfo(path).baseName();
    const int entry = presetCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry < 0)
        presetCombo->addItem(name, path);
    else
        presetCombo->setItemData(entry, path);
}

void PhotoRenamerGUI::savePreset()
{
    QString path =
        dialogs->saveFileName(this, QStringLiteral("Guardar Perfil"), profileFilter, profileFolder());
    if (path.isEmpty())
        return;
    // Appends the extension unless it is there in any case: "obra" becomes "obra.json" and
    // "obra.v2" becomes "obra.v2.json", but "obra.JSON" stays as it is.
    if (QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".json");

    QString error;
    if (writeProfileFile(path, profileOptions(), &error)) {
        log(QStringLiteral("Perfil guardado: ") + path);
        Store store;
        // Only a successful save moves the remembered folder, so a failed one does not change
        // where the next listing looks.
        store.setValue(kProfileFolderKey, QFileInfo(path).absolutePath());
    } else {
        log(QStringLiteral("Error: no se pudo guardar el perfil ") + path + QStringLiteral(": ") + error);
    }
    // A profile that cannot be written is listed all the same.
    listProfile(path);
}

void PhotoRenamerGUI::loadPreset()
{
    // The profile chosen in the list; the file dialog only with none listed.
    if (presetCombo->currentIndex() >= 0) {
        loadPresetFromCombo(presetCombo->currentText());
        return;
    }
    openPreset();
}

void PhotoRenamerGUI::openPreset()
{
    const QString path =
        dialogs->openFileName(this, QStringLiteral("Cargar Perfil"), profileFilter, profileFolder());
    if (!path.isEmpty())
        loadProfileFile(path);
}

void PhotoRenamerGUI::loadPresetFromCombo(const QString &name)
{
    // The path comes from the item data, since the name alone doesn't tell the folder. A name that
    // isn't listed loads nothing.
    const int entry = presetCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0)
        loadProfileFile(presetCombo->itemData(entry).toString());
}

void PhotoRenamerGUI::loadProfileFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QString error;
    // Starts from the present options, so a value that readProfileFile leaves alone goes back into
    // its control unchanged. It must be profileOptions, which carries the logo path and ratio
    // whether or not the logo is in use.
    ProcessingOptions profile = profileOptions();
    // On failure the function leaves before any control or member has changed.
    if (!readProfileFile(path, profile, &error)) {
        log(QStringLiteral("Error: no se pudo cargar el perfil ") + path + QStringLiteral(": ") + error);
        return;
    }

    // The paths are set before their fields, so that whatever reacts to the field's change already
    // finds the new file.
    logoPath = profile.logoPath;
    logoPathEdit->setText(QFileInfo(logoPath).fileName());
    fontPath = profile.fontPath;
    fontPathEdit->setText(QFileInfo(fontPath).fileName());
    // The spin boxes hold a value to their own range and decimals, so what they end up with can
    // differ from the profile's number.
    fontSizeRatioSpin->setValue(profile.fontSizeRatio);
    logoRatioSpin->setValue(profile.logoRatio);
    showCorner(logoPositionCombo, profile.logoPosition);
    showCorner(dtPositionCombo, profile.dtPosition);
    showCorner(coordsPositionCombo, profile.coordsPosition);
    showCorner(orientationPositionCombo, profile.orientationPosition);
    compassRatioSpin->setValue(profile.compassRatio);
    showCorner(compassPositionCombo, profile.compassPosition);
    // The style goes by its position in the combo, not by its text as the corners do. Reordering
    // the entries would change which style a profile selects.
    compassStyleCombo->setCurrentIndex(profile.compassStyle);
    rotateCompassCheck->setChecked(profile.rotateCompass);

    compassArrowColor = profile.compassArrowColor;
    compassArrowColorPreview->setStyleSheet(QStringLiteral("background-color: ") + compassArrowColor.name());

    usePrefixCheck->setChecked(profile.usePrefix);
    prefixEdit->setText(profile.prefix);
    renamePhotosCheck->setChecked(profile.renamePhotos);
    drawDataCheck->setChecked(profile.drawData);
    drawOrientationCheck->setChecked(profile.drawOrientation);
    drawTimeCheck->setChecked(profile.drawTime);
    addCompassCheck->setChecked(profile.addCompass);
    bgTextCheck->setChecked(profile.bgText);
    drawGeoCheck->setChecked(profile.drawGeo);

    // The colour keeps its spelling unless the profile changes it.
    if (QColor(fontColor) != profile.fontColor)
        fontColor = profile.fontColor.name();
    // Repainted in either case. White kept as #FFFFFF equals the profile's white, so fontColor is
    // not rewritten as #ffffff.
    fontColorPreview->setStyleSheet(QStringLiteral("background-color: ") + fontColor);

    drawAltitudeCheck->setChecked(profile.drawAltitude);
    showCorner(altitudePositionCombo, profile.altitudePosition);
    showTrackOptions(profile);
    altitudeFromModelCheck->setChecked(profile.altitudeFromTerrainModel);
    reprocessProcessedCheck->setChecked(profile.reprocessProcessed);
    keepJpegQualityCheck->setChecked(profile.keepJpegQuality);

    log(QStringLiteral("Perfil cargado: ") + path);
    // Colours and paths are plain members that signal nothing when they change, so the preview is
    // asked for once everything is in place.
    updatePreview();
}
