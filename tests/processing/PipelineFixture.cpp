/*
 * Runs batches for the pipeline tests and turns what they leave behind into values the tests can
 * compare. The options made here go to runRecordedBatch, which drives a PhotoProcessor through the
 * journaled batch and gathers log lines, outcomes, summary and journal bytes; blockOf then cuts
 * one photo's lines out of that log. The table functions build semicolon-separated rows, which
 * writeTable must put on disk before a batch with tableOptions reads them.
 */
#include "PipelineFixture.h"

#include "geo/Utm.h"
#include "journal/JournaledBatch.h"
#include "processing/PhotoProcessor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace pipelinefixture {

ProcessingOptions exifOptions()
{
    ProcessingOptions options;
    options.useExif = true;
    options.fontColor = Qt::white;
    options.compassArrowColor = Qt::red;
    return options;
}

ProcessingOptions tableOptions(const QString &txtPath)
{
    ProcessingOptions options = exifOptions();
    options.useExif = false;
    options.txtPath = txtPath;
    return options;
}

RecordedBatch runRecordedBatch(const QString &folder, const ProcessingOptions &options)
{
    RecordedBatch run;
    QMutex mutex;
    // Appending to one QStringList from several threads at once would corrupt it, so the mutex
    // admits one line at a time.
    const LogCallback log = [&](const QString &line) {
        QMutexLocker locker(&mutex);
        run.lines << line;
    };
    PhotoProcessor processor(options);
    processor.setOutcomeCallback([&](const PhotoOutcome &outcome) { run.outcomes << outcome; });
    const JournaledRun journaled = runJournaledBatch(processor, folder, nullptr, log, ProgressCallback());
    run.summary = journaled.summary;
    // An empty path means there is no journal to read; the bytes then stay empty.
    if (!journaled.journalPath.isEmpty())
        run.journal = fileBytes(journaled.journalPath);
    return run;
}

QStringList runBatch(const QString &folder, const ProcessingOptions &options)
{
    return runRecordedBatch(folder, options).lines;
}

QStringList blockOf(const QStringList &lines, const QString &fileName)
{
    // indexOf compares whole lines, so fileName must be exactly the name as logged, not a part of
    // it.
    const int start = int(lines.indexOf(QStringLiteral("\nProcesando: ") + fileName));
    if (start < 0)
        return {};
    // The block ends before the next photo's header, the report line or the summary, or at the end
    // of the log.
    int end = start + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1String("\nProcesando: ")) &&
           !lines[end].startsWith(QLatin1String("Informe del proceso: ")) &&
           !lines[end].startsWith(QLatin1String("Se procesaron ")))
        ++end;
    return lines.mid(start, end - start);
}

QString tableRow(const QString &name, double latitude, double longitude, const QString &orientation,
                 const QString &dateTime, const QString &altitude)
{
    int zone = 0;
    char letter = 'N';
    double easting = 0.0;
    double northing = 0.0;
    latLonToUtm(latitude, longitude, zone, letter, easting, northing);
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8")
        .arg(name)
        .arg(zone)
        .arg(QLatin1Char(letter))
        .arg(QString::number(easting, 'f', 9), QString::number(northing, 'f', 9), orientation, dateTime,
             altitude);
}

QString utmRow(const QString &name, int zone, char letter, double easting, double northing)
{
    // For example cut.jpg, 19, 'H', 344846.0 and 6297700.0 give
    // "cut.jpg;19;H;344846.000;6297700.000".
    return QStringLiteral("%1;%2;%3;%4;%5")
        .arg(name)
        .arg(zone)
        .arg(QLatin1Char(letter))
        .arg(QString::number(easting, 'f', 3), QString::number(northing, 'f', 3));
}

bool writeTable(const QString &path, const QStringList &rows)
{
    return writeBytes(path, rows.join(QLatin1Char('\n')).toUtf8() + '\n');
}

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QDir(dir).relativeFilePath(it.next());
        // The batch's journal and report are no photos; the journal tests
        // read them through their own API.
        if (!file.startsWith(QLatin1String(".cartofolio/")) && !file.contains(QLatin1String("/.cartofolio/")))
            files << file;
    }
    // QDirIterator promises no order; sorting lets callers compare whole lists.
    files.sort();
    return files;
}

} // namespace pipelinefixture
