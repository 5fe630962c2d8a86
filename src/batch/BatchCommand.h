#pragma once

#include "annex/AnnexOptions.h"
#include "photolog/PhotoLogExport.h"
#include "processing/ProcessingOptions.h"

#include <QString>
#include <QStringList>

// One invocation of cartofolio-batch, as its arguments ask for it.
struct BatchCommand
{
    enum class Action
    {
        Run,
        Help,
        Version,
    };

    Action action = Action::Run;
    ProcessingOptions options;
    QString folder;
    bool dryRun = false;
    bool quiet = false;
    bool json = false;
    QString logPath;     // the whole log of the batch, as the window shows it
    QString undoJournal; // undo this batch journal instead of running a batch
    int threads = 0;     // 0: every core the process may run on
    int part = 1;
    int parts = 1;
    QString exportPath; // the photo log of the run (or of the photos as they are), for a GIS
    PhotoLogFormat exportFormat = PhotoLogFormat::GeoPackage;
    bool exportFormatGiven = false; // --formato, over the extension
    bool replaceExport = false;     // --sobrescribir
    bool exportOnly = false;        // no batch: the positions the photos' EXIF holds
    QString annexPath;              // the photo annex, a PDF for the client
    AnnexOptions annex;
};

// The command the arguments (without the program name) give, starting from
// the window's defaults, then the profile of --perfil, then every other
// option in order. On a bad argument or value, error is one line in Spanish
// naming the option, and the command is not to be run. Files named by the
// options (folder, table, logo, font, output folder) are checked too; nothing
// is written.
struct ParsedBatchCommand
{
    BatchCommand command;
    QString error;
};
ParsedBatchCommand parseBatchCommand(const QStringList &arguments);
