// Runs one batch over the folder given as the first argument, in EXIF mode and
// in place (renaming when the second argument is "rename"), and prints every
// log line. The pipeline tests start it as a child
// process when the batch must run under limits the test process must not
// take on itself (a maximum file size, another user).

#include "PipelineFixture.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != QLatin1String("rename"))) {
        QTextStream(stderr) << "usage: " << args.value(0) << " <folder> [rename]\n";
        return 2;
    }
    ProcessingOptions options = pipelinefixture::exifOptions();
    options.renamePhotos = args.size() == 3;
    QTextStream out(stdout);
    for (const QString &line : pipelinefixture::runBatch(args[1], options))
        out << line << '\n';
    return 0;
}
