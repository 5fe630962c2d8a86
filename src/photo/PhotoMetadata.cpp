#include "photo/PhotoMetadata.h"

#include "photo/Exiv2Compat.h"
#include "photo/GainMapNeutralising.h"
#include "photo/HeifDecoding.h"
#include "photo/ImageLoading.h"
#include "photo/MetadataMutex.h"
#include "photo/PhotoFile.h"
#include "photo/ProcessedMark.h"
#include "photo/jpeg/JfifDensity.h"
#include "photo/jpeg/JpegAttachments.h"

#include <QBuffer>
#include <QImage>
#include <QMutexLocker>
#include <QPair>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

struct PhotoMetadata::Data
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    std::string xmpPacket;
    bool writeXmpFromPacket = false;
    // Set only for sources whose colour profile does not travel with the
    // decoded pixels (HEIF): written into the result as it was.
    QByteArray iccProfile;
    // A JPEG source's resolution as its JFIF header gives it, aspect ratio
    // alone included, which dots per metre cannot hold: written into a JPEG
    // result as it was.
    std::optional<JfifDensity> jfifDensity;
    // A JPEG source's further pictures and what follows its image: put after
    // a JPEG result's image as they were.
    JpegAttachments attachments;
    // A JPEG source's XMP as read (packet and properties) and its Photoshop
    // segments (the IPTC block among their resources): what is written
    // unchanged is written as it was, not as the library would make it
    // again. Emptied with the metadata.
    std::string sourceXmpPacket;
    Exiv2::XmpData sourceXmp;
    QByteArray sourcePhotoshopSegments;
};

namespace {

bool isMakerNoteTag(const Exiv2::Exifdatum &datum)
{
    const std::string group = datum.groupName();
    return group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group);
}

bool isPhotoshopSegment(const QByteArray &jpeg, qsizetype at, qsizetype length)
{
    return quint8(jpeg.at(at + 1)) == 0xED && length >= 18 &&
           std::memcmp(jpeg.constData() + at + 4, "Photoshop 3.0\0", 14) == 0;
}

// The whole APP13 Photoshop segments of a JPEG's header, in their order;
// without, when given, the same JPEG with them removed and where the first
// one stood (else where the header's APP0/APP1 segments end).
QByteArray photoshopSegments(const QByteArray &jpeg, QPair<QByteArray, qsizetype> *without)
{
    QByteArray segments;
    QByteArray rest = jpeg.left(2);
    qsizetype insertAt = -1;
    qsizetype afterApp1 = -1;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg.at(pos)) == 0xFF) {
        const quint8 marker = quint8(jpeg.at(pos + 1));
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8 || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD7))
            break;
        const qsizetype length = 2 + (qsizetype(quint8(jpeg.at(pos + 2))) << 8 | quint8(jpeg.at(pos + 3)));
        if (length < 4 || pos + length > jpeg.size())
            break;
        if (isPhotoshopSegment(jpeg, pos, length)) {
            if (insertAt < 0)
                insertAt = rest.size();
            segments.append(jpeg.constData() + pos, length);
        } else {
            if (afterApp1 < 0 && marker != 0xE0 && marker != 0xE1)
                afterApp1 = rest.size();
            rest.append(jpeg.constData() + pos, length);
        }
        pos += length;
    }
    if (without) {
        rest.append(jpeg.constData() + pos, jpeg.size() - pos);
        *without = qMakePair(rest, insertAt >= 0 ? insertAt : afterApp1 >= 0 ? afterApp1 : rest.size());
    }
    return segments;
}

