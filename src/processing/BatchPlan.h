#pragma once

#include "geo/PhotoPosition.h"
#include "photo/Callbacks.h"
#include "processing/ProcessingOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a batch would do to one photo, worked out without writing anything.
struct PhotoPlan
{
    enum class Source
    {
        Exif,       // the photo's own GPS block
        Table,      // its row of the coordinate table
        Track,      // its capture time placed on the GPS log
        FixedPoint, // neither: the fixed position the batch falls back on
    };

    QString listedPath;
    // Where the photo's file would end up: its new name in place, or its copy
    // in the output folder. Empty when it would be left alone.
    QString plannedPath;
    bool willProcess = false;
    QString reason; // why it would be left alone
    PhotoPosition position;
    Source source = Source::FixedPoint;
};

// The plan of a batch of options over the given photos of folder, in their
// order: each photo's position and its source, the name it would get (the
// free names counted as a real run of these photos one after another would
// take them) or why it would stop. Problems with the table or the GPS log
// come through log; a log that cannot be read stops every photo.
// Reads the photos and the table; writes nothing.
QList<PhotoPlan> planBatch(const ProcessingOptions &options, const QString &folder, const QStringList &paths,
                           const LogCallback &log);

// "EXIF", "tabla", "track GPS" or "coordenadas fijas".
QString planSourceName(PhotoPlan::Source source);
