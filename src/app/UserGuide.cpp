/*
 * Shows the HTML guide in a dialog that does not block the window. It is built on the first call
 * and found again by its object name on later ones; closing it only hides it, so the reader's
 * place is kept. The window is its parent and deletes it.
 */
#include "app/PhotoRenamerGUI.h"

#include "app/UiDialogs.h"
#include "processing/DataFiles.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString guideFileName = QStringLiteral("guia-de-uso.html");

} // namespace

void PhotoRenamerGUI::showUserGuide()
{
    const QString path = findDataFile(guideFileName);
    if (!QFileInfo(path).isFile()) {
        dialogs->critical(this, QStringLiteral("Error"),
                          QStringLiteral("No se encontró la guía de uso:\n") +
                              QDir::toNativeSeparators(path));
        return;
    }
    // Beside the window, not over it: the user reads and works at once.
    auto *guide = findChild<QDialog *>(QStringLiteral("userGuideDialog"));
    if (!guide) {
        guide = new QDialog(this);
        guide->setObjectName(QStringLiteral("userGuideDialog"));
        guide->setWindowTitle(QStringLiteral("Guía de uso de Cartofolio"));
        auto *layout = new QVBoxLayout(guide);
        auto *browser = new QTextBrowser(guide);
        browser->setObjectName(QStringLiteral("userGuideBrowser"));
        // Web links go to the desktop's browser; otherwise the text browser would try to load them
        // itself.
        browser->setOpenExternalLinks(true);
        browser->setSource(QUrl::fromLocalFile(path));
        layout->addWidget(browser);
        // The smaller of each side wins: a window of 700 by 900 gives a guide of 700 by 640.
        guide->resize(QSize(760, 640).boundedTo(size()));
    }
    guide->show();
    // show() does nothing for a guide already open behind other windows, so it is also brought
    // forward.
    guide->raise();
    guide->activateWindow();
}
