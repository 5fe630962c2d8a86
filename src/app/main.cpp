#include "app/LaunchFolder.h"
#include "app/PhotoRenamerGUI.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTranslator>

#include <csignal>

int main(int argc, char *argv[])
{
    // A write past a file-size limit fails like a full disk, reported per
    // photo, instead of killing the window in the middle of a batch.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cartofolio"));
    QApplication::setApplicationName(QStringLiteral("Cartofolio"));
    // Ties the windows to the installed menu entry and its icon (Wayland's
    // app id, the taskbar); the themed icon is there once installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.cartofolio.Cartofolio"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.cartofolio.Cartofolio")));

    // The toolkit's own dialogs and buttons speak Spanish like the rest.
    QTranslator toolkitTranslator;
    if (toolkitTranslator.load(QStringLiteral("qtbase_es"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTranslator);

    auto *window = new PhotoRenamerGUI;
    // A folder or photos handed over by the desktop ("Abrir con") or the
    // command line; the toolkit has already taken its own options out.
    const QString folder = photoFolderFromArguments(QApplication::arguments().mid(1));
    if (!folder.isEmpty())
        window->setPhotoFolder(folder);
    window->show();
    const int code = app.exec();

    // A batch or altitude job may still be writing files: let it finish
    // before the window it reports to goes away.
    QThreadPool::globalInstance()->waitForDone();
    delete window;
    return code;
}
