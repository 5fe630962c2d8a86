// Runs one batch over the folder given as the only argument, in EXIF mode and
// in place, and prints every log line. The pipeline tests start it as a child
// process when the batch must run under limits the test process must not
// take on itself (a maximum file size, another user).

#include "PipelineFixture.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: " << args.value(0) << " <folder>\n";
        return 2;
    }
    QTextStream out(stdout);
    for (const QString &line : pipelinefixture::runBatch(args[1], pipelinefixture::exifOptions()))
        out << line << '\n';
    return 0;
}
