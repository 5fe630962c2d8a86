#pragma once

#include "photo/HeifDecoding.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// What the HEIF module (libheif and its codecs) gives the rest of the
// program, loaded by the first HEIF photo; see HeifDecoding.h for what each
// call does.
class HeifLibrary
{
public:
    virtual bool readMetadata(const QByteArray &bytes, HeifMetadataBlocks &blocks, QString *error) = 0;
    virtual QImage decodeImage(const QByteArray &bytes, QString *error) = 0;
    virtual QSize imageSize(const QByteArray &bytes) = 0;

protected:
    ~HeifLibrary() = default;
};

// The module's one exported function, and the interface revision it and the
// program must share: a module from another build is refused, not called.
#define CARTOFOLIO_HEIF_ENTRY "cartofolioHeifLibrary"
constexpr int heifLibraryRevision = 1;
using HeifLibraryEntry = HeifLibrary *(*)(int revision);
