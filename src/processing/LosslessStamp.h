#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include "processing/PhotoOutcome.h"

class LogoCache;
struct AnnotationOptions;
struct PhotoFacts;
struct PhotoFile;
struct ProcessingOptions;

// Whether a photo is stamped without recompressing it: the option is on, no
// quality was asked for, the source is a JPEG by its content and its result
// keeps a JPEG name (a renamed photo always does).
bool wantsLosslessStamp(const ProcessingOptions &options, const PhotoFile &source);

// The stamped JPEG: source's blocks kept but those under the stamps, which
// are painted in its stored frame so that a viewer applying orientation (the
// EXIF value kept in the result) shows them where annotateImage puts them.
// Empty, with reason, when the file cannot be stamped that way (the caller
// then takes the full path). logLines receives the stamping's own lines (the
// compass rose's). logos, when given, scales the logo once per photo size.
// coding says how the blocks were written; nothingToStamp, that no stamp
// fitted in the photo, which is then source itself. storedBoxes, when given,
// receives the stamps' boxes in the stored frame of frameSize.
QByteArray stampWithoutRecompressing(const QByteArray &source, int orientation, AnnotationOptions options,
                                     LogoCache *logos, const PhotoFacts &facts, QStringList &logLines,
                                     QString *reason, StampCoding *coding, bool *nothingToStamp,
                                     QList<QRect> *storedBoxes = nullptr, QSize *frameSize = nullptr);

// The log's line for a photo stamped that way (re-coded with tables of its
// own when recoded), and for one that could not be.
QString losslessStampLine(bool recoded = false);
QString losslessFallbackLine(const QString &reason);

// Whether bytes are a JPEG of one grey channel, which stays so when stamped
// (its stamps in grey levels), and the log's line that says so.
bool isGreyJpeg(const QByteArray &bytes);
QString greyStampLine();

// The log's line for a photo in which no stamp fits, written unstamped.
QString nothingToStampLine();
