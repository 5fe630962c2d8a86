#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

// The HEIF sources whose JPEG a batch already wrote beside them, known by the
// mark of the JPEGs in their folder, which names the source they were made
// from. A HEIF file is never marked itself: without this, every run in place
// would convert it again into one more JPEG. Each folder is read once, the
// first time a photo of it asks; safe to ask from the photos' threads.
class ConvertedSources
{
public:
    // Whether a marked JPEG in sourcePath's folder names sourcePath's file.
    bool isConverted(const QString &sourcePath);

private:
    QMutex mutex;
    QHash<QString, QSet<QString>> sourcesByFolder;
};

// Whether "<baseName>.jpg" or one of the "<baseName> (n).jpg" after it
// beside sourcePath is a marked JPEG made from it: the names a run in place
// with the same options gives, read without listing the folder.
bool hasConvertedJpegNamed(const QString &sourcePath, const QString &baseName);

// The source names the marked JPEGs of folder record.
QSet<QString> convertedSourcesIn(const QString &folder);
