#pragma once

#include "photo/PhotoMetadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

// image encoded in memory in the format that the suffix of path names, at
// quality (PNG also without compression). Empty, with the writer's error
// text, when it cannot be encoded.
QByteArray encodePhoto(const QImage &image, const QString &path, int quality, QString *error);

// Replaces the file at path by bytes in one step: the new content is written
// beside it and moved over it only when complete, so the file is either
// entirely old or entirely new.
bool replaceFileContent(const QString &path, const QByteArray &bytes, QString *error);

// Saves the annotated image over finalPath with metadata put back into it,
// adding the photo's lines. A metadata failure still saves the image without
// metadata; a failed save leaves the file at finalPath as it was. True when
// the new content is in place.
bool savePhoto(const QImage &image, const QString &finalPath, const PhotoMetadata &metadata, int quality,
               QStringList &lines);

// Puts the finished bytes in their place and returns the path they went to;
// empty, with error set, when they could not be written.
using PhotoStore = std::function<QString(const QByteArray &bytes, QString *error)>;

// The rest of savePhoto for a photo already encoded (bytes, in the format
// finalPath names): metadata put in, stored, the same lines.
bool saveEncodedPhoto(QByteArray bytes, const QString &finalPath, const PhotoMetadata &metadata,
                      QStringList &lines, const PhotoStore &store);

// savePhoto with store writing the result: finalPath names its format and,
// when store fails, the file the log names. The lines are those of savePhoto,
// naming the path store returned.
bool savePhoto(const QImage &image, const QString &finalPath, const PhotoMetadata &metadata, int quality,
               QStringList &lines, const PhotoStore &store);
