#pragma once

#include "annex/AnnexOptions.h"
#include "journal/JournalRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One photo of an annex.
struct AnnexEntry
{
    QString path;              // the photo file, absolute
    QString fileName;          // as the caption names it
    QString originalName;      // before the batch renamed it: the coordinate table's key
    QDateTime captureDateTime; // invalid when unknown
    bool hasPosition = false;
    JournalPosition position;
    QString note;
};

// What an annex shows, and what it leaves out.
struct AnnexContents
{
    QList<AnnexEntry> photos;   // with a position: numbered, on the map
    QList<AnnexEntry> unplaced; // listed at the end as "sin posición"
    // Photos of the batch the annex does not hold, each as "IMG_1.jpg
    // (falló)": the cover counts them.
    QStringList leftOut;
    QString tablePath; // the batch's coordinate table, where the notes may come from
};

// The photos a batch finished, from its journal; photos it left without a
// position are listed unplaced, the ones it failed or skipped are named in
// leftOut.
AnnexContents annexFromJournal(const BatchJournal &journal);

// The photos of a folder as they are: those with a GPS block in their EXIF,
// the others unplaced.
AnnexContents annexFromFolder(const QString &folder, bool includeSubdirs);

// Sorts both lists as order asks.
void orderAnnex(AnnexContents &contents, AnnexOrder order);

// Fills each photo's note: the "descripcion" column of the coordinate table
// at tablePath when it has one (by the photo's original name), else the
// photo's own description, else nothing. An empty tablePath is no table.
void fillAnnexNotes(AnnexContents &contents, const QString &tablePath);
