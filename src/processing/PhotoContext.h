#pragma once

#include "annotation/PhotoFacts.h"
#include "photo/ExifGeneration.h"
#include "processing/PhotoIntent.h"
#include "processing/PhotoOutcome.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// What the first steps of a photo settle and the annotation and saving steps
// work with.
struct PhotoContext
{
    QString listedPath; // as the batch listed it: always the untouched source
    QString fileName;   // of the listed path; the coordinate-table key
    QString workPath;   // the file being worked on (source or its output copy)
    QString finalPath;  // workPath after renaming
    // Output mode: the result goes to outputPath (the listed name in the
    // output tree) or, when renamed, to the first free name made from
    // outputBaseName, claimed only when the result is written.
    QString outputPath;
    QString outputBaseName;
    QString backupPath; // the copy of the source in the Backup folder, if any
    // Folders the batch created for this photo (output tree, Backup), in
    // the order they were made.
    QStringList createdFolders;
    bool replacedOlderFile = false; // the output copy took the place of a file
    QByteArray writtenSha256;       // of the result's bytes, once stored
    // A source that is only read (HEIF): its JPEG goes into writeFolder, the
    // source's own folder in place, and the source counts as the backup.
    bool keptSource = false;
    QString writeFolder;
    // The n of "<base> (n).jpg" the batch's plan gave this photo: its claims
    // start there, so that the names follow the listing, not the threads.
    int plannedNumber = 0;
    QString utmName;  // "19J 500000 6000000", without prefix or extension
    PhotoFacts facts; // position, capture date-time, latitude/longitude
    PositionSource positionSource = PositionSource::None;
    // Set when the position was placed on a GPS log: the fix for the GPS
    // tags, in degrees, and its instant (UTC).
    bool placedOnTrack = false;
    // The altitude came from the batch's terrain model.
    bool altitudeFromModel = false;
    // Stamped without recompressing: the source's blocks kept outside the
    // stamps, its orientation tag kept as it was.
    bool notRecompressed = false;
    StampCoding coding = StampCoding::Recompressed;
    // No stamp fitted in the photo: nothing was painted.
    bool nothingToStamp = false;
    // The stamps' boxes in the frame of stampFrame as the result stores it.
    QList<QRect> stampBoxes;
    QSize stampFrame;
    ExifGpsFix trackFix;
    QDateTime trackFixTime;
    // Hears of each name the photo is about to claim and each file it is
    // about to write, so that a record of it is made first; a step whose
    // intent cannot be recorded is not taken.
    PhotoIntentCall intents;
    // The journal's digest (journalDigest) of the result's bytes while they
    // are being stored.
    QByteArray storingSha256;
    // The photo's share of the batch's memory, taken before its file was read.
    class MemoryGrant *memory = nullptr;
};
