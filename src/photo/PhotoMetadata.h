#pragma once

#include "photo/ExifTagValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

struct PhotoFile;

namespace Exiv2 {
class ExifData;
}

// A photo's EXIF, IPTC and XMP data (the XMP packet included), held apart
// from any file: read from the untouched source before anything changes, and
// put back into the encoded result. The metadata library stays behind this
// class; every read and every use of its XMP toolkit takes metadataMutex.
class PhotoMetadata
{
public:
    PhotoMetadata();
    PhotoMetadata(const PhotoMetadata &other);
    PhotoMetadata &operator=(const PhotoMetadata &other);
    ~PhotoMetadata();

    // Replaces the snapshot by the metadata of the file at path. Files that
    // are not JPEG, PNG, TIFF or HEIF are refused before a library parses
    // them. A HEIF file's EXIF and XMP blocks come through libheif, with its
    // colour profile, which is written into the result as it is.
    // On failure the snapshot keeps what it held and error tells why.
    bool readFrom(const QString &path, QString *error);

    // The same from a file already read, without opening it again.
    bool readFrom(const PhotoFile &file, QString *error);

    // Empties the three parts (a HEIF's colour profile, a JPEG's resolution
    // and its further pictures and trailer stay).
    void clear();

    // Sets the EXIF tags named by keys to their values in other, where other
    // has them.
    void copyExifTags(const PhotoMetadata &other, const QStringList &keys);

    // The maker note of other, if it has one (with the make and model that
    // say how it is written), added to the snapshot: the camera's private
    // block survives metadata made anew.
    void copyMakerNote(const PhotoMetadata &other);

    // Sets each tag, adding it or replacing its value, in the given order.
    // False (with error) when the library rejects a key or a value.
    bool setExifTags(const QList<ExifTagValue> &tags, QString *error);

    // Drops every GPS tag, so that a new GPS block leaves nothing of the old.
    void removeGpsTags();

    // The EXIF orientation (1 to 8) a viewer applies; 1 when absent or out
    // of range.
    int exifOrientation() const;

    // The pixels a batch writes are stored upright, so an orientation tag
    // carried over must say so.
    void setUprightOrientation();

    // The newly encoded file has its own strips, tiles and pages: the
    // source's layout tags (and its further pages' directories) must not be
    // carried into it.
    void dropImageLayout();

    // The stamps cover areas of the result's frame of frameSize: a further
    // picture that is a gain map gives them no gain, so that an HDR viewer
    // shows them as they are (see withNeutralGainMaps; orientation, when not
    // 1, turns it upright with the pixels).
    void neutraliseGainMaps(QSize frameSize, const QList<QRect> &areas, int orientation, int quality);

    // Puts the snapshot into encoded (a complete JPEG, PNG or TIFF file in
    // memory), replacing whatever metadata it holds; a JPEG taken from a JPEG
    // gets the source's JFIF resolution back, and its further pictures and
    // what followed its image (see withAttachments). encoded is left as it
    // was on failure.
    bool writeInto(QByteArray &encoded, QString *error) const;

    // Marks the photo as written by a batch: stamped, when, and by which
    // version. Whatever XMP it holds stays beside the mark. sourceName, when
    // given, is the file name of the source the photo was made from (a HEIF
    // file kept beside its JPEG), so that a later batch knows it is done.
    void addProcessedMark(const QString &version, const QDateTime &processedAt,
                          const QString &sourceName = QString());

    // Whether the snapshot carries that mark, so that a later batch leaves
    // the photo alone instead of stamping it twice.
    bool isProcessedByUs() const;

    // The source's file name the mark records; empty when it records none.
    QString processedSourceName() const;

    // What the photo says of itself: its XMP dc:description (the default
    // language), else its EXIF ImageDescription; empty when neither holds
    // more than a camera's placeholder ("OLYMPUS DIGITAL CAMERA").
    QString description() const;

    bool isEmpty() const;

    // The colour profile taken from a HEIF source; empty for other formats,
    // whose pixels carry their own.
    QByteArray iccProfile() const;

    // For the readers of this room (GPS, capture date), which include the
    // library themselves; read under metadataMutex.
    const Exiv2::ExifData &exifData() const;

private:
    bool readHeif(const PhotoFile &file, QString *error);

    struct Data;
    std::unique_ptr<Data> d;
};
