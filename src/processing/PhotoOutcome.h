#pragma once

#include "geo/PhotoPosition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// How one photo of a batch ended.
enum class PhotoStatus
{
    Done,             // written (renamed, stamped, tagged as asked)
    Failed,           // something went wrong; the photo keeps its name and content
    WithoutPosition,  // no GPS block, or no table row: left as it was
    AlreadyProcessed, // carries the batch's mark: skipped
    NotAnImage,       // cannot be decoded (or is a kind of file the batch leaves alone)
    LeftUntouched,    // never started: the batch was cancelled first
};

// Where a photo's position came from.
enum class PositionSource
{
    None,
    Exif,
    Table,
    Track,
};

// How a written JPEG's blocks came to be: the source's coded data kept but
// for the stamps' MCUs, the source's blocks kept and coded anew with tables
// made for them, or the photo decoded and encoded anew.
enum class StampCoding
{
    Recompressed,
    Spliced,
    Recoded,
};

// What a batch did with one photo, for whoever keeps a record of it.
struct PhotoOutcome
{
    QString sourcePath; // as listed, absolute
    QString finalPath;  // where the photo (or its copy) is now; empty when nothing was written
    QString backupPath; // the copy in the Backup folder; empty without one
    PhotoStatus status = PhotoStatus::Failed;
    QString message; // why, in the log's words (empty for Done)

    bool hasPosition = false;
    PositionSource positionSource = PositionSource::None;
    PhotoPosition position;
    bool hasLatLon = false;
    double latitude = 0.0;
    double longitude = 0.0;
    QDateTime captureDateTime; // invalid when unknown

    QStringList createdFolders;     // made by the batch for this photo, outermost first
    bool replacedOlderFile = false; // the output copy took the place of an older file
    // The source was never changed (a HEIF photo): finalPath is a new JPEG
    // written beside it or into the output folder.
    bool keptSource = false;
    // Written: whether it was stamped without recompressing the source.
    bool notRecompressed = false;
    // Written: how its blocks were coded, and whether no stamp fitted in it
    // (a photo of a few pixels), so that nothing was painted.
    StampCoding coding = StampCoding::Recompressed;
    bool nothingToStamp = false;
    // The journalDigest (lowercase hex) of the bytes written at finalPath, taken
    // as they were written; empty when nothing was.
    QByteArray writtenSha256;
};

// Called once per photo as it ends, never twice at once within a batch.
using OutcomeCallback = std::function<void(const PhotoOutcome &outcome)>;

// The counts of one batch.
struct BatchSummary
{
    int total = 0; // photos listed
    int done = 0;
    int failed = 0;
    int withoutPosition = 0;
    int alreadyProcessed = 0;
    int notAnImage = 0;
    int leftUntouched = 0;
    int unmatchedTableRows = 0; // table rows whose name no listed photo has
    int unreadableNames = 0;    // files skipped because their names cannot be read
    int nothingToStamp = 0;     // done, but too small for any stamp
    bool cancelled = false;
    // The batch's record (its journal) could not be written: it took no new
    // photo from then on; recordError says why.
    bool recordFailed = false;
    QString recordError;
    qint64 elapsedMs = 0;

    void count(PhotoStatus status);
    int countOf(PhotoStatus status) const;
};

// The log line of a photo skipped because it carries the batch's mark.
QString processedPhotoSkipLine(const QString &fileName);

// The last line of a batch's log: "Se procesaron 5 fotos en 2s: 3 terminadas,
// 1 con error, 1 sin posición, 0 ya procesadas omitidas." with the other
// counts when they are not zero; for a folder without photos, says so.
QString batchSummaryLine(const BatchSummary &summary);

// How a photo that was not written ended, in a word or two ("sin posición").
QString photoStatusWords(PhotoStatus status);

// The completion box's text: "El proceso ha finalizado." and the counts.
QString batchCompletionText(const BatchSummary &summary);
