/*
 * Asks the user for folders, files and colours through the dialogs object and puts each answer
 * into the field or member that holds that setting. An empty path or an invalid colour from a
 * dialog changes nothing. Folders and the CSV file live in their fields as full paths, while the
 * logo and font keep the full path in a member and show only the file name. Logo, font and colour
 * picks end by asking for a new preview.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// Where a picker opens: the folder the field names, or the one holding the
// file it names, when that still exists.
QString folderOf(const QString &path, bool pathIsFolder)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // A file /obra/logo.png gives /obra, and a folder /obra gives /obra itself. If that folder has
    // since been removed, the result is empty.
    const QString folder = pathIsFolder ? info.absoluteFilePath() : info.absolutePath();
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

void PhotoRenamerGUI::selectDirectory()
{
    const QString dir = dialogs->existingDirectory(this, QStringLiteral("Seleccionar Directorio"),
                                                   folderOf(photoDirEdit->text(), true));
    if (dir.isEmpty())
        return;
    photoDirEdit->setText(dir);
    addRecentFolder(dir);
}

// Unlike selectDirectory, this leaves the list of recent folders as it is.
void PhotoRenamerGUI::setPhotoFolder(const QString &folder)
{
    photoDirEdit->setText(folder);
}

void PhotoRenamerGUI::selectLogo()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Logo"),
                                               QStringLiteral("Image Files (*.png *.jpg *.jpeg *.tiff)"),
                                               folderOf(logoPath, false));
    if (path.isEmpty())
        return;
    // The member first: the field's change refreshes the preview, which
    // must already see the new logo. Kept absolute, so that a profile or
    // the next session finds it wherever the process starts.
    logoPath = QFileInfo(path).absoluteFilePath();
    logoPathEdit->setText(QFileInfo(path).fileName());
    // Needed besides the field's change: going from /a/logo.png to /b/logo.png leaves the shown
    // text the same, so the field signals nothing.
    updatePreview();
}

void PhotoRenamerGUI::selectFont()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Fuente"),
                                               QStringLiteral("Font Files (*.ttf *.otf);;All Files (*)"),
                                               folderOf(fontPath, false));
    if (path.isEmpty())
        return;
    fontPath = QFileInfo(path).absoluteFilePath();
    fontPathEdit->setText(QFileInfo(path).fileName());
    updatePreview();
}

void PhotoRenamerGUI::selectTxt()
{
    const QString path = dialogs->openFileName(this, QStringLiteral("Seleccionar Archivo CSV"),
                                               QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)"),
                                               folderOf(txtPathEdit->text(), false));
    if (!path.isEmpty())
        txtPathEdit->setText(path);
}

void PhotoRenamerGUI::selectOutputDirectory()
{
    const QString dir = dialogs->existingDirectory(this, QStringLiteral("Seleccionar Carpeta de Salida"),
                                                   folderOf(outputDirEdit->text(), true));
    if (!dir.isEmpty())
        outputDirEdit->setText(dir);
}

void PhotoRenamerGUI::selectColor()
{
    const QColor colour = dialogs->color(this, QColor(fontColor), QStringLiteral("Seleccionar Color Fuente"));
    if (!colour.isValid())
        return;
    // The font colour is kept as text in the form #rrggbb, which the style sheet takes as it is;
    // any transparency is dropped.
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
    // This one stays a QColor, so the style sheet needs its name().
    compassArrowColor = colour;
    compassArrowColorPreview->setStyleSheet(QStringLiteral("background-color: ") + compassArrowColor.name());
    updatePreview();
}
