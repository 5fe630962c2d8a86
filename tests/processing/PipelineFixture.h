#pragma once

#include "TestFiles.h"
#include "processing/PhotoOutcome.h"
#include "processing/ProcessingOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small helpers for the pipeline tests: options, tables, batch runs and file
// contents.
namespace pipelinefixture {

// EXIF mode, nothing drawn, nothing renamed.
ProcessingOptions exifOptions();
// Table mode reading txtPath.
ProcessingOptions tableOptions(const QString &txtPath);

// One batch as it ran: every line it logged, each photo's outcome in the
// order they ended, its counts and its journal's bytes.
struct RecordedBatch
{
    QStringList lines;
    QList<PhotoOutcome> outcomes;
    BatchSummary summary;
    QByteArray journal;
};
RecordedBatch runRecordedBatch(const QString &folder, const ProcessingOptions &options);

// Runs one batch over folder and returns every line it logged.
QStringList runBatch(const QString &folder, const ProcessingOptions &options);

// The block of the photo named fileName ("\nProcesando: " line first);
// empty when there is none.
QStringList blockOf(const QStringList &lines, const QString &fileName);

// One coordinate-table row for a latitude/longitude, its UTM values computed
// with the system's own conversion. Empty optional cells when not given.
QString tableRow(const QString &name, double latitude, double longitude, const QString &orientation = {},
                 const QString &dateTime = {}, const QString &altitude = {});
// A table whose UTM cells are given verbatim.
QString utmRow(const QString &name, int zone, char letter, double easting, double northing);
bool writeTable(const QString &path, const QStringList &rows);

using testfiles::fileBytes;
using testfiles::writeBytes;
// Every file below dir, hidden ones too, as sorted relative paths; the
// journal folders ".cartofolio" left out.
QStringList filesBelow(const QString &dir);

} // namespace pipelinefixture