// The source's XMP packet with the batch's mark put in as a description of
// its own, when the mark is all that changed: the rest stays byte for byte
// (the library's rewrite loses empty properties and upsets some readers).
// Empty when the properties changed otherwise, or the packet is the
// batch's already.
std::string markedSourcePacket(const std::string &source, const Exiv2::XmpData &sourceXmp,
                               const Exiv2::XmpData &xmp)
{
    const std::string prefix = std::string("Xmp.") + processedMarkPrefix + ".";
    const std::string::size_type end = source.rfind("</rdf:RDF>");
    if (source.empty() || end == std::string::npos)
        return {};
    size_t kept = 0;
    QString mark;
    for (const Exiv2::Xmpdatum &datum : xmp) {
        const std::string key = datum.key();
        if (key.rfind(prefix, 0) == 0) {
            const QString name = QString::fromStdString(key.substr(prefix.size()));
            mark += QStringLiteral("<%1:%2>%3</%1:%2>")
                        .arg(QLatin1String(processedMarkPrefix), name,
                             QString::fromStdString(datum.toString()).toHtmlEscaped());
            continue;
        }
        const auto it = std::find_if(sourceXmp.begin(), sourceXmp.end(),
                                     [&key](const Exiv2::Xmpdatum &other) { return other.key() == key; });
        if (it == sourceXmp.end() || it->toString() != datum.toString())
            return {};
        ++kept;
    }
    for (const Exiv2::Xmpdatum &datum : sourceXmp)
        if (datum.key().rfind(prefix, 0) == 0)
            return {};
    if (kept != size_t(sourceXmp.count()) || mark.isEmpty())
        return {};
    const std::string description =
        QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:%1=\"%2\">%3</rdf:Description>")
            .arg(QLatin1String(processedMarkPrefix), QLatin1String(processedMarkNamespace), mark)
            .toStdString();
    std::string packet = source;
    packet.insert(end, description);
    // One APP1 segment holds it.
    return packet.size() < 65000 ? packet : std::string();
}

// A maker note the library could not read whole (an entry outside it, a
// type it does not know) would be written back made up from what it read:
// its tags are dropped, so that the original block is written as it was.
void keepUnreadMakerNoteAsItWas(Exiv2::ExifData &exif, const std::vector<std::string> &messages)
{
    std::set<std::string> groups;
    for (const Exiv2::Exifdatum &datum : exif)
        if (Exiv2::ExifTags::isMakerGroup(datum.groupName()))
            groups.insert(datum.groupName());
    bool misread = false;
    for (const std::string &message : messages)
        for (const std::string &group : groups)
            misread = misread || message.find("irectory " + group + ",") != std::string::npos ||
                      message.find("irectory " + group + ":") != std::string::npos;
    if (!misread || exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) == exif.end())
        return;
    for (auto it = exif.begin(); it != exif.end();) {
        if (isMakerNoteTag(*it))
            it = exif.erase(it);
        else
            ++it;
    }
}

// The EXIF thumbnail, a JPEG stored as orientation says, turned upright with
// the photo: once the tag says 1, a viewer would show it sideways. One it
// cannot decode is left as it is.
void turnThumbnailUpright(Exiv2::ExifData &exif, int orientation)
{
    if (orientation == 1)
        return;
    Exiv2::ExifThumb thumb(exif);
    if (std::string(thumb.mimeType()) != "image/jpeg")
        return;
    const std::string stored = exivcompat::bytesOf(thumb.copy());
    QImage image;
    if (stored.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar *>(stored.data()), int(stored.size()), "JPEG"))
        return;
    image = turnedUprightFor(std::move(image), orientation);
    QByteArray turned;
    QBuffer buffer(&turned);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 90))
        return;
    exivcompat::setJpegThumbnail(thumb, turned.toStdString());
}

} // namespace

PhotoMetadata::PhotoMetadata() : d(std::make_unique<Data>()) {}

PhotoMetadata::PhotoMetadata(const PhotoMetadata &other) : d(std::make_unique<Data>(*other.d)) {}

