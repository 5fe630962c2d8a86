// Window skeleton; the frame and controls are being built.
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"

PhotoRenamerGUI::PhotoRenamerGUI() : dialogs(std::make_unique<UiDialogs>()) {}
PhotoRenamerGUI::~PhotoRenamerGUI() = default;
void PhotoRenamerGUI::setDialogs(std::unique_ptr<UiDialogs> d) { dialogs = std::move(d); }
void PhotoRenamerGUI::selectDirectory() {}
void PhotoRenamerGUI::selectLogo() {}
void PhotoRenamerGUI::selectFont() {}
void PhotoRenamerGUI::selectTxt() {}
void PhotoRenamerGUI::selectColor() {}
void PhotoRenamerGUI::createSampleFile() {}
void PhotoRenamerGUI::onDirectoryChanged() {}
void PhotoRenamerGUI::onNextPreview() {}
void PhotoRenamerGUI::onPreviousPreview() {}
void PhotoRenamerGUI::showPreviewAtIndex(int) {}
void PhotoRenamerGUI::updatePreview() {}
void PhotoRenamerGUI::startProcess() {}
void PhotoRenamerGUI::toggleMode() {}
void PhotoRenamerGUI::savePreset() {}
void PhotoRenamerGUI::loadPreset() {}
void PhotoRenamerGUI::loadPresetFromCombo(const QString &) {}
void PhotoRenamerGUI::log(const QString &) {}
void PhotoRenamerGUI::selectOutputDirectory() {}
void PhotoRenamerGUI::populateAltitude() {}
void PhotoRenamerGUI::selectCompassArrowColor() {}
void PhotoRenamerGUI::resizeEvent(QResizeEvent *event) { QMainWindow::resizeEvent(event); }
