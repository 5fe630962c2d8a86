#include "batch/BatchCommand.h"
#include "batch/BatchOptionTable.h"
#include "batch/BatchRun.h"
#include "photo/StageTimes.h"
#include "processing/AppVersion.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>

namespace {

// Standard error belongs to the progress and the errors of the batch: Qt's
// own notes on the session (no runtime folder, the offscreen platform) stay
// out of it; only its critical messages pass.
void keepQtNotesQuiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "cartofolio-batch: %s\n", message.toUtf8().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f, a scheduler's limits) a write fails
    // and the photo is counted as failed with its name given back, instead
    // of the signal killing the batch between a rename and its save.
    std::signal(SIGXFSZ, SIG_IGN);
    qInstallMessageHandler(keepQtNotesQuiet);
    // Stamping text needs Qt's font database, which only a GUI application
    // has; the offscreen platform gives it without any display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cartofolio-batch"));
    QCoreApplication::setApplicationVersion(cartofolioVersion());

    const ParsedBatchCommand parsed = parseBatchCommand(QCoreApplication::arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "cartofolio-batch: %s\n", parsed.error.toUtf8().constData());
        return 2;
    }
    const BatchCommand &command = parsed.command;
    if (command.action == BatchCommand::Action::Help) {
        std::fputs(batchCommandHelp().toUtf8().constData(), stdout);
        return 0;
    }
    if (command.action == BatchCommand::Action::Version) {
        std::printf("cartofolio-batch %s\n", cartofolioVersion().toUtf8().constData());
        return 0;
    }

    if (!command.undoJournal.isEmpty())
        return undoBatchCommand(command);
    if (command.exportOnly)
        return exportPhotosCommand(command);
    QStringList unreadable;
    const QStringList photos = commandPhotos(command, unreadable);
    if (command.dryRun)
        return simulateBatchCommand(command, photos, unreadable);
    const int status = runBatchCommand(command, photos, unreadable);
    writeStageTimes();
    return status;
}
