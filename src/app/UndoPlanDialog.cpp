/*
 * Lays out a finished undo plan for reading, from top to bottom: which process, a summary, one row
 * per step and the two buttons. Everything happens in the constructor, which copies the texts it
 * needs and keeps no reference to the plan. The dialog undoes nothing itself: it ends accepted or
 * rejected, and its caller acts on that.
 */
#include "app/UndoPlanDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

UndoPlanDialog::UndoPlanDialog(const UndoPlan &plan, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("undoPlanDialog"));
    setWindowTitle(QStringLiteral("Deshacer proceso"));
    auto *layout = new QVBoxLayout(this);

    const JournalHeader &header = plan.journal.header;
    // The window speaks Spanish whatever the machine's locale: "18 dic 2026 12:30".
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    // Month abbreviations may come with a full stop, so "18 dic. 2026" loses it. The removal
    // touches the date alone; the file name keeps its dots.
    auto *journalLabel =
        new QLabel(QStringLiteral("Proceso del %1 (%2)")
                       .arg(spanish.toString(header.startTime, QStringLiteral("d MMM yyyy HH:mm"))
                                .remove(QLatin1Char('.')),
                            QFileInfo(plan.journalPath).fileName()),
                   this);
    journalLabel->setObjectName(QStringLiteral("undoJournalLabel"));
    layout->addWidget(journalLabel);

    int actions = 0;
    // Each comparison adds 0 or 1, so a plan with one Nothing, one LeaveAlone and one other step
    // counts 1. Folders are looked at apart: a plan with no such step but a folder in it still has
    // work to do.
    for (const UndoStep &step : plan.steps)
        actions += step.action != UndoAction::Nothing && step.action != UndoAction::LeaveAlone;
    // The words follow the plan: a plan with nothing to do promises nothing.
    const bool nothingToDo = actions == 0 && plan.folders.isEmpty();
    summaryLabel = new QLabel(
        nothingToDo ? QStringLiteral("Este proceso no cambió nada: no hay nada que deshacer.") : plan.summary,
        this);
    summaryLabel->setObjectName(QStringLiteral("undoSummaryLabel"));
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);

    stepsList = new QListWidget(this);
    stepsList->setObjectName(QStringLiteral("undoStepsList"));
    // Steps that were not counted are listed too, so the user sees what stays as it is.
    for (const UndoStep &step : plan.steps)
        stepsList->addItem(step.description);
    layout->addWidget(stepsList);

    auto *buttons = new QDialogButtonBox(this);
    confirmButton =
        buttons->addButton(plan.canRestoreContent ? QStringLiteral("Deshacer")
                                                  : QStringLiteral("Devolver los nombres originales"),
                           QDialogButtonBox::AcceptRole);
    confirmButton->setObjectName(QStringLiteral("undoConfirmButton"));
    // Nothing to do is said, not offered.
    confirmButton->setEnabled(!nothingToDo);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    // The buttons act through their roles: AcceptRole raises accepted(), RejectRole raises
    // rejected(), and exec() returns the matching code.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}
