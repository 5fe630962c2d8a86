#pragma once

#include <QByteArray>
#include <QString>

// A photo file's content, taken in one open so that its metadata and its
// pixels come from the same read. Only a file whose first bytes are those of
// a JPEG, PNG, TIFF or HEIF file is read whole: anything else (a movie named
// .jpg) keeps just its path.
struct PhotoFile
{
    QString path;
    bool opened = false;    // the file could be opened for reading
    bool supported = false; // JPEG, PNG, TIFF or HEIF by its first bytes
    bool heif = false;      // HEIF (HEIC): decoded and read through libheif
    QByteArray bytes;       // the whole file when supported
};

PhotoFile readPhotoFile(const QString &path);
