#include "app/SettingsDialog.h"

#include "altitude/ElevationClient.h"
#include "app/AppSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Configuración"));
    setModal(true);

    providerCombo = new QComboBox(this);
    providerCombo->setObjectName(QStringLiteral("providerCombo"));
    providerCombo->addItems({kOpenTopoDataProvider, googleElevationProvider});

    apiKeyLabel = new QLabel(QStringLiteral("Clave API Google Elevation:"), this);
    apiKeyLabel->setObjectName(QStringLiteral("apiKeyLabel"));
    apiKeyEdit = new QLineEdit(this);
    apiKeyEdit->setObjectName(QStringLiteral("apiKeyEdit"));
    apiKeyEdit->setEchoMode(QLineEdit::Password);

    jpegQualityLabel = new QLabel(QStringLiteral("Calidad JPEG (1-100):"), this);
    jpegQualityLabel->setObjectName(QStringLiteral("jpegQualityLabel"));
    jpegQualitySpin = new QSpinBox(this);
    jpegQualitySpin->setObjectName(QStringLiteral("jpegQualitySpin"));
    jpegQualitySpin->setRange(1, 100);
    jpegQualitySpin->setSuffix(QStringLiteral("%"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Proveedor de API de Altitud:"), providerCombo);
    form->addRow(apiKeyLabel, apiKeyEdit);
    form->addRow(jpegQualityLabel, jpegQualitySpin);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(providerCombo, &QComboBox::currentTextChanged, this, &SettingsDialog::updateUi);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // An unknown provider leaves the first service selected.
    providerCombo->setCurrentIndex(qMax(0, providerCombo->findText(readAltitudeProvider())));
    apiKeyEdit->setText(readApiKey().key);
    // The spin box clamps a stored value outside its range.
    jpegQualitySpin->setValue(readJpegQuality());

    updateUi();
}

QString SettingsDialog::provider() const
{
    return providerCombo->currentText();
}

QString SettingsDialog::apiKey() const
{
    return apiKeyEdit->text();
}

int SettingsDialog::jpegQuality() const
{
    return jpegQualitySpin->value();
}

void SettingsDialog::setApiKey(const QString &key)
{
    apiKeyEdit->setText(key);
}

void SettingsDialog::updateUi()
{
    const bool google = providerCombo->currentText() == googleElevationProvider;
    apiKeyLabel->setVisible(google);
    apiKeyEdit->setVisible(google);
}
