#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "geo/SampleTable.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

void PhotoRenamerGUI::createSampleFile()
{
    const QString folder = photoDirEdit->text();
    // An empty field would name the process's current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs->critical(
            this, QStringLiteral("Error"),
            QStringLiteral("Seleccione un directorio de fotos válido antes de crear el archivo de "
                           "ejemplo."));
        return;
    }

    const QString target = dialogs->saveFileName(this, QStringLiteral("Guardar Archivo de Ejemplo CSV"),
                                                 QStringLiteral("CSV Files (*.csv)"), folder);
    if (target.isEmpty())
        return;

    const bool includeSubdirs = includeSubdirsCheck->isChecked();
    const bool useExif = useExifForSampleCheck->isChecked();
    // Runs here on the GUI thread, so its lines go straight to the pane.
    createSampleTable(target, folder, includeSubdirs, useExif, [this](const QString &line) { log(line); });

    // Also when the file could not be written: the field names what the user
    // chose.
    txtPathEdit->setText(target);
}
