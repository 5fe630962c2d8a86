/*
 * Carries the window's state from one session to the next and keeps the recent folders. On
 * closing, rememberOptions writes the option controls under their object names, and closeEvent
 * adds the geometry and splitters; restoreOptions reads it all back into controls that must
 * already exist. Both sides go through the same keys, so a renamed control loses its saved value.
 * Folders dropped on the window take the same path as picked ones: into the photo folder field,
 * then to the front of the recent list.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QUrl>

#ifndef CARTOFOLIO_VERSION
#define CARTOFOLIO_VERSION "0"
#endif

namespace {

// Every option control is kept under its object name in this group; the
// paths behind the logo and font fields, the colours and the folders
// under their own keys.
const QString kOptionsGroup = QStringLiteral("options");
// Spelled with the group's name in front because they are read and written outside beginGroup.
// Inside it, this key would become options/options/logoPath.
const QString kLogoPathKey = QStringLiteral("options/logoPath");
const QString kFontPathKey = QStringLiteral("options/fontPath");
const QString kFontColorKey = QStringLiteral("options/fontColor");
const QString kArrowColorKey = QStringLiteral("options/compassArrowColor");
const QString kRecentFoldersKey = QStringLiteral("folders/recent");
// The window's size and place and the positions of its two splitters.
const QString kWindowGeometryKey = QStringLiteral("window/geometry");
const QString kMainSplitterKey = QStringLiteral("window/mainSplitter");
const QString kColumnSplitterKey = QStringLiteral("window/columnSplitter");
// The options' height the user dragged to, absent while they take their own.
const QString kOptionsHeightKey = QStringLiteral("window/optionsHeight");
// Applied both when a folder is added and when the list is read back.
constexpr int kRecentFolderCount = 5;

// Opened by name, like the other settings, so every caller reaches one file.
struct Store : QSettings
{
    Store() : QSettings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio")) {}
};

// The folder a dropped path stands for: itself, or the folder holding it.
QString droppedFolder(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    // The first local path that exists decides: /fotos/a.jpg gives /fotos, and a folder gives
    // itself. Web addresses and missing paths are passed over, and with nothing usable the result
    // is empty.
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            return info.absoluteFilePath();
        if (info.isFile())
            return info.absolutePath();
    }
    return QString();
}

} // namespace

QString PhotoRenamerGUI::typedPath(const QString &text, const QString &previous) const
{
    // With /logos/a.png as the previous file, typing "b.png" gives /logos/b.png. Text with a
    // slash, or with no previous file, is resolved against the working directory instead, and
    // blank text gives an empty path.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // The field shows the file name only: a bare name stays in the folder of
    // the file it replaces.
    if (!trimmed.contains(QLatin1Char('/')) && !previous.isEmpty())
        return QFileInfo(QFileInfo(previous).absoluteDir(), trimmed).absoluteFilePath();
    return QFileInfo(trimmed).absoluteFilePath();
}

void PhotoRenamerGUI::rememberOptions() const
{
    Store store;
    // Clears the whole group first, so that keys of controls that no longer exist don't linger.
    // The logo, font and colour keys go with it and are written again below.
    store.remove(kOptionsGroup);
    store.beginGroup(kOptionsGroup);
    // Found by type, so a new check box with an object name is kept without a change here. The
    // same goes for combos and spin boxes.
    for (const QCheckBox *check : findChildren<QCheckBox *>())
        if (!check->objectName().isEmpty())
            store.setValue(check->objectName(), check->isChecked());
    // Two flags cover the three modes: when both are false, the EXIF mode is on.
    store.setValue(txtModeRadio->objectName(), txtModeRadio->isChecked());
    store.setValue(trackModeRadio->objectName(), trackModeRadio->isChecked());
    // The text is kept rather than the index, so reordering a combo's entries does no harm. The
    // profile list is left out because its entries are files, not an option.
    for (const QComboBox *combo : findChildren<QComboBox *>())
        if (!combo->objectName().isEmpty() && combo != presetCombo)
            store.setValue(combo->objectName(), combo->currentText());
    for (const QDoubleSpinBox *spin : findChildren<QDoubleSpinBox *>())
        if (!spin->objectName().isEmpty())
            store.setValue(spin->objectName(), spin->value());
    for (const QSpinBox *spin : findChildren<QSpinBox *>())
        if (!spin->objectName().isEmpty())
            store.setValue(spin->objectName(), spin->value());
    // Named one by one: the logo and font fields show only a file name, and a search by type would
    // also find the editors inside the spin boxes.
    for (const QLineEdit *edit : {photoDirEdit, txtPathEdit, prefixEdit, outputDirEdit, trackPathsEdit})
        store.setValue(edit->objectName(), edit->text());
    store.endGroup();
    store.setValue(kLogoPathKey, logoPath);
    store.setValue(kFontPathKey, fontPath);
    store.setValue(kFontColorKey, fontColor);
    store.setValue(kArrowColorKey, compassArrowColor.name());
    store.setValue(kRecentFoldersKey, recentFolders);
    // Values are only held in memory until they are synced, so status() can't report a failed
    // write before this.
    store.sync();
    if (store.status() != QSettings::NoError)
        const_cast<PhotoRenamerGUI *>(this)->log(
            QStringLiteral("Error: no se pudo guardar la configuración en ") + store.fileName());
}

void PhotoRenamerGUI::restoreOptions()
{
    Store store;
    // Recent folders and window layout come before the check for saved options, since they are
    // kept outside that group and may exist without it.
    recentFolders = store.value(kRecentFoldersKey).toStringList().mid(0, kRecentFolderCount);
    rebuildRecentMenu();
    placeWindow(store.value(kWindowGeometryKey).toByteArray());
    // With nothing saved the state is an empty array, which restoreState rejects, and the splitter
    // stays as it was built.
    mainSplitter->restoreState(store.value(kMainSplitterKey).toByteArray());
    columnSplitter->restoreState(store.value(kColumnSplitterKey).toByteArray());
    chosenOptionsHeight = store.value(kOptionsHeightKey, -1).toInt();
    // Without saved options, the controls keep the values they were built with.
    if (!store.childGroups().contains(kOptionsGroup))
        return;

    // A missing key keeps the present path, while a key saved as empty clears it.
    const QString logo = store.value(kLogoPathKey, logoPath).toString();
    const QString font = store.value(kFontPathKey, fontPath).toString();
    logoPath = logo.isEmpty() ? QString() : QFileInfo(logo).absoluteFilePath();
    logoPathEdit->setText(QFileInfo(logoPath).fileName());
    fontPath = font.isEmpty() ? QString() : QFileInfo(font).absoluteFilePath();
    fontPathEdit->setText(QFileInfo(fontPath).fileName());
    const QString colour = store.value(kFontColorKey).toString();
    // A missing or unreadable colour keeps the present one. A name such as "red" is turned into
    // #ff0000, the form the pickers use.
    if (QColor::isValidColorName(colour))
        fontColor = QColor(colour).name();
    fontColorPreview->setStyleSheet(QStringLiteral("background-color: ") + fontColor);
    const QString arrow = store.value(kArrowColorKey).toString();
    if (QColor::isValidColorName(arrow))
        compassArrowColor = QColor(arrow);
    compassArrowColorPreview->setStyleSheet(QStringLiteral("background-color: ") + compassArrowColor.name());

    store.beginGroup(kOptionsGroup);
    // Looks names up inside the open group, so it is right only between beginGroup and endGroup.
    const auto has = [&store](const QObject *widget) { return store.contains(widget->objectName()); };
    for (QCheckBox *check : findChildren<QCheckBox *>())
        if (!check->objectName().isEmpty() && has(check))
            check->setChecked(store.value(check->objectName()).toBool());
    // Checks the radio that is wanted instead of unchecking the other, because Qt won't uncheck
    // the active button of an exclusive group. With text false and track true saved, EXIF is
    // checked here and track takes over just below.
    if (has(txtModeRadio))
        (store.value(txtModeRadio->objectName()).toBool() ? txtModeRadio : exifModeRadio)->setChecked(true);
    if (has(trackModeRadio) && store.value(trackModeRadio->objectName()).toBool())
        trackModeRadio->setChecked(true);
    for (QComboBox *combo : findChildren<QComboBox *>()) {
        if (combo->objectName().isEmpty() || combo == presetCombo || !has(combo))
            continue;
        const int index = combo->findText(store.value(combo->objectName()).toString(),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A saved text the combo no longer offers leaves its current entry.
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
    for (QDoubleSpinBox *spin : findChildren<QDoubleSpinBox *>()) {
        bool ok = false;
        // A missing key or a text that isn't a number leaves ok false, and the spin box keeps its
        // value.
        const double value = store.value(spin->objectName()).toDouble(&ok);
        if (!spin->objectName().isEmpty() && ok)
            spin->setValue(value);
    }
    for (QSpinBox *spin : findChildren<QSpinBox *>()) {
        bool ok = false;
        const int value = store.value(spin->objectName()).toInt(&ok);
        if (!spin->objectName().isEmpty() && ok)
            spin->setValue(value);
    }
    // The photo folder last: it starts the preview, which should see the
    // rest already in place.
    for (QLineEdit *edit : {txtPathEdit, prefixEdit, outputDirEdit, trackPathsEdit, photoDirEdit})
        if (has(edit))
            edit->setText(store.value(edit->objectName()).toString());
    store.endGroup();
}

void PhotoRenamerGUI::addRecentFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // Cleaned so that one folder has one spelling: /fotos/a/../b/ becomes /fotos/b, and removeAll
    // then finds the earlier entry. With a, b, c, d, e listed, adding c gives c, a, b, d, e, and
    // adding f instead drops e.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    recentFolders.removeAll(path);
    recentFolders.prepend(path);
    while (recentFolders.size() > kRecentFolderCount)
        recentFolders.removeLast();
    Store store;
    store.setValue(kRecentFoldersKey, recentFolders);
    rebuildRecentMenu();
}

void PhotoRenamerGUI::rebuildRecentMenu()
{
    // The list may change before the menu has been built; there is nothing to fill then.
    if (!recentMenu)
        return;
    recentMenu->clear();
    for (const QString &folder : std::as_const(recentFolders)) {
        QAction *action = recentMenu->addAction(QDir::toNativeSeparators(folder));
        // The lambda holds its own copy of the folder, as the list may be rebuilt before the
        // action is used. Native separators are only for the menu's text.
        connect(action, &QAction::triggered, this, [this, folder] { photoDirEdit->setText(folder); });
    }
    recentMenu->setEnabled(!recentFolders.isEmpty());
}

void PhotoRenamerGUI::showAbout()
{
    dialogs->information(this, QStringLiteral("Acerca de Cartofolio"),
                         QStringLiteral("Cartofolio %1\n\nRenombrador/Incrustador de coordenadas UTM en "
                                        "fotografías.")
                             .arg(QStringLiteral(CARTOFOLIO_VERSION)));
}

void PhotoRenamerGUI::closeEvent(QCloseEvent *event)
{
    // Its clearing of the options group doesn't reach the window keys written below.
    rememberOptions();
    Store store;
    store.setValue(kWindowGeometryKey, saveGeometry());
    store.setValue(kMainSplitterKey, mainSplitter->saveState());
    store.setValue(kColumnSplitterKey, columnSplitter->saveState());
    // A height of -1 is stored as no key at all, which restoreOptions reads back as -1.
    if (chosenOptionsHeight >= 0)
        store.setValue(kOptionsHeightKey, chosenOptionsHeight);
    else
        store.remove(kOptionsHeightKey);
    QMainWindow::closeEvent(event);
}

void PhotoRenamerGUI::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entering, so this uses the same test
    // as dropEvent.
    if (!droppedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void PhotoRenamerGUI::dropEvent(QDropEvent *event)
{
    const QString folder = droppedFolder(event->mimeData());
    if (folder.isEmpty())
        return;
    event->acceptProposedAction();
    photoDirEdit->setText(folder);
    addRecentFolder(folder);
}
