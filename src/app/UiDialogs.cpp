/*
 * Puts the toolkit's boxes, and the desktop's own file opener, behind virtual methods that keep no
 * state between calls. Apart from openFile, which hands a path to the desktop and returns, each
 * call blocks until the user answers. A cancelled or declined dialog comes back as a plain value
 * (empty text, invalid colour, false or -1), so callers test the result and need no separate
 * cancel signal.
 */
#include "app/UiDialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

UiDialogs::~UiDialogs() = default;

QString UiDialogs::existingDirectory(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, title, folder, QFileDialog::ShowDirsOnly);
}

QStringList UiDialogs::openFileNames(QWidget *parent, const QString &title, const QString &filter,
                                     const QString &folder)
{
    // The toolkit wants the folder before the filter, the reverse of this class's order. Both are
    // strings, so a swap would still compile.
    return QFileDialog::getOpenFileNames(parent, title, folder, filter);
}

QString UiDialogs::openFileName(QWidget *parent, const QString &title, const QString &filter,
                                const QString &folder)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString UiDialogs::saveFileName(QWidget *parent, const QString &title, const QString &filter,
                                const QString &folder)
{
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

QString UiDialogs::exportFileName(QWidget *parent, const QString &title, const QString &filter,
                                  const QString &folder)
{
    // The nullptr stands for the selected filter, which nobody asks for, and is there only to
    // reach the options. The path returned may name an existing file.
    return QFileDialog::getSaveFileName(parent, title, folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool UiDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    // Only an explicit Yes counts; closing the box is a no.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QColor UiDialogs::color(QWidget *parent, const QColor &initial, const QString &title)
{
    return QColorDialog::getColor(initial, parent, title);
}

void UiDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    // Built by hand because the static critical() gives no access to the text flags set below.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void UiDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool UiDialogs::informationWithAction(QWidget *parent, const QString &title, const QString &text,
                                      const QString &action)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    QPushButton *button = box.addButton(action, QMessageBox::ActionRole);
    box.exec();
    // The box owns its button, so the pointers must be compared before the box goes out of scope.
    return box.clickedButton() == button;
}

int UiDialogs::informationWithActions(QWidget *parent, const QString &title, const QString &text,
                                      const QStringList &actions)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    QList<QPushButton *> buttons;
    for (const QString &action : actions)
        buttons.append(box.addButton(action, QMessageBox::ActionRole));
    // Return and Esc both answer Aceptar, whatever else the box offers.
    box.setDefaultButton(QMessageBox::Ok);
    // No button here has a reject role, so with actions added the toolkit would find no escape
    // button by itself.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // Aceptar is not in the list, so indexOf gives -1 for it; with two actions, the second gives
    // 1.
    return int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}

bool UiDialogs::openFile(const QString &path)
{
    // fromLocalFile escapes characters such as # and %, which a plain URL would read as syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

int UiDialogs::exec(QDialog *dialog)
{
    // The caller keeps ownership of the dialog and can still read its fields afterwards.
    return dialog->exec();
}
