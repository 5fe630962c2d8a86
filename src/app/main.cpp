#include "app/PhotoRenamerGUI.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cartofolio"));
    QApplication::setApplicationName(QStringLiteral("Cartofolio"));

    // The toolkit's own dialogs and buttons speak Spanish like the rest.
    QTranslator toolkitTranslator;
    if (toolkitTranslator.load(QStringLiteral("qtbase_es"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTranslator);

    auto *window = new PhotoRenamerGUI;
    window->show();
    const int code = app.exec();

    // A batch or altitude job may still be writing files: let it finish
    // before the window it reports to goes away.
    QThreadPool::globalInstance()->waitForDone();
    delete window;
    return code;
}
