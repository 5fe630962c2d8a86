#include "app/PhotoRenamerGUI.h"

void PhotoRenamerGUI::loadSettings() {}
void PhotoRenamerGUI::openSettingsDialog() {}
