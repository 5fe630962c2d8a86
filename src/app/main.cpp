#include "app/PhotoRenamerGUI.h"

#include <QApplication>
#include <QThreadPool>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cartofolio"));
    QApplication::setApplicationName(QStringLiteral("Cartofolio"));

    auto *window = new PhotoRenamerGUI;
    window->show();
    const int code = app.exec();

    // A batch or altitude job may still be writing files: let it finish
    // before the window it reports to goes away.
    QThreadPool::globalInstance()->waitForDone();
    delete window;
    return code;
}
