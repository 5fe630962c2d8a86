#include "app/UndoPlanDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

UndoPlanDialog::UndoPlanDialog(const UndoPlan &plan, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("undoPlanDialog"));
    setWindowTitle(QStringLiteral("Deshacer proceso"));
    auto *layout = new QVBoxLayout(this);

    const JournalHeader &header = plan.journal.header;
    auto *journalLabel = new QLabel(QStringLiteral("Proceso del %1 (%2)")
                                        .arg(QLocale().toString(header.startTime, QLocale::ShortFormat),
                                             QFileInfo(plan.journalPath).fileName()),
                                    this);
    layout->addWidget(journalLabel);

    summaryLabel = new QLabel(plan.summary, this);
    summaryLabel->setObjectName(QStringLiteral("undoSummaryLabel"));
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);

    stepsList = new QListWidget(this);
    stepsList->setObjectName(QStringLiteral("undoStepsList"));
    int actions = 0;
    for (const UndoStep &step : plan.steps) {
        stepsList->addItem(step.description);
        actions += step.action != UndoAction::Nothing && step.action != UndoAction::LeaveAlone;
    }
    layout->addWidget(stepsList);

    auto *buttons = new QDialogButtonBox(this);
    confirmButton =
        buttons->addButton(plan.canRestoreContent ? QStringLiteral("Deshacer")
                                                  : QStringLiteral("Devolver los nombres originales"),
                           QDialogButtonBox::AcceptRole);
    confirmButton->setObjectName(QStringLiteral("undoConfirmButton"));
    // Nothing to do is said, not offered.
    confirmButton->setEnabled(actions > 0 || !plan.folders.isEmpty());
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}
