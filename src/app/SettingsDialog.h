#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The modal dialog for the elevation service, its key and the JPEG quality,
// filled from the stored settings. Its caller reads the three values once it
// has been accepted and stores them. Every child widget carries its member
// name as object name.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);

    QString provider() const;
    QString apiKey() const;
    // Always within 1 to 100.
    int jpegQuality() const;

    // Shows a key the credential store could not keep, instead of the stored one.
    void setApiKey(const QString &key);

public slots:
    // The key row is shown only for "Google Elevation".
    void updateUi();

private:
    QComboBox *providerCombo = nullptr;
    QLabel *apiKeyLabel = nullptr;
    QLineEdit *apiKeyEdit = nullptr;
    QLabel *jpegQualityLabel = nullptr;
    QSpinBox *jpegQualitySpin = nullptr;
};
