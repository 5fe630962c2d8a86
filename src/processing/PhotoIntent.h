#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What a photo's steps are about to do to a file, said before they do it, so
// that a batch killed in between leaves a record of every name it may have
// taken and every file it may have written.
struct PhotoIntent
{
    enum class Kind
    {
        Renaming,  // the photo may next take the name path
        Creating,  // a new file may appear at path (a backup, an output file, a JPEG)
        Replacing, // the photo's own file at path may next get new content
    };
    Kind kind = Kind::Renaming;
    QString path;
    // Of the content path will hold; empty for a rename, and for a copy of
    // the source as it was read.
    QByteArray sha256;
    // The photo's backup, once made.
    QString backupPath;
};

// Told an intent; false when it could not be recorded: the step is then not
// taken.
using PhotoIntentCall = std::function<bool(const PhotoIntent &intent)>;
