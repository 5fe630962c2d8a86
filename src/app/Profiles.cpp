#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>

namespace {

const QString profileFilter = QStringLiteral("Perfiles (*.json)");

// A key of the wrong JSON type counts as missing.
void loadBool(const QJsonObject &profile, const char *key, QCheckBox *check)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (value.isBool())
        check->setChecked(value.toBool());
}

void loadRatio(const QJsonObject &profile, const char *key, QDoubleSpinBox *spin)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (value.isDouble())
        spin->setValue(value.toDouble());
}

// Only an exact item text moves the combo.
void loadPosition(const QJsonObject &profile, const char *key, QComboBox *combo)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    if (!value.isString())
        return;
    const int index = combo->findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

QString loadString(const QJsonObject &profile, const char *key)
{
    return profile.value(QLatin1String(key)).toString();
}

} // namespace

void PhotoRenamerGUI::savePreset()
{
    const QString path = dialogs->saveFileName(this, QStringLiteral("Guardar Perfil"), profileFilter);
    if (path.isEmpty())
        return;

    QJsonObject profile;
    profile.insert(QStringLiteral("logoPath"), logoPath);
    profile.insert(QStringLiteral("fontPath"), fontPath);
    profile.insert(QStringLiteral("fontSizeRatio"), fontSizeRatioSpin->value());
    profile.insert(QStringLiteral("logoRatio"), logoRatioSpin->value());
    profile.insert(QStringLiteral("logoPosition"), logoPositionCombo->currentText());
    profile.insert(QStringLiteral("dtPosition"), dtPositionCombo->currentText());
    profile.insert(QStringLiteral("coordsPosition"), coordsPositionCombo->currentText());
    profile.insert(QStringLiteral("orientationPosition"), orientationPositionCombo->currentText());
    profile.insert(QStringLiteral("compassRatio"), compassRatioSpin->value());
    profile.insert(QStringLiteral("compassPosition"), compassPositionCombo->currentText());
    profile.insert(QStringLiteral("compassStyle"), compassStyleCombo->currentIndex());
    profile.insert(QStringLiteral("compassArrowColor"), compassArrowColor.name());
    profile.insert(QStringLiteral("rotateCompass"), rotateCompassCheck->isChecked());
    profile.insert(QStringLiteral("usePrefix"), usePrefixCheck->isChecked());
    profile.insert(QStringLiteral("prefix"), prefixEdit->text());
    profile.insert(QStringLiteral("renamePhotos"), renamePhotosCheck->isChecked());
    profile.insert(QStringLiteral("drawData"), drawDataCheck->isChecked());
    profile.insert(QStringLiteral("drawOrientation"), drawOrientationCheck->isChecked());
    profile.insert(QStringLiteral("drawTime"), drawTimeCheck->isChecked());
    profile.insert(QStringLiteral("addCompass"), addCompassCheck->isChecked());
    profile.insert(QStringLiteral("bgText"), bgTextCheck->isChecked());
    profile.insert(QStringLiteral("drawGeo"), drawGeoCheck->isChecked());
    profile.insert(QStringLiteral("fontColor"), fontColor);
    profile.insert(QStringLiteral("drawAltitude"), drawAltitudeCheck->isChecked());
    profile.insert(QStringLiteral("altitudePosition"), altitudePositionCombo->currentText());

    // All or nothing: an interrupted write leaves the previous profile.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(profile).toJson(QJsonDocument::Indented));
        file.commit();
    }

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonObject profile = document.object();

    logoPath = loadString(profile, "logoPath");
    logoPathEdit->setText(QFileInfo(logoPath).fileName());
    fontPath = loadString(profile, "fontPath");
    fontPathEdit->setText(QFileInfo(fontPath).fileName());
    loadRatio(profile, "fontSizeRatio", fontSizeRatioSpin);
    loadRatio(profile, "logoRatio", logoRatioSpin);
    loadPosition(profile, "logoPosition", logoPositionCombo);
    loadPosition(profile, "dtPosition", dtPositionCombo);
    loadPosition(profile, "coordsPosition", coordsPositionCombo);
    loadPosition(profile, "orientationPosition", orientationPositionCombo);
    loadRatio(profile, "compassRatio", compassRatioSpin);
    loadPosition(profile, "compassPosition", compassPositionCombo);

    // An index the combo does not hold would leave it without a style.
    const int style = profile.value(QLatin1String("compassStyle")).toInt(0);
    compassStyleCombo->setCurrentIndex(style >= 0 && style < compassStyleCombo->count() ? style : 0);

    loadBool(profile, "rotateCompass", rotateCompassCheck);

    const QJsonValue arrow = profile.value(QLatin1String("compassArrowColor"));
    compassArrowColor = arrow.isUndefined() ? QColor(Qt::red) : QColor(arrow.toString());
    compassArrowColorPreview->setStyleSheet(QStringLiteral("background-color: ") + compassArrowColor.name());

    loadBool(profile, "usePrefix", usePrefixCheck);
    const QJsonValue prefix = profile.value(QLatin1String("prefix"));
    if (prefix.isString())
        prefixEdit->setText(prefix.toString());
    loadBool(profile, "renamePhotos", renamePhotosCheck);
    loadBool(profile, "drawData", drawDataCheck);
    loadBool(profile, "drawOrientation", drawOrientationCheck);
    loadBool(profile, "drawTime", drawTimeCheck);
    loadBool(profile, "addCompass", addCompassCheck);
    loadBool(profile, "bgText", bgTextCheck);
    loadBool(profile, "drawGeo", drawGeoCheck);

    const QJsonValue colour = profile.value(QLatin1String("fontColor"));
    if (colour.isString())
        fontColor = colour.toString();
    fontColorPreview->setStyleSheet(QStringLiteral("background-color: ") + fontColor);

    loadBool(profile, "drawAltitude", drawAltitudeCheck);
    loadPosition(profile, "altitudePosition", altitudePositionCombo);

    updatePreview();
}
