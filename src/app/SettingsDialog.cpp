#include "app/SettingsDialog.h"

#include "altitude/ElevationClient.h"
#include "app/AppSettings.h"
#include "app/UiDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget *parent, UiDialogs *dialogs) : QDialog(parent), dialogs(dialogs)
{
    if (!this->dialogs) {
        ownDialogs = std::make_unique<UiDialogs>();
        this->dialogs = ownDialogs.get();
    }
    setWindowTitle(QStringLiteral("Configuración"));
    setModal(true);

    providerCombo = new QComboBox(this);
    providerCombo->setObjectName(QStringLiteral("providerCombo"));
    providerCombo->addItems({kOpenTopoDataProvider, googleElevationProvider, terrainModelProvider});

    apiKeyLabel = new QLabel(QStringLiteral("Clave API Google Elevation:"), this);
    apiKeyLabel->setObjectName(QStringLiteral("apiKeyLabel"));
    apiKeyEdit = new QLineEdit(this);
    apiKeyEdit->setObjectName(QStringLiteral("apiKeyEdit"));
    apiKeyEdit->setEchoMode(QLineEdit::Password);

    demPathLabel = new QLabel(QStringLiteral("Modelo de elevación (archivo):"), this);
    demPathLabel->setObjectName(QStringLiteral("demPathLabel"));
    demPathEdit = new QLineEdit(this);
    demPathEdit->setObjectName(QStringLiteral("demPathEdit"));
    demBrowseButton = new QPushButton(QStringLiteral("Examinar..."), this);
    demBrowseButton->setObjectName(QStringLiteral("demBrowseButton"));
    auto *demRow = new QHBoxLayout;
    demRow->setContentsMargins(0, 0, 0, 0);
    demRow->addWidget(demPathEdit);
    demRow->addWidget(demBrowseButton);

    jpegQualityLabel = new QLabel(QStringLiteral("Calidad JPEG (1-100):"), this);
    jpegQualityLabel->setObjectName(QStringLiteral("jpegQualityLabel"));
    jpegQualitySpin = new QSpinBox(this);
    jpegQualitySpin->setObjectName(QStringLiteral("jpegQualitySpin"));
    jpegQualitySpin->setRange(1, 100);
    jpegQualitySpin->setSuffix(QStringLiteral("%"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Proveedor de API de Altitud:"), providerCombo);
    form->addRow(apiKeyLabel, apiKeyEdit);
    form->addRow(demPathLabel, demRow);
    form->addRow(jpegQualityLabel, jpegQualitySpin);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(providerCombo, &QComboBox::currentTextChanged, this, &SettingsDialog::updateUi);
    connect(demBrowseButton, &QPushButton::clicked, this, [this] {
        const QString chosen = this->dialogs->openFileName(
            this, QStringLiteral("Seleccionar modelo de elevación"),
            QStringLiteral("Modelos de elevación (*.tif *.tiff *.hgt *.asc *.vrt *.img *.dem *.bil *.flt);;"
                           "Todos los archivos (*)"),
            QFileInfo(demPathEdit->text()).absolutePath());
        if (!chosen.isEmpty())
            demPathEdit->setText(chosen);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // An unknown provider leaves the first service selected.
    providerCombo->setCurrentIndex(qMax(0, providerCombo->findText(readAltitudeProvider())));
    apiKeyEdit->setText(readApiKey().key);
    demPathEdit->setText(readTerrainModelPath());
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

QString SettingsDialog::terrainModelPath() const
{
    return demPathEdit->text().trimmed();
}

int SettingsDialog::jpegQuality() const
{
    return jpegQualitySpin->value();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setApiKey(const QString &key)
{
    apiKeyEdit->setText(key);
}

void SettingsDialog::updateUi()
{
    const bool google = providerCombo->currentText() == googleElevationProvider;
    apiKeyLabel->setVisible(google);
    apiKeyEdit->setVisible(google);
    const bool terrainModel = providerCombo->currentText() == terrainModelProvider;
    demPathLabel->setVisible(terrainModel);
    demPathEdit->setVisible(terrainModel);
    demBrowseButton->setVisible(terrainModel);
}
