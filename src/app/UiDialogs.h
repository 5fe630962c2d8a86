#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Every modal dialog the window opens goes through here, so that tests can
// answer them. The application uses this class as it is: the real dialogs.
class UiDialogs
{
public:
    virtual ~UiDialogs();

    // folder: where the dialog opens (the folder of the field it fills);
    // empty for the toolkit's choice.
    virtual QString existingDirectory(QWidget *parent, const QString &title,
                                      const QString &folder = QString());
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &filter,
                                 const QString &folder = QString());
    // Empty when cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &title, const QString &filter,
                                      const QString &folder = QString());
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                                 const QString &folder = QString());
    // A file to write, without the dialog's own question about replacing
    // it: the caller asks through question(), for files the dialog does not
    // see too (a Shapefile's sidecars). Empty when cancelled.
    virtual QString exportFileName(QWidget *parent, const QString &title, const QString &filter,
                                   const QString &folder = QString());
    // Yes or no, no the default; true for yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);
    // Invalid when cancelled.
    virtual QColor color(QWidget *parent, const QColor &initial, const QString &title);
    // Its text can be selected (and copied): it often names a path.
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    virtual void information(QWidget *parent, const QString &title, const QString &text);
    // An information box with one more button, action; true when the user
    // chose it.
    virtual bool informationWithAction(QWidget *parent, const QString &title, const QString &text,
                                       const QString &action);
    // An information box with more buttons: the index in actions of the one
    // chosen, -1 for Aceptar (Return) or Esc.
    virtual int informationWithActions(QWidget *parent, const QString &title, const QString &text,
                                       const QStringList &actions);
    // Opens a file or folder in the program the desktop associates with it;
    // false when the desktop could not.
    virtual bool openFile(const QString &path);
    // Runs one of the application's own modal dialogs; returns its result code.
    virtual int exec(QDialog *dialog);
};
