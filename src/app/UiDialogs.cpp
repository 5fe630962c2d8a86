#include "app/UiDialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

UiDialogs::~UiDialogs() = default;

QString UiDialogs::existingDirectory(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, title, folder, QFileDialog::ShowDirsOnly);
}

QStringList UiDialogs::openFileNames(QWidget *parent, const QString &title, const QString &filter,
                                     const QString &folder)
{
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

QColor UiDialogs::color(QWidget *parent, const QColor &initial, const QString &title)
{
    return QColorDialog::getColor(initial, parent, title);
}

void UiDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

void UiDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

int UiDialogs::exec(QDialog *dialog)
{
    return dialog->exec();
}
