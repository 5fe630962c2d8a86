#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QPushButton;
class UiDialogs;
class QLabel;
class QLineEdit;
class QSpinBox;

// The modal dialog for the elevation service, its key or terrain model file,
// and the JPEG quality,
// filled from the stored settings. Its caller reads the three values once it
// has been accepted and stores them. Every child widget carries its member
// name as object name.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // dialogs opens the file chooser; the real one when null.
    explicit SettingsDialog(QWidget *parent = nullptr, UiDialogs *dialogs = nullptr);
    ~SettingsDialog() override;

    QString provider() const;
    QString apiKey() const;
    QString terrainModelPath() const;
    // Always within 1 to 100.
    int jpegQuality() const;

    // Shows a key the credential store could not keep, instead of the stored one.
    void setApiKey(const QString &key);

public slots:
    // The key row is shown only for "Google Elevation", the model file row
    // only for "Modelo de elevación local (DEM)".
    void updateUi();

private:
    QComboBox *providerCombo = nullptr;
    QLabel *apiKeyLabel = nullptr;
    QLineEdit *apiKeyEdit = nullptr;
    QLabel *demPathLabel = nullptr;
    QLineEdit *demPathEdit = nullptr;
    QPushButton *demBrowseButton = nullptr;
    QLabel *jpegQualityLabel = nullptr;
    QSpinBox *jpegQualitySpin = nullptr;
    UiDialogs *dialogs = nullptr;
    std::unique_ptr<UiDialogs> ownDialogs;
};
