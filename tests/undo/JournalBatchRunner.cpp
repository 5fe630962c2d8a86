// Runs one batch over the folder given as the only argument, in place with
// backups and renaming, and exits. The kill test starts it as a child process
// and kills it wherever it happens to be.

#include "PipelineFixture.h"

#include <QGuiApplication>
#include <QTextStream>
#include <QThreadPool>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: " << args.value(0) << " <folder>\n";
        return 2;
    }
    // Two photos at a time: a kill finds photos in every state, not only
    // between them.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    ProcessingOptions options = pipelinefixture::exifOptions();
    options.makeBackup = true;
    options.renamePhotos = true;
    options.drawData = true;
    pipelinefixture::runBatch(args[1], options);
    return 0;
}
