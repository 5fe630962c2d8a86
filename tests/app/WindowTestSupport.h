#pragma once

#include "app/PhotoRenamerGUI.h"
#include "app/UiDialogs.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace windowtest {

// Call first thing in main, before the application object: gives the process
// a home folder of its own (settings in test mode live below it) and a
// session bus address that leads nowhere, so no test reaches the user's
// settings or credential store, and parallel test programs do not meet.
void isolateEnvironment();

// One request a picker made.
struct Request
{
    QString kind; // "directory", "open", "openMany", "save", "export", "color", "exec"
    QString title;
    QString filter;
    QString folder; // where the dialog was asked to open
};

// One message box shown.
struct Box
{
    QString kind; // "critical", "information" or "question"
    QString title;
    QString text;
    QString action; // the extra button of an information box, if any (the first)
    QStringList actions;
};

// Answers the window's modal dialogs from queues; an empty queue answers as
// a cancelled dialog. Records every request and every message box.
class ScriptedDialogs : public QObject, public UiDialogs
{
    Q_OBJECT

public:
    QStringList directories;
    QStringList openFiles;
    QList<QStringList> openFileLists;
    QStringList saveFiles;
    QList<QColor> colours;
    QList<int> execResults;
    // Answers of information boxes with an extra button: true chooses it.
    QList<bool> actionAnswers;
    // Answers of information boxes with several extra buttons: the index
    // chosen, -1 for Aceptar; when empty, actionAnswers' true chooses the
    // first.
    QList<int> actionChoices;
    // Whether each file or folder given to openFile opens (true when empty).
    QList<bool> openResults;
    // Information boxes are the real ones, shown modally, for a test to
    // look at and answer while they wait (after boxShown).
    bool realInformationBoxes = false;
    // Answers of yes-or-no questions (no when empty).
    QList<bool> questionAnswers;
    // Sees each dialog run through exec before it is answered.
    std::function<void(QDialog *)> inspectDialog;

    QStringList openedFiles;

    QList<Request> requests;
    QList<Box> boxes;

    QString existingDirectory(QWidget *parent, const QString &title, const QString &folder) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &folder) override;
    QStringList openFileNames(QWidget *parent, const QString &title, const QString &filter,
                              const QString &folder) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &folder) override;
    // Answered from saveFiles too.
    QString exportFileName(QWidget *parent, const QString &title, const QString &filter,
                           const QString &folder) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QColor color(QWidget *parent, const QColor &initial, const QString &title) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool informationWithAction(QWidget *parent, const QString &title, const QString &text,
                               const QString &action) override;
    int informationWithActions(QWidget *parent, const QString &title, const QString &text,
                               const QStringList &actions) override;
    bool openFile(const QString &path) override;
    int exec(QDialog *dialog) override;

    int count(const QString &kind) const;

signals:
    // Emitted from inside the box call, while the window waits for it.
    void boxShown(const QString &kind, const QString &title, const QString &text);
};

// A shown main window with scripted dialogs.
class TestWindow
{
public:
    // Unless keepSettings, the options and folders a former window left in
    // the settings are dropped first, so every window starts from the defaults.
    explicit TestWindow(bool keepSettings = false);
    ~TestWindow();

    PhotoRenamerGUI *window() const { return gui.get(); }
    ScriptedDialogs &dialogs() const { return *scripted; }

    // The widget with that object name; fails the test process if missing.
    template <typename W> W *get(const char *name) const
    {
        W *widget = gui->findChild<W *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget named %s", name);
        return widget;
    }

    // Waits until the preview shows what the controls ask for (renders and
    // folder listings run off the window's thread); false after 20 s.
    bool settlePreview() const;

    QString logText() const;
    // The log's paragraphs, one per appended line.
    QStringList logLines() const;

private:
    std::unique_ptr<PhotoRenamerGUI> gui;
    ScriptedDialogs *scripted = nullptr;
};

// Every file below folder (relative paths, sorted), hidden ones included.
QStringList listTree(const QString &folder);

} // namespace windowtest

// A QtTest main for the window's tests: isolated environment, application
// names as the application sets them.
#define WINDOW_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        windowtest::isolateEnvironment();                                                                    \
        QApplication app(argc, argv);                                                                        \
        QApplication::setOrganizationName(QStringLiteral("Cartofolio"));                                     \
        QApplication::setApplicationName(QStringLiteral("Cartofolio"));                                      \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
