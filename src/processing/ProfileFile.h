#pragma once

#include "processing/ProcessingOptions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A profile: the look of a batch (stamp, logo, compass, naming) as the window
// saves it, one JSON object with the keys "logoPath", "fontPath",
// "fontSizeRatio", "logoRatio", "logoPosition", "dtPosition",
// "coordsPosition", "orientationPosition", "compassRatio", "compassPosition",
// "compassStyle", "compassArrowColor", "rotateCompass", "usePrefix", "prefix",
// "renamePhotos", "drawData", "drawOrientation", "drawTime", "addCompass",
// "bgText", "drawGeo", "fontColor", "drawAltitude", "altitudePosition", and
// the camera's clock for GPS tracks: "cameraTimeZone" (a zone id, empty for
// the machine's), "clockOffsetSeconds", "trackMaxGapSeconds",
// "orientationFromTrack", and "reprocessProcessed" (stamp again the photos a
// batch already marked). The folder, the position source, the GPX files,
// the output and the JPEG quality are not part of it.

// The four corners a stamp element may take, as the window lists them.
const QStringList &stampCornerNames();

// The compass styles, in the window's order; a profile stores the index.
const QStringList &compassStyleNames();

// The values a size ratio may take, as the window's fields allow them.
struct RatioRange
{
    double minimum;
    double maximum;
    int decimals;
};
extern const RatioRange fontSizeRatioRange;
extern const RatioRange logoRatioRange;
extern const RatioRange compassRatioRange;

// value rounded to the range's decimals and kept within it, as the window's
// field would hold it.
double boundedRatio(double value, const RatioRange &range);

// The profile of options: logoPath and logoRatio are written as given, so a
// caller that keeps a logo switched off passes the path it would use.
QJsonObject profileToJson(const ProcessingOptions &options);

// Puts profile onto options. A key of the wrong type, a corner that is not
// one of stampCornerNames() or a colour that is no colour leaves its field as
// it was; ratios are bounded to their ranges. Four absent keys have a
// meaning: no logo path, no font path, the first compass style and a red
// arrow ("compassArrowColor" present but no colour gives an invalid colour);
// "reprocessProcessed" absent or not true means false.
void applyProfile(const QJsonObject &profile, ProcessingOptions &options);

// Reads the file at path onto options with applyProfile. False, with options
// untouched and error (in Spanish) set, when the file cannot be read or holds
// no JSON object.
bool readProfileFile(const QString &path, ProcessingOptions &options, QString *error = nullptr);

// The same from bytes already read.
bool readProfileBytes(const QByteArray &bytes, ProcessingOptions &options, QString *error = nullptr);

// Writes the profile of options to path, all or nothing.
bool writeProfileFile(const QString &path, const ProcessingOptions &options, QString *error = nullptr);
