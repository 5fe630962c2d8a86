/*
 * Keeps the preview in step with the chosen folder, photo and options without blocking the window.
 * A folder change lists its photos on the global thread pool, then selects the first one.
 * Selecting a photo or calling updatePreview raises previewSerial and restarts a short timer,
 * whose timeout takes a snapshot of the options and renders on the pool. Results come back through
 * future watchers on the window's thread, where serials decide whether they still apply. The
 * flags, lists and serials are touched only on that thread; workers get copies and a shared cancel
 * flag.
 */
#include "app/PhotoRenamerGUI.h"

#include "preview/PreviewOptions.h"
#include "preview/PreviewRender.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Changes that arrive closer together than this are rendered once.
constexpr int previewDelayMs = 150;

// What the worker brings back; isFolder tells an invalid path from a folder without photos, which
// get different messages.
struct FolderListing
{
    bool isFolder = false;
    QStringList photos;
};

} // namespace

void PhotoRenamerGUI::setUpPreviewScheduling()
{
    previewTimer = new QTimer(this);
    previewTimer->setObjectName(QStringLiteral("previewTimer"));
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(previewDelayMs);
    connect(previewTimer, &QTimer::timeout, this, &PhotoRenamerGUI::startPreviewRender);
}

// True once nothing is waiting or running: no timer, render, queued render or folder walk.
bool PhotoRenamerGUI::previewSettled() const
{
    return !previewTimer->isActive() && !previewRendering && !previewPending && !folderListing;
}

void PhotoRenamerGUI::onDirectoryChanged()
{
    // Widgets are read here and captured by value, since the worker must not touch them.
    const QString folder = photoDirEdit->text();
    const bool subdirs = includeSubdirsCheck->isChecked();
    previewImageList.clear();
    currentPreviewIndex = -1;
    currentPreviewPath.clear();
    updatePreviewButtons();

    // A walk still going for an older text is stopped: typing "/" with
    // subfolders on must not walk the whole disk.
    if (listingCancel)
        listingCancel->store(true);
    // An empty field would name the process's current directory.
    if (folder.isEmpty()) {
        folderListing = false;
        clearPreview(QStringLiteral("El directorio seleccionado no es válido."));
        return;
    }
    // Shared ownership: the worker's copy keeps the flag alive after listingCancel moves on to a
    // newer walk.
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    listingCancel = cancel;
    folderListing = true;
    const quint64 serial = ++listingSerial;

    // The file system is asked off this thread: a slow or huge folder never
    // holds up typing.
    auto *watcher = new QFutureWatcher<FolderListing>(this);
    connect(watcher, &QFutureWatcher<FolderListing>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        if (serial != listingSerial)
            return; // a newer folder text took over
        folderListing = false;
        const FolderListing listing = watcher->result();
        if (!listing.isFolder) {
            clearPreview(QStringLiteral("El directorio seleccionado no es válido."));
            return;
        }
        previewImageList = listing.photos;
        if (previewImageList.isEmpty()) {
            clearPreview(QStringLiteral("No se encontraron imágenes en el directorio seleccionado."));
            return;
        }
        setCurrentPreview(0);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [folder, subdirs, cancel] {
        FolderListing listing;
        listing.isFolder = QFileInfo(folder).isDir();
        if (listing.isFolder)
            listing.photos = listPreviewPhotos(folder, subdirs, *cancel);
        return listing;
    }));
}

void PhotoRenamerGUI::onPreviousPreview()
{
    if (currentPreviewIndex <= 0)
        return;
    setCurrentPreview(currentPreviewIndex - 1);
}

void PhotoRenamerGUI::onNextPreview()
{
    // With an empty list the index is -1 and size() - 1 is also -1, so this returns too.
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

// Needs a valid index, as at() does not tolerate another; callers check the range or that the list
// is not empty.
void PhotoRenamerGUI::setCurrentPreview(int index)
{
    currentPreviewIndex = index;
    currentPreviewPath = previewImageList.at(index);
    // Name and place show at once; the skip reason is only known when the frame arrives.
    previewInfoLabel->setText(previewInfoText(QString()));
    updatePreview();
    updatePreviewButtons();
    showPreviewPhotoOnMap();
}

QString PhotoRenamerGUI::previewInfoText(const QString &skipReason) const
{
    if (currentPreviewIndex < 0)
        return QString();
    // Index 0 of 12 photos reads "1 de 12".
    QString text = QFileInfo(currentPreviewPath).fileName() +
                   QStringLiteral(" — %1 de %2").arg(currentPreviewIndex + 1).arg(previewImageList.size());
    if (!skipReason.isEmpty())
        text += QLatin1Char('\n') + skipReason;
    return text;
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
    // A render under way is for a photo no longer shown.
    ++previewSerial;
    // Stopping the timer and dropping the queued render keep either from starting work after the
    // clear.
    previewTimer->stop();
    previewPending = false;
    previewPixmap = QPixmap();
    previewLabel->setPixmap(QPixmap());
    previewLabel->setText(message);
    previewInfoLabel->clear();
    updatePreviewButtons();
}

void PhotoRenamerGUI::updatePreview()
{
    if (currentPreviewPath.isEmpty())
        return;
    // Anything rendered from now on must reflect this change.
    ++previewSerial;
    // Starting an active timer restarts it, so changes at 0, 100 and 200 ms give one timeout, near
    // 350 ms.
    previewTimer->start();
}

void PhotoRenamerGUI::startPreviewRender()
{
    if (currentPreviewPath.isEmpty())
        return;
    // One render at a time: a change made meanwhile is rendered when it ends.
    if (previewRendering) {
        previewPending = true;
        return;
    }
    PreviewRequest request;
    // The serial as of this snapshot; any later change makes it differ from previewSerial, which
    // marks the frame as outdated.
    request.serial = previewSerial;
    request.photoPath = currentPreviewPath;
    request.options = previewOptions(collectOptions());
    // Label sizes are in logical pixels: 400x300 at a ratio of 2 asks for 800x600.
    request.shownSize = previewLabel->size() * previewLabel->devicePixelRatioF();
    previewRendering = true;
    ++rendersStarted;

    auto *watcher = new QFutureWatcher<PreviewFrame>(this);
    connect(watcher, &QFutureWatcher<PreviewFrame>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Must be reset before startPreviewRender below, which would otherwise only queue again.
        previewRendering = false;
        const PreviewFrame frame = watcher->result();
        // Never an older result after a newer request.
        if (frame.serial == previewSerial && frame.photoPath == currentPreviewPath)
            showPreviewFrame(frame);
        // An outdated frame leads to a new render here unless the timer is still running, as its
        // timeout will start one.
        if (previewPending ||
            (frame.serial != previewSerial && !currentPreviewPath.isEmpty() && !previewTimer->isActive())) {
            previewPending = false;
            startPreviewRender();
        }
    });
    // Set after connecting, so that a quick render cannot finish unheard.
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [request] { return renderPreview(request); }));
}

void PhotoRenamerGUI::showPreviewFrame(const PreviewFrame &frame)
{
    ++framesShown;
    previewInfoLabel->setText(previewInfoText(frame.skipReason));
    if (frame.image.isNull()) {
        previewPixmap = QPixmap();
        previewLabel->setPixmap(QPixmap());
        previewLabel->setText(QStringLiteral("Error al generar la vista previa."));
        return;
    }
    previewPixmap = QPixmap::fromImage(frame.image);
    previewLabel->setPixmap(
        previewPixmap.scaled(previewLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
