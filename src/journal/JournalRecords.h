#pragma once

#include "photo/FileDigest.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What a batch journal holds: one header, then one entry per photo as it
// ends. The journal is the record an undo works from and a report is made
// of; JournalJson.h gives its text form.

// How the batch treated the photos' files.
namespace journalmode {
inline const QString inPlace = QStringLiteral("inPlace");           // photos changed where they are
inline const QString outputFolder = QStringLiteral("outputFolder"); // changed copies in another folder
inline const QString undo = QStringLiteral("undo");                 // an undo of another journal
} // namespace journalmode

// The status of one photo. Batches write the first group, undos the second.
namespace journalstatus {
inline const QString done = QStringLiteral("done");
inline const QString failed = QStringLiteral("failed");
inline const QString noPosition = QStringLiteral("noPosition");
inline const QString alreadyProcessed = QStringLiteral("alreadyProcessed");
inline const QString notImage = QStringLiteral("notImage");
inline const QString leftUntouched = QStringLiteral("leftUntouched");
// Written before each attempt to rename a photo, and replaced on reading by
// the photo's own line once it ended: one still standing is a photo the batch
// was renaming when it was killed, under its original name or candidatePath.
inline const QString renaming = QStringLiteral("renaming");
// Written, like renaming, before the photo's own file gets new content at
// candidatePath (sha256After: that content).
inline const QString replacing = QStringLiteral("replacing");
// Written before a new file (a backup, an output file, a JPEG made from a
// kept source) may appear at candidatePath holding sha256After.
inline const QString creating = QStringLiteral("creating");

inline const QString restored = QStringLiteral("restored");
inline const QString renamedBack = QStringLiteral("renamedBack");
inline const QString removed = QStringLiteral("removed");
inline const QString leftAlone = QStringLiteral("leftAlone");
inline const QString nothingToUndo = QStringLiteral("nothingToUndo");
} // namespace journalstatus

// Where a position came from.
namespace positionsource {
inline const QString exif = QStringLiteral("exif");
inline const QString table = QStringLiteral("table");
inline const QString track = QStringLiteral("track");
} // namespace positionsource

// How a written photo was stamped.
namespace stampingpath {
// Only the blocks under the stamps were encoded anew.
inline const QString notRecompressed = QStringLiteral("notRecompressed");
// Decoded and encoded anew as a whole.
inline const QString recompressed = QStringLiteral("recompressed");
} // namespace stampingpath

// How a written JPEG's blocks were coded.
namespace stampcoding {
// The source's coded data kept but for the stamps' MCUs.
inline const QString spliced = QStringLiteral("spliced");
// The source's blocks kept, all coded anew with tables made for them.
inline const QString recoded = QStringLiteral("recoded");
// Decoded and encoded anew as a whole.
inline const QString recompressed = QStringLiteral("recompressed");
} // namespace stampcoding

struct JournalPosition
{
    int zone = 0;
    QChar band;
    double easting = 0.0;
    double northing = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    bool hasAltitude = false;
    double altitude = 0.0;
    bool hasDirection = false;
    double direction = 0.0;
};

struct JournalHeader
{
    int formatVersion = 1;
    QString appVersion;
    QDateTime startTime;
    QString mode;      // journalmode::*
    QString folder;    // the photo folder, absolute
    QString outputDir; // absolute; empty in place
    bool backups = false;
    QJsonObject options; // the run's options, profile keys and the rest
    QString undoes;      // undo journals: the file name of the journal undone
    // A batch run as one of several parts at once: "2/4"; empty otherwise.
    QString part;
    QString host;            // the machine that ran the batch
    QString canonicalFolder; // the photo folder with its links resolved
    // What the entries' digests are. The keys keep their first name
    // (sha256Before, sha256After) whatever it is.
    DigestAlgorithm digest = DigestAlgorithm::Sha256;
};

struct JournalEntry
{
    QString sourcePath;      // absolute, as listed
    qint64 sizeBefore = -1;  // -1 when it could not be read
    QByteArray sha256Before; // lowercase hex, the header's digest; empty when unknown
    QString backupPath;      // empty without a backup
    QString finalPath;       // where the photo (or its copy) is now; empty if none was written
    QByteArray sha256After;  // of finalPath once the photo ended
    QString status;          // journalstatus::*
    bool hasPosition = false;
    JournalPosition position;
    QString positionSource; // positionsource::*; empty without a position
    QDateTime captureDateTime;
    QString message;                // the reason, in the log's words
    QStringList createdFolders;     // made by the batch for this photo, outermost first
    bool replacedOlderFile = false; // the output copy took the place of an older file
    // The source was left as it was (a HEIF photo): finalPath is a new file
    // that an undo removes.
    bool keptSource = false;
    // How a written photo was stamped: stampingpath::*; empty when none was
    // written.
    QString stamping;
    // Written: stampcoding::*, and whether the photo was too small for any
    // stamp.
    QString coding;
    bool nothingToStamp = false;
    // renaming entries: the name the rename was about to claim.
    QString candidatePath;
};

// A line written before a step (renaming, replacing, creating): it stands
// only while no later line of its photo does.
inline bool isJournalIntent(const JournalEntry &entry)
{
    return entry.status == journalstatus::renaming || entry.status == journalstatus::replacing ||
           entry.status == journalstatus::creating;
}

struct BatchJournal
{
    JournalHeader header;
    QList<JournalEntry> entries;
    // Lines after the header that were not whole JSON objects: the last line
    // of a killed batch, or damage.
    int unreadLines = 0;
};
