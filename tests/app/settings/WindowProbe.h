#pragma once

#include "app/PhotoRenamerGUI.h"
#include "app/SettingsDialog.h"
#include "app/UiDialogs.h"

#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <memory>

// Window-level helpers of the settings tests: a dialog seam that answers the
// settings dialog and the log as lines.
namespace windowprobe {

// Answers every settings dialog with answer(dialog); records any other modal box.
class AnsweringDialogs : public UiDialogs
{
public:
    std::function<int(SettingsDialog &)> answer;
    int settingsDialogs = 0;
    QStringList boxes;

    int exec(QDialog *dialog) override
    {
        auto *settings = qobject_cast<SettingsDialog *>(dialog);
        if (!settings || !answer) {
            boxes << QStringLiteral("unexpected dialog");
            return QDialog::Rejected;
        }
        ++settingsDialogs;
        return answer(*settings);
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        boxes << title + QLatin1Char(':') + text;
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        boxes << title + QLatin1Char(':') + text;
    }
};

// The window with its answering seam, which the window owns.
struct Window
{
    std::unique_ptr<PhotoRenamerGUI> gui = std::make_unique<PhotoRenamerGUI>();
    AnsweringDialogs *dialogs = nullptr;

    Window()
    {
        auto seam = std::make_unique<AnsweringDialogs>();
        dialogs = seam.get();
        gui->setDialogs(std::move(seam));
    }

    QStringList logLines() const
    {
        auto *edit = gui->findChild<QTextEdit *>(QStringLiteral("logTextEdit"));
        if (!edit)
            return {QStringLiteral("no log pane")};
        const QString text = edit->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
};

} // namespace windowprobe
