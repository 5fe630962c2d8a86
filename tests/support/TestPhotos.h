#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace testphotos {

// Writes a photo filled with color, in the format its suffix names (jpg,
// jpeg, png, tif, tiff) unless format is given.
bool writePhoto(const QString &path, QSize size = QSize(64, 48), const QColor &color = QColor(40, 120, 60),
                const char *format = nullptr);

// The same with a GPS block at the position 19H 500000 6000000, for a batch
// in EXIF mode (a photo without a position is left alone).
bool writeGpsPhoto(const QString &path, QSize size = QSize(64, 48), const QColor &color = QColor(40, 120, 60),
                   const char *format = nullptr);

// A TIFF of one page per colour, each of size (uncompressed RGB, one strip a
// page), as a scanner or a fax writes a document: the toolkit writes only
// single pages.
bool writeTiffPages(const QString &path, const QList<QColor> &pages, QSize size = QSize(32, 24));

// One metadata entry: key "Exif.*", "Iptc.*" or "Xmp.*"; value as text in
// Exiv2's notation ("33/1 26/1 5604/100" for rationals). type is an Exiv2
// type name ("Ascii", "Rational", "SRational", "Short", "Byte", "XmpText",
// ...); empty means the tag's standard type.
struct Tag
{
    QString key;
    QString value;
    QString type;
};

// Adds tags to the photo's metadata (keeping what it holds).
bool writeTags(const QString &path, const QList<Tag> &tags, QString *error = nullptr);

// The GPS block of a position in the form cameras write it: degrees, minutes
// and seconds in hundredths as unsigned rationals, with the reference letters.
QList<Tag> gpsTags(double latitude, double longitude);

// Camera-like tags: make, model, DateTimeOriginal and Image.DateTime.
QList<Tag> cameraTags(const QString &dateTime = QStringLiteral("2024:05:01 10:30:00"));

// The value of key as Exiv2 prints it; nullopt when absent or unreadable.
std::optional<QString> readTag(const QString &path, const QString &key);
// The Exiv2 type name of key ("Rational", "Ascii", ...); empty when absent.
QString tagType(const QString &path, const QString &key);
// The components of a rational tag as (numerator, denominator) pairs.
QList<QPair<qint64, qint64>> readRationals(const QString &path, const QString &key);
// Sets the photo's EXIF thumbnail to image, as a JPEG; the thumbnail read
// back (null when it has none).
bool writeThumbnail(const QString &path, const QImage &image);
QImage readThumbnail(const QString &path);

// Every key present, EXIF, IPTC and XMP together.
QStringList allKeys(const QString &path);

} // namespace testphotos
