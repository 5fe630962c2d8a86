#include "WindowTestSupport.h"

#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace windowtest {

void isolateEnvironment()
{
    static QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary home folder");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QStandardPaths::setTestModeEnabled(true);
}

namespace {

template <typename T> T takeOr(QList<T> &queue, const T &cancelled)
{
    return queue.isEmpty() ? cancelled : queue.takeFirst();
}

} // namespace

QString ScriptedDialogs::existingDirectory(QWidget *, const QString &title, const QString &folder)
{
    requests.append({QStringLiteral("directory"), title, QString(), folder});
    return takeOr(directories, QString());
}

QString ScriptedDialogs::openFileName(QWidget *, const QString &title, const QString &filter,
                                      const QString &folder)
{
    requests.append({QStringLiteral("open"), title, filter, folder});
    return takeOr(openFiles, QString());
}

QStringList ScriptedDialogs::openFileNames(QWidget *, const QString &title, const QString &filter,
                                           const QString &folder)
{
    requests.append({QStringLiteral("openMany"), title, filter, folder});
    return takeOr(openFileLists, QStringList());
}

QString ScriptedDialogs::saveFileName(QWidget *, const QString &title, const QString &filter,
                                      const QString &folder)
{
    requests.append({QStringLiteral("save"), title, filter, folder});
    return takeOr(saveFiles, QString());
}

QString ScriptedDialogs::exportFileName(QWidget *, const QString &title, const QString &filter,
                                        const QString &folder)
{
    requests.append({QStringLiteral("export"), title, filter, folder});
    return takeOr(saveFiles, QString());
}

bool ScriptedDialogs::question(QWidget *, const QString &title, const QString &text)
{
    boxes.append({QStringLiteral("question"), title, text, QString(), {}});
    emit boxShown(QStringLiteral("question"), title, text);
    return takeOr(questionAnswers, false);
}

QColor ScriptedDialogs::color(QWidget *, const QColor &, const QString &title)
{
    requests.append({QStringLiteral("color"), title, QString(), QString()});
    return takeOr(colours, QColor());
}

void ScriptedDialogs::critical(QWidget *, const QString &title, const QString &text)
{
    boxes.append({QStringLiteral("critical"), title, text, QString(), {}});
    emit boxShown(QStringLiteral("critical"), title, text);
}

void ScriptedDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    boxes.append({QStringLiteral("information"), title, text, QString(), {}});
    emit boxShown(QStringLiteral("information"), title, text);
    if (realInformationBoxes)
        UiDialogs::information(parent, title, text);
}

bool ScriptedDialogs::informationWithAction(QWidget *parent, const QString &title, const QString &text,
                                            const QString &action)
{
    boxes.append({QStringLiteral("information"), title, text, action, {action}});
    emit boxShown(QStringLiteral("information"), title, text);
    if (realInformationBoxes)
        return UiDialogs::informationWithAction(parent, title, text, action);
    return takeOr(actionAnswers, false);
}

int ScriptedDialogs::informationWithActions(QWidget *parent, const QString &title, const QString &text,
                                            const QStringList &actions)
{
    boxes.append({QStringLiteral("information"), title, text, actions.value(0), actions});
    emit boxShown(QStringLiteral("information"), title, text);
    if (realInformationBoxes)
        return UiDialogs::informationWithActions(parent, title, text, actions);
    if (!actionChoices.isEmpty())
        return actionChoices.takeFirst();
    return takeOr(actionAnswers, false) ? 0 : -1;
}

bool ScriptedDialogs::openFile(const QString &path)
{
    openedFiles.append(path);
    return takeOr(openResults, true);
}

int ScriptedDialogs::exec(QDialog *dialog)
{
    requests.append({QStringLiteral("exec"), QString(), QString(), QString()});
    if (inspectDialog)
        inspectDialog(dialog);
    return takeOr(execResults, 0);
}

int ScriptedDialogs::count(const QString &kind) const
{
    int n = 0;
    for (const Box &box : boxes)
        n += box.kind == kind;
    return n;
}

namespace {

std::unique_ptr<PhotoRenamerGUI> freshWindow(bool keepSettings)
{
    if (!keepSettings) {
        QSettings settings(QStringLiteral("Cartofolio"), QStringLiteral("Cartofolio"));
        settings.remove(QStringLiteral("options"));
        settings.remove(QStringLiteral("folders"));
        settings.remove(QStringLiteral("window"));
        settings.sync();
    }
    return std::make_unique<PhotoRenamerGUI>();
}

} // namespace

TestWindow::TestWindow(bool keepSettings) : gui(freshWindow(keepSettings))
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    scripted = dialogs.get();
    gui->setDialogs(std::move(dialogs));
    // Tests settle the preview after each change; the pause that gathers
    // quick changes into one render would only slow them down. The tests of
    // that pause set it back.
    if (auto *timer = gui->findChild<QTimer *>(QStringLiteral("previewTimer")))
        timer->setInterval(0);
    gui->show();
    if (!QTest::qWaitForWindowExposed(gui.get()))
        qWarning("window not exposed");
}

TestWindow::~TestWindow() = default;

bool TestWindow::settlePreview() const
{
    return QTest::qWaitFor([this] { return gui->previewSettled(); }, 20000);
}

QString TestWindow::logText() const
{
    return get<QTextEdit>("logTextEdit")->toPlainText();
}

QStringList TestWindow::logLines() const
{
    QStringList lines;
    const QTextDocument *document = get<QTextEdit>("logTextEdit")->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

QStringList listTree(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace windowtest
