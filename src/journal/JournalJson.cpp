/*
 * Converts journal headers and entries to JSON objects and back, and makes the text line that
 * holds one object. Each writer has a reader that must use the same keys, so a new field needs a
 * change in both. Many values are left out when unset, and the readers turn a missing key back
 * into the value that means unset. The run's options go one way here: runOptionsToJson builds
 * them, while the header functions carry them as an object without looking inside.
 */
#include "journal/JournalJson.h"

#include "processing/ProfileFile.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// headerToJson writes this mark and headerFromJson demands it, so changing it would make the
// journals already on disk unreadable.
const QString journalMark = QStringLiteral("cartofolio");

QString timeText(const QDateTime &time)
{
    // Fixing the time to its own offset keeps the clock reading and makes Qt write the offset,
    // which it omits for plain local times: 12:30:05 at one hour ahead of UTC ends in
    // "12:30:05.000+01:00". An invalid time gives empty text.
    return time.isValid() ? time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs)
                          : QString();
}

// A missing key reads as empty text and so as an invalid time, the counterpart of what timeText
// gives for one.
QDateTime timeFrom(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// Leaving the key out loses nothing, since the readers get an empty string from a missing key as
// well.
void insertIfSet(QJsonObject &object, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

QJsonObject positionToJson(const JournalPosition &position)
{
    QJsonObject object{{"zone", position.zone},         {"band", QString(position.band)},
                       {"easting", position.easting},   {"northing", position.northing},
                       {"latitude", position.latitude}, {"longitude", position.longitude}};
    // The flags have no keys of their own: the presence of the number is the flag. An altitude of
    // 0 is therefore written, and differs from no altitude.
    if (position.hasAltitude)
        object.insert(QStringLiteral("altitude"), position.altitude);
    if (position.hasDirection)
        object.insert(QStringLiteral("direction"), position.direction);
    return object;
}

JournalPosition positionFromJson(const QJsonObject &object)
{
    JournalPosition position;
    position.zone = object.value(QLatin1String("zone")).toInt();
    const QString band = object.value(QLatin1String("band")).toString();
    // front() must not be called on an empty string, so a missing band becomes a null QChar.
    position.band = band.isEmpty() ? QChar() : band.front();
    position.easting = object.value(QLatin1String("easting")).toDouble();
    position.northing = object.value(QLatin1String("northing")).toDouble();
    position.latitude = object.value(QLatin1String("latitude")).toDouble();
    position.longitude = object.value(QLatin1String("longitude")).toDouble();
    const QJsonValue altitude = object.value(QLatin1String("altitude"));
    // A number under the key sets the flag; a missing key or another type leaves it false and the
    // value 0.
    position.hasAltitude = altitude.isDouble();
    position.altitude = altitude.toDouble();
    const QJsonValue direction = object.value(QLatin1String("direction"));
    position.hasDirection = direction.isDouble();
    position.direction = direction.toDouble();
    return position;
}

} // namespace

QJsonObject headerToJson(const JournalHeader &header)
{
    // These keys are in every header, even when their value is empty; the ones added below appear
    // only when set.
    QJsonObject object{{"journal", journalMark},
                       {"formatVersion", header.formatVersion},
                       {"appVersion", header.appVersion},
                       {"startTime", timeText(header.startTime)},
                       {"mode", header.mode},
                       {"folder", header.folder},
                       {"backups", header.backups},
                       {"options", header.options},
                       {"digest", digestName(header.digest)}};
    insertIfSet(object, QStringLiteral("outputDir"), header.outputDir);
    insertIfSet(object, QStringLiteral("undoes"), header.undoes);
    // The key is "parte" although the field is part; headerFromJson looks for the same word.
    insertIfSet(object, QStringLiteral("parte"), header.part);
    insertIfSet(object, QStringLiteral("host"), header.host);
    insertIfSet(object, QStringLiteral("canonicalFolder"), header.canonicalFolder);
    return object;
}

bool headerFromJson(const QJsonObject &object, JournalHeader &header)
{
    // Checked before anything is assigned, so header is untouched when the object is refused.
    // After this each field is overwritten, and a missing formatVersion becomes 0 rather than the
    // record's default of 1.
    if (object.value(QLatin1String("journal")).toString() != journalMark)
        return false;
    header.formatVersion = object.value(QLatin1String("formatVersion")).toInt();
    header.appVersion = object.value(QLatin1String("appVersion")).toString();
    header.startTime = timeFrom(object.value(QLatin1String("startTime")));
    header.mode = object.value(QLatin1String("mode")).toString();
    header.folder = object.value(QLatin1String("folder")).toString();
    header.outputDir = object.value(QLatin1String("outputDir")).toString();
    header.backups = object.value(QLatin1String("backups")).toBool();
    header.options = object.value(QLatin1String("options")).toObject();
    header.undoes = object.value(QLatin1String("undoes")).toString();
    header.part = object.value(QLatin1String("parte")).toString();
    header.host = object.value(QLatin1String("host")).toString();
    header.canonicalFolder = object.value(QLatin1String("canonicalFolder")).toString();
    const QJsonValue digest = object.value(QLatin1String("digest"));
    // Only an absent key means SHA-256 here; a key that is present goes to digestNamed whatever it
    // holds.
    header.digest = digest.isUndefined() ? DigestAlgorithm::Sha256 : digestNamed(digest.toString());
    return true;
}

QJsonObject entryToJson(const JournalEntry &entry)
{
    QJsonObject object{{"source", entry.sourcePath}, {"status", entry.status}};
    // -1 stands for a size that could not be read and is left out; 0 is a real size and is
    // written. The reader gives -1 back for the missing key.
    if (entry.sizeBefore >= 0)
        object.insert(QStringLiteral("sizeBefore"), entry.sizeBefore);
    insertIfSet(object, QStringLiteral("sha256Before"), QString::fromLatin1(entry.sha256Before));
    insertIfSet(object, QStringLiteral("backup"), entry.backupPath);
    insertIfSet(object, QStringLiteral("final"), entry.finalPath);
    insertIfSet(object, QStringLiteral("sha256After"), QString::fromLatin1(entry.sha256After));
    // The origin of a position is written only together with the position.
    if (entry.hasPosition) {
        object.insert(QStringLiteral("position"), positionToJson(entry.position));
        insertIfSet(object, QStringLiteral("positionSource"), entry.positionSource);
    }
    insertIfSet(object, QStringLiteral("captureDate"), timeText(entry.captureDateTime));
    insertIfSet(object, QStringLiteral("message"), entry.message);
    if (!entry.createdFolders.isEmpty())
        object.insert(QStringLiteral("createdFolders"), QJsonArray::fromStringList(entry.createdFolders));
    // This flag and the two below are written only when true, as a missing key reads as false.
    if (entry.replacedOlderFile)
        object.insert(QStringLiteral("replacedOlderFile"), true);
    if (entry.keptSource)
        object.insert(QStringLiteral("keptSource"), true);
    insertIfSet(object, QStringLiteral("stamping"), entry.stamping);
    insertIfSet(object, QStringLiteral("coding"), entry.coding);
    if (entry.nothingToStamp)
        object.insert(QStringLiteral("nothingToStamp"), true);
    insertIfSet(object, QStringLiteral("candidate"), entry.candidatePath);
    return object;
}

// Expects a freshly made entry: createdFolders is appended to, and position keeps its old values
// when the object has none. An object without a text "source" is refused before entry is touched.
bool entryFromJson(const QJsonObject &object, JournalEntry &entry)
{
    const QJsonValue source = object.value(QLatin1String("source"));
    if (!source.isString())
        return false;
    entry.sourcePath = source.toString();
    entry.status = object.value(QLatin1String("status")).toString();
    entry.sizeBefore = object.value(QLatin1String("sizeBefore")).toInteger(-1);
    entry.sha256Before = object.value(QLatin1String("sha256Before")).toString().toLatin1();
    entry.backupPath = object.value(QLatin1String("backup")).toString();
    entry.finalPath = object.value(QLatin1String("final")).toString();
    entry.sha256After = object.value(QLatin1String("sha256After")).toString().toLatin1();
    const QJsonValue position = object.value(QLatin1String("position"));
    // As with altitude, the flag comes from the key itself: any value but an object means no
    // position.
    entry.hasPosition = position.isObject();
    if (entry.hasPosition)
        entry.position = positionFromJson(position.toObject());
    entry.positionSource = object.value(QLatin1String("positionSource")).toString();
    entry.captureDateTime = timeFrom(object.value(QLatin1String("captureDate")));
    entry.message = object.value(QLatin1String("message")).toString();
    // The array's order is kept, so the folders stay outermost first.
    for (const QJsonValue &folder : object.value(QLatin1String("createdFolders")).toArray())
        entry.createdFolders.append(folder.toString());
    entry.replacedOlderFile = object.value(QLatin1String("replacedOlderFile")).toBool();
    entry.keptSource = object.value(QLatin1String("keptSource")).toBool();
    entry.stamping = object.value(QLatin1String("stamping")).toString();
    entry.coding = object.value(QLatin1String("coding")).toString();
    entry.nothingToStamp = object.value(QLatin1String("nothingToStamp")).toBool();
    entry.candidatePath = object.value(QLatin1String("candidate")).toString();
    return true;
}

QByteArray journalLine(const QJsonObject &object)
{
    // Compact JSON holds no raw line break, because those inside strings are escaped. The '\n'
    // added here is thus the only one, and readJournal can split the file on it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject runOptionsToJson(const ProcessingOptions &options)
{
    // The look as a profile holds it, then what belongs to this run alone.
    QJsonObject run = profileToJson(options);
    // Inserted after the profile's keys, so that if a key were in both, the run's value would
    // replace the profile's.
    run.insert(QStringLiteral("useExif"), options.useExif);
    run.insert(QStringLiteral("txtPath"), options.txtPath);
    run.insert(QStringLiteral("embedTxtInExif"), options.embedTxtInExif);
    run.insert(QStringLiteral("useTrack"), options.useTrack);
    // An array even for no tracks or just one, so the key keeps one type.
    run.insert(QStringLiteral("trackPaths"), QJsonArray::fromStringList(options.trackPaths));
    run.insert(QStringLiteral("includeSubdirs"), options.includeSubdirs);
    run.insert(QStringLiteral("makeBackup"), options.makeBackup);
    run.insert(QStringLiteral("useOutputDir"), options.useOutputDir);
    run.insert(QStringLiteral("outputDir"), options.outputDir);
    run.insert(QStringLiteral("jpegQuality"), options.jpegQuality);
    return run;
}
