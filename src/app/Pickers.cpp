#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

void PhotoRenamerGUI::selectDirectory()
{
    const QString dir = dialogs->existingDirectory(this, QStringLiteral("Seleccionar Directorio"));
    if (!dir.isEmpty())
        photoDirEdit->setText(dir);
}

void PhotoRenamerGUI::selectLogo()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Logo"),
                                               QStringLiteral("Image Files (*.png *.jpg *.jpeg *.tiff)"));
    if (path.isEmpty())
        return;
    // The member first: the field's change refreshes the preview, which
    // must already see the new logo.
    logoPath = path;
    logoPathEdit->setText(QFileInfo(path).fileName());
    updatePreview();
}

void PhotoRenamerGUI::selectFont()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Fuente"),
                                               QStringLiteral("Font Files (*.ttf *.otf);;All Files (*)"));
    if (path.isEmpty())
        return;
    fontPath = path;
    fontPathEdit->setText(QFileInfo(path).fileName());
    updatePreview();
}

void PhotoRenamerGUI::selectTxt()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Archivo CSV"),
                                               QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)"));
    if (!path.isEmpty())
        txtPathEdit->setText(path);
}

void PhotoRenamerGUI::selectOutputDirectory()
{
    const QString dir = dialogs->existingDirectory(this, QStringLiteral("Seleccionar Carpeta de Salida"));
    if (!dir.isEmpty())
        outputDirEdit->setText(dir);
}

void PhotoRenamerGUI::selectColor()
{
    const QColor colour = dialogs->color(this, QColor(fontColor), QStringLiteral("Seleccionar Color Fuente"));
    if (!colour.isValid())
        return;
    fontColor = colour.name();
    fontColorPreview->setStyleSheet(QStringLiteral("background-color: ") + fontColor);
    updatePreview();
}

void PhotoRenamerGUI::selectCompassArrowColor()
{
    const QColor colour =
        dialogs->color(this, compassArrowColor, QStringLiteral("Seleccionar Color de Flecha"));
    if (!colour.isValid())
        return;
    compassArrowColor = colour;
    compassArrowColorPreview->setStyleSheet(QStringLiteral("background-color: ") + compassArrowColor.name());
    updatePreview();
}
