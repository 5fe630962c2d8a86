#pragma once

#include <QByteArray>
#include <QString>

// True when the file's first bytes are those of a JPEG, PNG or TIFF file.
// Checked before Exiv2 parses anything: a movie or an EPS file renamed .jpg
// can crash or hang the library.
bool isSupportedPhotoFile(const QString &path);

// The same test on the first (up to 8) bytes of a file.
bool isSupportedPhotoHeader(const QByteArray &head);
