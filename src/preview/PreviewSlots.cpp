#include "app/PhotoRenamerGUI.h"

#include "preview/PreviewOptions.h"
#include "processing/PhotoProcessor.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

void PhotoRenamerGUI::onDirectoryChanged()
{
    const QString folder = photoDirEdit->text();
    previewImageList.clear();
    currentPreviewIndex = -1;

    // An empty field would name the process's current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        clearPreview(QStringLiteral("El directorio seleccionado no es válido."));
        return;
    }

    // Unlike a batch, links to files are listed: the copy takes their target.
    QDirIterator it(folder, {"*.jpg", "*.jpeg", "*.png", "*.tiff"}, QDir::Files | QDir::Readable,
                    includeSubdirsCheck->isChecked() ? QDirIterator::Subdirectories
                                                     : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        previewImageList.append(it.next());

    if (previewImageList.isEmpty()) {
        clearPreview(QStringLiteral("No se encontraron imágenes en el directorio seleccionado."));
        return;
    }
    setCurrentPreview(0);
}

void PhotoRenamerGUI::onPreviousPreview()
{
    if (currentPreviewIndex <= 0)
        return;
    setCurrentPreview(currentPreviewIndex - 1);
}

void PhotoRenamerGUI::onNextPreview()
{
    if (currentPreviewIndex >= previewImageList.size() - 1)
        return;
    setCurrentPreview(currentPreviewIndex + 1);
}

void PhotoRenamerGUI::showPreviewAtIndex(int index)
{
    if (index < 0 || index >= previewImageList.size())
        return;
    setCurrentPreview(index);
}

void PhotoRenamerGUI::setCurrentPreview(int index)
{
    currentPreviewIndex = index;
    currentPreviewPath = previewImageList.at(index);
    updatePreview();
    updatePreviewButtons();
}

void PhotoRenamerGUI::updatePreviewButtons()
{
    const bool browsing = currentPreviewIndex >= 0;
    prevPreviewButton->setEnabled(browsing && currentPreviewIndex > 0);
    nextPreviewButton->setEnabled(browsing && currentPreviewIndex < previewImageList.size() - 1);
}

void PhotoRenamerGUI::clearPreview(const QString &message)
{
    currentPreviewIndex = -1;
    currentPreviewPath.clear();
    previewPixmap = QPixmap();
    previewLabel->setPixmap(QPixmap());
    previewLabel->setText(message);
    updatePreviewButtons();
}

void PhotoRenamerGUI::updatePreview()
{
    if (currentPreviewPath.isEmpty() || !QFileInfo::exists(currentPreviewPath))
        return;

    // Removed, with the rendered copy, when this slot returns.
    QTemporaryDir workDir;
    if (!workDir.isValid()) {
        log(QStringLiteral("Error: No se pudo crear el directorio temporal para la vista previa."));
        return;
    }
    const QString copy = workDir.filePath(QFileInfo(currentPreviewPath).fileName());
    if (!QFile::copy(currentPreviewPath, copy)) {
        log(QStringLiteral("Error: No se pudo copiar la imagen de vista previa al directorio temporal."));
        return;
    }
    // The copy keeps the photo's permissions; a read-only photo must still
    // be stamped in place.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    {
        PhotoProcessor processor(previewOptions(collectOptions()));
        processor.renamePhotosWithUTM(
            workDir.path(), [](const QString &) {}, [](int, int) {});
    }

    QPixmap rendered;
    if (rendered.load(copy)) {
        previewPixmap = rendered;
        previewLabel->setPixmap(
            previewPixmap.scaled(previewLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        previewPixmap = QPixmap();
        previewLabel->setPixmap(QPixmap());
        previewLabel->setText(QStringLiteral("Error al generar la vista previa."));
    }
}
