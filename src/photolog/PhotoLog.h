#pragma once

#include "photo/Callbacks.h"
#include "journal/JournalRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One photo of a photo log: where it was taken and which way it looked, for
// a GIS layer or a coordinate table.
struct PhotoLogRecord
{
    QString fileName;     // the photo's name now
    QString originalName; // its name before the batch
    QString relativePath; // of the photo now, from the folder the result is in
    // UTM and WGS 84, with altitude and direction when known: as a batch's
    // journal records them.
    JournalPosition position;
    QDateTime captureDateTime; // invalid when unknown
    QString positionSource;    // "EXIF", "tabla", "track GPS"
    QString status;            // "procesada", or "sin procesar" for a folder read as it is
};

// The photos a batch finished, with their positions, by folder and original
// name.
QList<PhotoLogRecord> photoLogFromJournal(const BatchJournal &journal);

// The photos of a folder that carry a GPS block, read from their EXIF as
// they are (the kinds of photo a batch takes, by name). Photos without one are named
// through log.
QList<PhotoLogRecord> photoLogFromPhotos(const QString &folder, bool includeSubdirs, const LogCallback &log);
