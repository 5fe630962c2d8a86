#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "processing/ProfileFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString profileFilter = QStringLiteral("Perfiles (*.json)");

// Only an exact item text moves the combo.
void showCorner(QComboBox *combo, const QString &corner)
{
    const int index = combo->findText(corner, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

ProcessingOptions PhotoRenamerGUI::profileOptions() const
{
    // The logo path and ratio are kept also while the logo is switched off.
    ProcessingOptions options = collectOptions();
    options.logoPath = logoPath;
    options.logoRatio = logoRatioSpin->value();
    return options;
}

void PhotoRenamerGUI::savePreset()
{
    const QString path = dialogs->saveFileName(this, QStringLiteral("Guardar Perfil"), profileFilter);
    if (path.isEmpty())
        return;

    // A profile that cannot be written is listed all the same.
    writeProfileFile(path, profileOptions());

    const QString name = QFileInfo(path).baseName();
    const int entry = presetCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry < 0)
        presetCombo->addItem(name, path);
    else
        presetCombo->setItemData(entry, path);
}

void PhotoRenamerGUI::loadPreset()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Cargar Perfil"), profileFilter);
    if (!path.isEmpty())
        loadPresetFromCombo(path);
}

void PhotoRenamerGUI::loadPresetFromCombo(const QString &name)
{
    QString path = name;
    const int entry = presetCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0)
        path = presetCombo->itemData(entry).toString();

    if (path.isEmpty())
        return;
    ProcessingOptions profile = profileOptions();
    if (!readProfileFile(path, profile))
        return;

    logoPath = profile.logoPath;
    logoPathEdit->setText(QFileInfo(logoPath).fileName());
    fontPath = profile.fontPath;
    fontPathEdit->setText(QFileInfo(fontPath).fileName());
    fontSizeRatioSpin->setValue(profile.fontSizeRatio);
    logoRatioSpin->setValue(profile.logoRatio);
    showCorner(logoPositionCombo, profile.logoPosition);
    showCorner(dtPositionCombo, profile.dtPosition);
    showCorner(coordsPositionCombo, profile.coordsPosition);
    showCorner(orientationPositionCombo, profile.orientationPosition);
    compassRatioSpin->setValue(profile.compassRatio);
    showCorner(compassPositionCombo, profile.compassPosition);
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
    fontColorPreview->setStyleSheet(QStringLiteral("background-color: ") + fontColor);

    drawAltitudeCheck->setChecked(profile.drawAltitude);
    showCorner(altitudePositionCombo, profile.altitudePosition);

    updatePreview();
}
