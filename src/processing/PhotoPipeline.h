#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "processing/MemoryBudget.h"
#include "processing/PhotoIntent.h"
#include "processing/PhotoOutcome.h"

#include "annotation/AnnotationOptions.h"

#include <QImage>

struct BatchState;
struct PhotoFile;
struct ProcessingOptions;

// The per-photo steps between the "Procesando" line and the end of the photo:
// destination, backup, metadata, position, decoding, renaming, annotation and
// saving with the metadata.
// Appends the photo's lines to lines and says in outcome how it ended.
// Returns true when the photo reached the saving step (its image was decoded
// and annotated), whatever came after. finalPath, when given, receives where
// the photo's file is at the end (the listed path when it was neither copied
// nor renamed).
bool runPhotoSteps(const BatchState &batch, const QString &listedPath, QStringList &lines,
                   PhotoOutcome &outcome, QString *finalPath = nullptr);

// The same on source, the listed file already read; intents, when set, is
// told before each name is claimed and each file written. memory, when given, is the photo's
// grant taken before its file was read (reservePhotoMemory): the steps grow
// it to what their path needs.
bool runPhotoSteps(const BatchState &batch, const QString &listedPath, const PhotoFile &source,
                   QStringList &lines, PhotoOutcome &outcome, QString *finalPath = nullptr,
                   const PhotoIntentCall &intents = {}, MemoryGrant *memory = nullptr);

// The batch's memory for the photo at path, taken before its file is read,
// judged from its size and its header: what its path will hold (the file,
// and a frame only when the photo cannot be stamped through its blocks).
// An empty grant without a budget.
std::unique_ptr<MemoryGrant> reservePhotoMemory(const BatchState &batch, const QString &path);

// Why writing source back would destroy part of it: the grey-filled rest of
// a partial copy, or every page of a TIFF but the first (the toolkit decodes
// and writes one page). The line that says so; empty when nothing would be
// lost.
QString rewriteRefusal(const PhotoFile &source, const QString &fileName);

// Why the file at path cannot be taken as an image, from its bytes and its
// header alone (a refusal of rewriteRefusal included): the line that says
// so, empty when the decode may go ahead. renamePhotos as the run has it: a
// file of no photo format is then never taken.
QString imageRefusal(const PhotoFile &source, const QString &path, bool renamePhotos);

// What the annotation paints, from a run's options and the font family and
// logo the run loaded; the preview stamps with the same record.
AnnotationOptions annotationOptionsOf(const ProcessingOptions &options, const QString &fontFamily,
                                      const QImage &logo);
