#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How many first bytes the format tests look at.
constexpr int photoHeaderSize = 12;

// True when the file's first bytes are those of a JPEG, PNG, TIFF or HEIF
// file. Checked before Exiv2 or libheif parses anything: a movie or an EPS
// file renamed .jpg can crash or hang a library.
bool isSupportedPhotoFile(const QString &path);

// The first photoHeaderSize bytes of the file; empty when it cannot be read.
QByteArray readPhotoHeader(const QString &path);

// The same test on the first (up to photoHeaderSize) bytes of a file.
bool isSupportedPhotoHeader(const QByteArray &head);

// True for the opening of a HEIF file: its ftyp box with a brand of the
// HEIF family (HEIC, HEIF image or sequence). Whether libheif has the codec
// is only known when it decodes.
bool isHeifHeader(const QByteArray &head);

// The file-name patterns of the photos a batch, the preview and the sample
// table list; matched without regard to case.
const QStringList &photoNamePatterns();
