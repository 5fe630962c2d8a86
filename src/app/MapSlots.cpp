// The "Mapa" page's place in the window: a tab beside the preview, planned
// again when the options that place photos change, and kept in step with
// the preview's photo both ways.
#include "app/MapPage.h"
#include "app/PhotoRenamerGUI.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

// Returned without a parent, so whoever places the widget takes ownership of it. The preview is
// added first and so gets index 0, which the photoActivated handler in connectMapPage() relies on
// when it switches tabs.
QWidget *PhotoRenamerGUI::buildPreviewTabs()
{
    previewTabs = new QTabWidget;
    previewTabs->setObjectName(QStringLiteral("previewTabs"));
    previewTabs->addTab(buildPreviewPane(), QStringLiteral("Vista previa"));
    mapPage = new MapPage(statusBar(), previewTabs);
    previewTabs->addTab(mapPage, QStringLiteral("Mapa"));
    return previewTabs;
}

void PhotoRenamerGUI::connectMapPage()
{
    mapPage->setSources([this] { return collectOptions(); }, [this] { return photoDirEdit->text(); },
                        [this] { return dialogs.get(); });
    // Takes no arguments, so the same lambda fits signals that carry text, a bool or an int.
    // Having mapPage as the context object ends the connections when the page is destroyed.
    const auto plan = [this] { mapPage->schedulePlan(); };
    for (QLineEdit *edit : {photoDirEdit, txtPathEdit, trackPathsEdit, prefixEdit, outputDirEdit})
        connect(edit, &QLineEdit::textChanged, mapPage, plan);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             includeSubdirsCheck, reprocessProcessedCheck, exifModeRadio, txtModeRadio, trackModeRadio,
             orientationFromTrackCheck, renamePhotosCheck, usePrefixCheck, useOutputDirCheck})
        connect(button, &QAbstractButton::toggled, mapPage, plan);
    for (QSpinBox *spin : {clockOffsetSpin, trackMaxGapSpin})
        connect(spin, &QSpinBox::valueChanged, mapPage, plan);
    connect(cameraZoneCombo, &QComboBox::currentTextChanged, mapPage, plan);

    connect(mapPage, &MapPage::logLine, this, &PhotoRenamerGUI::log);
    connect(mapPage, &MapPage::photoChosen, this, [this](const QString &path) {
        // A path missing from the preview's current list gives -1 and the click changes nothing in
        // the preview.
        const int index = int(previewImageList.indexOf(path));
        if (index < 0)
            return;
        // Chosen on the map: the map stays where the user clicked.
        choosingFromMap = true;
        // While choosingFromMap is set, showPreviewPhotoOnMap() does nothing, so showing the photo
        // cannot echo back to the map. The flag is cleared right after, or later preview changes
        // would no longer reach the map.
        showPreviewAtIndex(index);
        choosingFromMap = false;
    });
    connect(mapPage, &MapPage::photoActivated, this,
            [this](const QString &) { previewTabs->setCurrentIndex(0); });
}

void PhotoRenamerGUI::showPreviewPhotoOnMap()
{
    if (mapPage && !choosingFromMap)
        mapPage->showPhoto(currentPreviewPath);
}
