#pragma once

#include "undo/BatchUndo.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// Shows what undoing a batch will do, photo by photo, and asks to confirm.
// Without backups the confirming button only offers the original names back.
class UndoPlanDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UndoPlanDialog(const UndoPlan &plan, QWidget *parent = nullptr);

private:
    QLabel *summaryLabel = nullptr;
    QListWidget *stepsList = nullptr;
    QPushButton *confirmButton = nullptr;
};
