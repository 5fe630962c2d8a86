#pragma once

#include "annex/AnnexOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Crear anexo fotográfico": the cover's texts and the layout of the pages.
class AnnexDialog : public QDialog
{
public:
    explicit AnnexDialog(QWidget *parent = nullptr);

    void setOptions(const AnnexOptions &options);
    AnnexOptions options() const;
    // A line under the form saying where the photos come from.
    void setSourceText(const QString &text);

private:
    QLineEdit *titleEdit = nullptr;
    QLineEdit *projectEdit = nullptr;
    QLineEdit *authorEdit = nullptr;
    QComboBox *perPageCombo = nullptr;
    QComboBox *paperCombo = nullptr;
    QComboBox *orientationCombo = nullptr;
    QComboBox *dpiCombo = nullptr;
    QComboBox *orderCombo = nullptr;
    QCheckBox *latLonCheck = nullptr;
    class QLabel *sourceLabel = nullptr;
};

// The annex's options as the last one was made, from the settings; the
// defaults the first time.
AnnexOptions rememberedAnnexOptions();
void rememberAnnexOptions(const AnnexOptions &options);