PhotoMetadata &PhotoMetadata::operator=(const PhotoMetadata &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

PhotoMetadata::~PhotoMetadata() = default;

bool PhotoMetadata::readFrom(const QString &path, QString *error)
{
    return readFrom(readPhotoFile(path), error);
}

bool PhotoMetadata::readFrom(const PhotoFile &file, QString *error)
{
    // The library can crash or loop on a movie or an EPS file named .jpg.
    if (!file.supported) {
        *error = file.opened ? QStringLiteral("formato de archivo no admitido")
                             : QStringLiteral("no se pudo abrir el archivo");
        return false;
    }
    if (file.heif)
        return readHeif(file, error);
    initializeMetadataLibrary();
    QMutexLocker locker(&metadataMutex);
    try {
        exivcompat::ImagePtr image = exivcompat::openMemory(
            reinterpret_cast<const Exiv2::byte *>(file.bytes.constData()), size_t(file.bytes.size()));
        takeMetadataLibraryMessages();
        image->readMetadata();
        Data read;
        read.exif = image->exifData();
        keepUnreadMakerNoteAsItWas(read.exif, takeMetadataLibraryMessages());
        read.iptc = image->iptcData();
        read.xmp = image->xmpData();
        read.writeXmpFromPacket = image->writeXmpFromPacket();
        // The packet as the file holds it: asked for otherwise, the library
        // makes it again from the properties (losing empty ones).
        image->writeXmpFromPacket(true);
        read.xmpPacket = image->xmpPacket();
        read.jfifDensity = readJfifDensity(file.bytes);
        if (file.bytes.startsWith("\xFF\xD8")) {
            read.attachments = jpegAttachments(file.bytes);
            read.sourceXmpPacket = read.xmpPacket;
            read.sourceXmp = read.xmp;
            read.sourcePhotoshopSegments = photoshopSegments(file.bytes, nullptr);
        }
        *d = std::move(read);
        return true;
    } catch (const exivcompat::Error &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool PhotoMetadata::readHeif(const PhotoFile &file, QString *error)
{
    HeifMetadataBlocks blocks;
    if (!readHeifMetadata(file.bytes, blocks, error))
        return false;
    initializeMetadataLibrary();
    QMutexLocker locker(&metadataMutex);
    try {
        Data read;
        if (!blocks.exif.isEmpty())
            Exiv2::ExifParser::decode(read.exif,
                                      reinterpret_cast<const Exiv2::byte *>(blocks.exif.constData()),
                                      static_cast<uint32_t>(blocks.exif.size()));
        if (!blocks.xmp.isEmpty()) {
            read.xmpPacket = blocks.xmp.toStdString();
            if (Exiv2::XmpParser::decode(read.xmp, read.xmpPacket) != 0) {
                read.xmp.clear();
                read.xmpPacket.clear();
            }
        }
        read.iccProfile = blocks.iccProfile;
        *d = std::move(read);
        return true;
    } catch (const exivcompat::Error &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

void PhotoMetadata::clear()
{
    d->exif.clear();
    d->iptc.clear();
    d->xmp.clear();
    d->xmpPacket.clear();
    d->writeXmpFromPacket = false;
    d->sourceXmpPacket.clear();
    d->sourceXmp.clear();
    d->sourcePhotoshopSegments.clear();
    // The colour profile stays: it describes the pixels, not the photo.
}

void PhotoMetadata::copyExifTags(const PhotoMetadata &other, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto it = other.d->exif.findKey(Exiv2::ExifKey(key.toStdString()));
        if (it != other.d->exif.end())
            d->exif[key.toStdString()] = *it;
    }
}

bool PhotoMetadata::setExifTags(const QList<ExifTagValue> &tags, QString *error)
{
    try {
        for (const ExifTagValue &tag : tags) {
            Exiv2::Exifdatum &datum = d->exif[tag.key.toStdString()];
            if (tag.rationals.isEmpty()) {
                datum.setValue(tag.text.toStdString());
            } else {
                Exiv2::URationalValue value;
                for (const UnsignedRational &r : tag.rationals)
                    value.value_.push_back({r.numerator, r.denominator});
                datum.setValue(&value);
            }
        }
        return true;
    } catch (const exivcompat::Error &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

void PhotoMetadata::removeGpsTags()
{
    for (auto it = d->exif.begin(); it != d->exif.end();) {
        if (it->groupName() == "GPSInfo")
            it = d->exif.erase(it);
        else
            ++it;
    }
}

int PhotoMetadata::exifOrientation() const
{
    const auto it = d->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == d->exif.end() || it->count() < 1)
        return 1;
    const uint32_t value = exivcompat::toUint32(*it, 0);
    return value >= 1 && value <= 8 ? int(value) : 1;
}

void PhotoMetadata::copyMakerNote(const PhotoMetadata &other)
{
    if (other.d->exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) == other.d->exif.end())
        return;
    // The camera's make and model tell the library how to write the note.
    copyExifTags(other, {QStringLiteral("Exif.Image.Make"), QStringLiteral("Exif.Image.Model"),
                         QStringLiteral("Exif.Photo.MakerNote")});
    for (const Exiv2::Exifdatum &datum : other.d->exif)
        if (isMakerNoteTag(datum))
            d->exif.add(datum);
}

void PhotoMetadata::setUprightOrientation()
{
    turnThumbnailUpright(d->exif, exifOrientation());
    const auto it = d->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != d->exif.end())
        it->setValue("1");
    for (Exiv2::Xmpdatum &datum : d->xmp) {
        if (datum.key() == "Xmp.tiff.Orientation")
            datum.setValue("1");
    }
}

void PhotoMetadata::neutraliseGainMaps(QSize frameSize, const QList<QRect> &areas, int orientation,
                                       int quality)
{
    if (!d->attachments.multiPictureIndex.isEmpty())
        d->attachments = withNeutralGainMaps(d->attachments, frameSize, areas, orientation, quality);
}

void PhotoMetadata::dropImageLayout()
{
    static const std::set<std::string> layoutTags = {"NewSubfileType",
                                                     "SubfileType",
                                                     "ImageWidth",
                                                     "ImageLength",
                                                     "BitsPerSample",
                                                     "Compression",
                                                     "FillOrder",
                                                     "StripOffsets",
                                                     "SamplesPerPixel",
                                                     "RowsPerStrip",
                                                     "StripByteCounts",
                                                     "PlanarConfiguration",
                                                     "TileWidth",
                                                     "TileLength",
                                                     "TileOffsets",
                                                     "TileByteCounts",
                                                     "SubIFDs",
                                                     "PageNumber",
                                                     "Predictor",
                                                     "JPEGTables",
                                                     "ExtraSamples",
                                                     "SampleFormat",
                                                     "PhotometricInterpretation"};
    for (auto it = d->exif.begin(); it != d->exif.end();) {
        const std::string group = it->groupName();
        const bool otherPage = (group.rfind("Image", 0) == 0 && group != "Image") ||
                               group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0;
        if (otherPage || (group == "Image" && layoutTags.count(it->tagName()) > 0))
            it = d->exif.erase(it);
        else
            ++it;
    }
}

namespace {

// Where the first scan of a JPEG starts (its SOS marker); -1 when the
// segments before it do not read as they should.
qsizetype firstScanAt(const QByteArray &jpeg)
{
    const auto byteAt = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    qsizetype pos = 2;
    while (pos + 3 < jpeg.size()) {
        if (byteAt(pos) != 0xFF)
            return -1;
        const unsigned char marker = byteAt(pos + 1);
        if (marker == 0xDA)
            return pos;
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return -1;
        const qsizetype length = (qsizetype(byteAt(pos + 2)) << 8) | byteAt(pos + 3);
        if (length < 2)
            return -1;
        pos += 2 + length;
    }
    return -1;
}

} // namespace

bool PhotoMetadata::writeInto(QByteArray &encoded, QString *error) const
{
    initializeMetadataLibrary();
    try {
        // The XMP toolkit is shared by every image: making the packet,
        // setting it (the library parses it again) and reading what encoded
        // holds take the lock. For a JPEG the packet is made here, with the
        // options the library's own JPEG writer uses, so that the write
        // itself runs unlocked; other formats are written whole under the
        // lock, their packet made by their own writer.
        const bool jpeg = encoded.startsWith("\xFF\xD8");
        // The library copies a JPEG's compressed data through untouched: it
        // is given the segments before the first scan alone, closed by an end
        // marker, and the scan is put back after what it writes.
        const qsizetype scanAt = jpeg ? firstScanAt(encoded) : -1;
        const QByteArray head = scanAt > 0 ? encoded.left(scanAt) + QByteArray("\xFF\xD9", 2) : encoded;
        QMutexLocker locker(&metadataMutex);
        std::string packet = d->xmpPacket;
        const bool fromPacket = d->writeXmpFromPacket || jpeg;
        if (!d->writeXmpFromPacket && jpeg)
            packet = markedSourcePacket(d->sourceXmpPacket, d->sourceXmp, d->xmp);
        if (!d->writeXmpFromPacket && jpeg && packet.empty() &&
            Exiv2::XmpParser::encode(
                packet, d->xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting) > 1)
            packet.clear();
        // The image works on the bytes in place and writes into a buffer of
        // its own: a failure cannot leave a half-written photo behind.
        exivcompat::ImagePtr image = exivcompat::openMemory(
            reinterpret_cast<const Exiv2::byte *>(head.constData()), size_t(head.size()));
        image->readMetadata();
        image->setExifData(d->exif);
        image->setIptcData(d->iptc);
        image->setXmpData(d->xmp);
        if (fromPacket) {
            image->setXmpPacket(packet);
            image->writeXmpFromPacket(true);
        }
        if (!d->iccProfile.isEmpty())
            exivcompat::setIccProfile(*image,
                                      reinterpret_cast<const Exiv2::byte *>(d->iccProfile.constData()),
                                      size_t(d->iccProfile.size()));
        // Writing the file and its tags, the bulk of the work, touches only
        // this image: the other photos' threads go on meanwhile.
        if (jpeg)
            locker.unlock();
        image->writeMetadata();

        Exiv2::BasicIo &io = image->io();
        if (io.open() != 0) {
            *error = QStringLiteral("no se pudieron leer los datos escritos");
            return false;
        }
        const auto size = io.size();
        // The written head's end marker gives way to the scan.
        const qsizetype kept = qsizetype(size) - (scanAt > 0 ? 2 : 0);
        const qsizetype scan = scanAt > 0 ? encoded.size() - scanAt : 0;
        QByteArray result(std::max<qsizetype>(kept, 0) + scan, Qt::Uninitialized);
        Exiv2::byte end[2] = {0, 0};
        const bool read = kept >= 0 &&
                          io.read(reinterpret_cast<Exiv2::byte *>(result.data()), kept) == kept &&
                          (scanAt <= 0 || (io.read(end, 2) == 2 && end[0] == 0xFF && end[1] == 0xD9));
        io.close();
        if (!read) {
            *error = QStringLiteral("no se pudieron leer los datos escritos");
            return false;
        }
        if (scanAt > 0)
            std::memcpy(result.data() + kept, encoded.constData() + scanAt, size_t(scan));
        // The IPTC block as the source had it: the library would make its
        // times anew (a zone added to a time that had none).
        if (jpeg && !d->sourcePhotoshopSegments.isEmpty()) {
            QPair<QByteArray, qsizetype> without;
            photoshopSegments(result, &without);
            result = without.first.insert(without.second, d->sourcePhotoshopSegments);
        }
        if (jpeg && d->jfifDensity)
            setJfifDensity(result, *d->jfifDensity);
        if (jpeg && !d->attachments.isEmpty())
            result = withAttachments(result, d->attachments);
        encoded = result;
        return true;
    } catch (const exivcompat::Error &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

void PhotoMetadata::addProcessedMark(const QString &version, const QDateTime &processedAt,
                                     const QString &sourceName)
{
    initializeMetadataLibrary();
    const std::string prefix = std::string("Xmp.") + processedMarkPrefix + ".";
    Exiv2::XmpTextValue stamped("True");
    d->xmp[prefix + "stamped"].setValue(&stamped);
    // The offset is kept so that the time reads as the machine's clock did.
    const QDateTime local = processedAt.toOffsetFromUtc(processedAt.offsetFromUtc());
    Exiv2::XmpTextValue when(local.toString(Qt::ISODate).toStdString());
    d->xmp[prefix + "processedAt"].setValue(&when);
    Exiv2::XmpTextValue by(version.toStdString());
    d->xmp[prefix + "version"].setValue(&by);
    if (!sourceName.isEmpty()) {
        Exiv2::XmpTextValue source(sourceName.toStdString());
        d->xmp[prefix + "source"].setValue(&source);
    }
    // The packet read from the source would leave the mark out.
    d->writeXmpFromPacket = false;
    d->xmpPacket.clear();
}

bool PhotoMetadata::isProcessedByUs() const
{
    const std::string key = std::string("Xmp.") + processedMarkPrefix + ".stamped";
    for (const Exiv2::Xmpdatum &datum : d->xmp) {
        if (datum.key() == key)
            return QString::fromStdString(datum.toString())
                       .trimmed()
                       .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QString PhotoMetadata::processedSourceName() const
{
    const std::string key = std::string("Xmp.") + processedMarkPrefix + ".source";
    for (const Exiv2::Xmpdatum &datum : d->xmp) {
        if (datum.key() == key)
            return QString::fromStdString(datum.toString());
    }
    return {};
}

namespace {

// What cameras put in ImageDescription when the user wrote nothing.
bool isCameraPlaceholder(const QString &text)
{
    static const QStringList placeholders = {QStringLiteral("OLYMPUS DIGITAL CAMERA"),
                                             QStringLiteral("SONY DSC"),
                                             QStringLiteral("DCIM"),
                                             QStringLiteral("Digital image"),
                                             QStringLiteral("default"),
                                             QStringLiteral("Image"),
                                             QStringLiteral("KONICA MINOLTA DIGITAL CAMERA"),
                                             QStringLiteral("MINOLTA DIGITAL CAMERA")};
    for (const QString &placeholder : placeholders)
        if (text.compare(placeholder, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString describedText(const std::string &text)
{
    // Fixed-size ASCII fields come padded with spaces or NULs.
    QString described = QString::fromUtf8(text.c_str()).trimmed();
    return isCameraPlaceholder(described) ? QString() : described;
}

} // namespace

QString PhotoMetadata::description() const
{
    QMutexLocker locker(&metadataMutex);
    try {
        const auto xmp = d->xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
        if (xmp != d->xmp.end()) {
            // A language alternative gives its default language for index 0.
            const QString text =
                describedText(xmp->typeId() == Exiv2::langAlt ? xmp->value().toString(0) : xmp->toString());
            if (!text.isEmpty())
                return text;
        }
        const auto exif = d->exif.findKey(Exiv2::ExifKey("Exif.Image.ImageDescription"));
        if (exif != d->exif.end())
            return describedText(exif->toString());
    } catch (const exivcompat::Error &) {
    }
    return {};
}

bool PhotoMetadata::isEmpty() const
{
    return d->exif.empty() && d->iptc.empty() && d->xmp.empty() && d->xmpPacket.empty();
}

QByteArray PhotoMetadata::iccProfile() const
{
    return d->iccProfile;
}

const Exiv2::ExifData &PhotoMetadata::exifData() const
{
    return d->exif;
}
