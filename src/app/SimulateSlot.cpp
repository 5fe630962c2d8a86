#include "app/PhotoRenamerGUI.h"

#include "processing/BatchPlan.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// What the plan says in the log, one line per photo and the counts, as the
// batch command's dry run says it.
QStringList planLines(const QString &folder, const QList<PhotoPlan> &plans, int unreadable)
{
    QStringList lines;
    const QDir root(folder);
    for (const PhotoPlan &plan : plans) {
        const QString name = root.relativeFilePath(plan.listedPath);
        if (plan.status != PhotoStatus::Done) {
            lines << name + QStringLiteral(": se omitiría (%1): ").arg(photoStatusWords(plan.status)) +
                         plan.reason;
            continue;
        }
        lines << QStringLiteral("%1 → %2  (%3, %4)")
                     .arg(name, QDir::toNativeSeparators(plan.plannedPath), utmNameOf(plan.position),
                          planSourceName(plan.source));
    }
    BatchSummary summary = planSummary(plans);
    summary.unreadableNames = unreadable;
    lines << simulationSummaryLine(summary);
    return lines;
}

} // namespace

void PhotoRenamerGUI::simulateProcess()
{
    // A run, an undo or a plan under way: its files may be changing.
    if (!startButton->isEnabled() || !checkRunInputs())
        return;
    const QString folder = photoDirEdit->text();
    const ProcessingOptions options = collectOptions();
    log(QStringLiteral("\nSimulando el proceso (no se escribe nada)..."));
    // Nothing may start while the plan reads the photos.
    startButton->setEnabled(false);
    simulateButton->setEnabled(false);

    const LogCallback logLine = makeLogCallback();
    const auto plans = std::make_shared<QList<PhotoPlan>>();
    const auto unreadable = std::make_shared<QStringList>();
    QFuture<void> planning = QtConcurrent::run(batchPool, [options, folder, logLine, plans, unreadable] {
        const QStringList photos = listBatchPhotos(folder, options, unreadable.get());
        *plans = planBatch(options, folder, photos, logLine);
    });
    watchJob(planning, "simulationWatcher", [this, folder, plans, unreadable] {
        for (const QString &line : planLines(folder, *plans, int(unreadable->size())))
            log(line);
        simulation = *plans;
        startButton->setEnabled(true);
        simulateButton->setEnabled(true);
        emit simulationPlanned(simulation);
    });
}
