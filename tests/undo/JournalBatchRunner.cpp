// Runs one batch over the folder given as the first argument, with renaming,
// and exits: in place with backups, or into the output folder given as the
// second argument. The kill test starts it as a child process and kills it
// wherever it happens to be.

#include "PipelineFixture.h"

#include <QGuiApplication>
#include <QTextStream>
#include <QThreadPool>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 3) {
        QTextStream(stderr) << "usage: " << args.value(0) << " <folder> [<output folder>]\n";
        return 2;
    }
    // Two photos at a time: a kill finds photos in every state, not only
    // between them.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    ProcessingOptions options = pipelinefixture::exifOptions();
    options.makeBackup = args.size() == 2;
    options.useOutputDir = args.size() == 3;
    options.outputDir = args.value(2);
    options.renamePhotos = true;
    options.drawData = true;
    pipelinefixture::runBatch(args[1], options);
    return 0;
}
