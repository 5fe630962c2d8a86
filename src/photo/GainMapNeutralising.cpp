/*
 * Paints areas of the gain maps that follow a JPEG's primary picture with the level that means no
 * gain, and keeps the multi-picture index true to the result. withNeutralGainMaps cuts each
 * indexed picture out of the tail and passes it to neutralGainMap, which takes the level from the
 * picture's XMP or ISO description, then stamps coefficients where it can and otherwise decodes,
 * paints and encodes anew. An empty result means the picture stays as it was. A painted picture is
 * padded to its old size or, when it grew, the offsets behind it are moved.
 */
#include "photo/GainMapNeutralising.h"

#include "photo/ImageLoading.h"
#include "photo/jpeg/JpegCoefficientStamping.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// The segments of picture's header before its first scan, as (marker,
// position, whole length); empty when it does not read as a JPEG header.
struct HeaderSegment
{
    unsigned char marker = 0;
    qsizetype at = 0;
    // Counts the two marker bytes and the two length bytes too, so the payload starts at at + 4
    // and has length - 4 bytes.
    qsizetype length = 0;
};

// Walks from segment to segment by their length fields. Damage further on ends the walk but keeps
// the segments already found.
QList<HeaderSegment> headerSegmentsOf(const QByteArray &picture)
{
    QList<HeaderSegment> segments;
    const unsigned char *bytes = bytesOf(picture);
    if (picture.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return segments;
    qsizetype pos = 2;
    while (pos + 4 <= picture.size() && bytes[pos] == 0xFF) {
        const unsigned char marker = bytes[pos + 1];
        // A marker may be preceded by any number of 0xFF fill bytes: step over one and look again.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // Scan data, the end marker, a second start marker and restart markers end the header;
        // what follows them is not a segment to be stepped over by length.
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            break;
        // The stored length counts itself but not the marker: a field of 16 makes a segment of 18
        // bytes. Less than 4 here means a field too small to hold itself, which cannot be stepped
        // over.
        const qsizetype length = 2 + qFromBigEndian<quint16>(bytes + pos + 2);
        if (length < 4 || pos + length > picture.size())
            break;
        segments.append({marker, pos, length});
        pos += length;
    }
    return segments;
}

const char xmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
const QString gainMapNamespace = QStringLiteral("http://ns.adobe.com/hdr-gain-map/1.0/");

// The hdrgm fields of picture's XMP, each with its values (one, or one per
// channel); empty when it has none.
QHash<QString, QStringList> gainMapFields(const QByteArray &picture)
{
    QHash<QString, QStringList> fields;
    // sizeof counts the terminating zero, which is part of the signature in the file, so the
    // comparison covers it and the XML starts right after it.
    const qsizetype prefix = qsizetype(sizeof xmpNamespace);
    for (const HeaderSegment &segment : headerSegmentsOf(picture)) {
        if (segment.marker != 0xE1 || segment.length < 4 + prefix ||
            std::memcmp(picture.constData() + segment.at + 4, xmpNamespace, size_t(prefix)) != 0)
            continue;
        QXmlStreamReader xml(picture.mid(segment.at + 4 + prefix, segment.length - 4 - prefix));
        QString field;
        // Counts the open elements from the field's own inwards. A field holding a sequence goes
        // to 1 at the field, 2 at the list and 3 at an item; each item's text is added to the
        // field until its own end tag brings the count back to 0.
        int depth = 0;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                // A field may be written as an attribute instead, which gives a single value and
                // replaces one read earlier under that name.
                for (const QXmlStreamAttribute &attribute : xml.attributes())
                    if (attribute.namespaceUri() == gainMapNamespace)
                        fields[attribute.name().toString()] = {attribute.value().toString().trimmed()};
                if (!field.isEmpty())
                    ++depth;
                else if (xml.namespaceUri() == gainMapNamespace) {
                    field = xml.name().toString();
                    fields[field].clear();
                    depth = 1;
                }
                break;
            case QXmlStreamReader::Characters:
                if (!field.isEmpty() && !xml.isWhitespace())
                    fields[field] << xml.text().toString().trimmed();
                break;
            case QXmlStreamReader::EndElement:
                if (!field.isEmpty() && --depth == 0)
                    field.clear();
                break;
            default:
                break;
            }
        }
    }
    return fields;
}

// The value of field for channel, its default when absent or unreadable.
double channelValue(const QHash<QString, QStringList> &fields, const QString &field, int channel,
                    double fallback)
{
    const QStringList values = fields.value(field);
    if (values.isEmpty())
        return fallback;
    bool ok = false;
    // A list shorter than the channels repeats its last value: with one value, channel 2 reads
    // index min(2, 0) = 0, so a single number serves all three.
    const double value = values.value(std::min<int>(channel, int(values.size()) - 1)).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

// A multi-picture index's entries: where each picture's size and offset
// stand in the index's TIFF structure (after "MPF\0") and their values.
struct IndexEntry
{
    // The two positions are kept beside the values so that a new size or offset can be written
    // back in place.
    qint64 sizeAt = 0;
    qint64 offsetAt = 0;
    qint64 size = 0;
    qint64 offset = 0;
};

struct IndexEntries
{
    // The byte order of the index, needed again when values are written back.
    bool little = true;
    QList<IndexEntry> entries;
};

// Looks through the first directory for the table of pictures. Every position is checked against
// the size before it is read, and a table that does not fit gives no entries.
IndexEntries indexEntries(const QByteArray &tiff)
{
    IndexEntries result;
    if (tiff.size() < 8)
        return result;
    if (tiff.startsWith(QByteArray("II*\0", 4)))
        result.little = true;
    else if (tiff.startsWith(QByteArray("MM\0*", 4)))
        result.little = false;
    else
        return result;
    const auto fits = [&](qint64 at, qint64 size) {
        return at >= 0 && size >= 0 && at + size <= tiff.size();
    };
    const auto u16 = [&](qint64 at) -> quint32 {
        return result.little ? qFromLittleEndian<quint16>(bytesOf(tiff) + at)
                             : qFromBigEndian<quint16>(bytesOf(tiff) + at);
    };
    const auto u32 = [&](qint64 at) -> quint32 {
        return result.little ? qFromLittleEndian<quint32>(bytesOf(tiff) + at)
                             : qFromBigEndian<quint32>(bytesOf(tiff) + at);
    };
    const qint64 ifd = u32(4);
    if (!fits(ifd, 2))
        return result;
    const quint32 count = u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        // A directory is a two-byte count followed by entries of 12 bytes: tag, type, count, and a
        // value or its position.
        const qint64 entry = ifd + 2 + 12 * qint64(i);
        if (!fits(entry, 12))
            break;
        if (u16(entry) != 0xB002 || u16(entry + 2) != 7)
            continue;
        const qint64 length = u32(entry + 4);
        // TIFF keeps a value of up to four bytes in the entry itself and otherwise stores its
        // position there.
        const qint64 table = length <= 4 ? entry + 8 : qint64(u32(entry + 8));
        if (!fits(table, length))
            break;
        // Each picture takes 16 bytes, with its size at 4 and its offset at 8. A length of 32
        // gives two pictures; a remainder shorter than 16 is ignored.
        for (qint64 picture = 0; picture + 16 <= length; picture += 16) {
            IndexEntry indexed;
            indexed.sizeAt = table + picture + 4;
            indexed.offsetAt = table + picture + 8;
            indexed.size = u32(indexed.sizeAt);
            indexed.offset = u32(indexed.offsetAt);
            result.entries << indexed;
        }
    }
    return result;
}

// Overwrites four bytes without checking the position: pass only positions from indexEntries, for
// a structure of unchanged length.
void setU32(QByteArray &tiff, bool little, qint64 at, qint64 value)
{
    auto *p = reinterpret_cast<unsigned char *>(tiff.data()) + at;
    if (little)
        qToLittleEndian<quint32>(quint32(value), p);
    else
        qToBigEndian<quint32>(quint32(value), p);
}

// areas of the primary's frame on the gain map's grid, rounded outwards.
QList<QRect> scaledAreas(const QList<QRect> &areas, QSize primarySize, QSize gainMapSize)
{
    QList<QRect> scaled;
    if (primarySize.isEmpty() || gainMapSize.isEmpty())
        return scaled;
    // With a primary 4000 wide and a map 1000 wide the factor is 0.25: an area from x 10 with
    // width 9 covers 2.5 to 4.75 and becomes columns 2 to 4. Rounding inwards would leave gain
    // from the area's edge visible in the map.
    const double sx = double(gainMapSize.width()) / primarySize.width();
    const double sy = double(gainMapSize.height()) / primarySize.height();
    const QRect frame(QPoint(0, 0), gainMapSize);
    for (const QRect &area : areas) {
        const int left = int(std::floor(area.x() * sx));
        // The far edges below use x + width and y + height, since QRect's right() and bottom()
        // name the last pixel inside.
        const int top = int(std::floor(area.y() * sy));
        const int right = int(std::ceil((area.x() + area.width()) * sx));
        const int bottom = int(std::ceil((area.y() + area.height()) * sy));
        const QRect rect = QRect(left, top, right - left, bottom - top) & frame;
        if (!rect.isEmpty())
            scaled << rect;
    }
    return scaled;
}

// origin is where the top left of pixels stands in the whole gain map, so a caller can pass just a
// part of the map with areas in the map's own coordinates.
void paintNoGain(QImage &pixels, const QPoint &origin, const QList<QRect> &areas,
                 const std::array<int, 3> &levels)
{
    QPainter painter(&pixels);
    const QColor colour(levels[0], levels[1], levels[2]);
    for (const QRect &area : areas)
        painter.fillRect(area.translated(-origin), colour);
}

// picture coded anew from its pixels (turned upright by orientation), with
// its own APPn segments, the gain map's description among them.
QByteArray recodedGainMap(const QByteArray &picture, QSize primarySize, const QList<QRect> &areas,
                          int orientation, int quality, const std::array<int, 3> &levels)
{
    QImage image = QImage::fromData(picture, "JPEG");
    if (image.isNull())
        return {};
    const bool grey = image.format() == QImage::Format_Grayscale8;
    // The areas are scaled to the size after turning, so on this path areas and primarySize must
    // describe the upright primary. RGB32 gives the painter the same format for grey and colour
    // maps.
    image = turnedUprightFor(image.convertToFormat(QImage::Format_RGB32), orientation);
    // Grown to the writer's MCUs (4:2:0 in colour) for flat blocks.
    const int unit = grey ? 8 : 16;
    const QRect frame = image.rect();
    QList<QRect> painted;
    for (const QRect &area : scaledAreas(areas, primarySize, image.size())) {
        // With a unit of 16, columns 21 to 37 grow to 16 to 47: 21 / 16 * 16 = 16, and (37 / 16 +
        // 1) * 16 = 48 is the first column outside. The frame then cuts off what passes the
        // picture's edge.
        const int left = area.left() / unit * unit;
        const int top = area.top() / unit * unit;
        const int right = (area.right() / unit + 1) * unit;
        const int bottom = (area.bottom() / unit + 1) * unit;
        painted << (QRect(left, top, right - left, bottom - top) & frame);
    }
    paintNoGain(image, QPoint(0, 0), painted, levels);
    // Back to one channel, so that a grey map is not written as a colour JPEG.
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality < 0 ? 90 : quality);
    if (!writer.write(image))
        return {};
    QByteArray kept;
    // APP0 is left out because the writer makes its own. Without the others the new picture would
    // lose the description that makes it a gain map.
    for (const HeaderSegment &segment : headerSegmentsOf(picture))
        if (segment.marker >= 0xE1 && segment.marker <= 0xEF)
            kept.append(picture.constData() + segment.at, segment.length);
    const QList<HeaderSegment> own = headerSegmentsOf(encoded);
    // A JFIF APP0 belongs directly behind the start marker, so the kept segments go after it, or
    // at byte 2 when the writer made none.
    const qsizetype at =
        !own.isEmpty() && own.first().marker == 0xE0 ? own.first().at + own.first().length : 2;
    return encoded.insert(at, kept);
}

// The gain map painted "no gain" under areas; empty when it is none or
// cannot be painted.
QByteArray neutralGainMap(const QByteArray &picture, QSize primarySize, const QList<QRect> &areas,
                          int orientation, int quality)
{
    std::array<int, 3> levels{};
    // Pictures without a gain map description, such as a preview, end here and stay untouched.
    if (!gainMapNoGainLevels(picture, &levels))
        return {};
    // Stamping leaves the picture's orientation as it is, so a map that must be turned is coded
    // anew as a whole, even when no area is to be painted.
    if (orientation != 1)
        return recodedGainMap(picture, primarySize, areas, orientation, quality, levels);
    JpegBlockGrid grid;
    QString reason;
    const CoefficientStampStatus status = readJpegBlockGrid(picture, &grid, &reason);
    if (status == CoefficientStampStatus::Failed)
        return {};
    // NotPossible means that this JPEG does not suit stamping, and recoding takes over; Failed
    // gives up on the picture instead.
    if (status == CoefficientStampStatus::NotPossible)
        return recodedGainMap(picture, primarySize, areas, orientation, quality, levels);
    // Whole MCUs, each then one flat colour: blocks of their DC alone, which
    // code the level exactly, with no ringing from what lay beside.
    const QList<QRect> scaled = mcuAreasFor(scaledAreas(areas, primarySize, grid.imageSize), grid);
    if (scaled.isEmpty())
        return {};
    const auto paint = [&](QImage &pixels, const QPoint &origin) {
        paintNoGain(pixels, origin, scaled, levels);
    };
    CoefficientStamp stamp = stampJpegCoefficients(picture, scaled, paint);
    if (stamp.status == CoefficientStampStatus::NotPossible)
        return recodedGainMap(picture, primarySize, areas, orientation, quality, levels);
    if (stamp.status != CoefficientStampStatus::Stamped)
        return {};
    // Tables of its own may code it in fewer bytes than the source's size,
    // which keeps a container's item length true.
    if (stamp.spliced && stamp.bytes.size() > picture.size()) {
        const CoefficientStamp recoded =
            stampJpegCoefficients(picture, scaled, paint, CoefficientWriting::Recode);
        // The second attempt is taken only if it worked and is smaller; otherwise the spliced
        // result stands, although it is longer than the source.
        if (recoded.status == CoefficientStampStatus::Stamped && recoded.bytes.size() < stamp.bytes.size())
            stamp = recoded;
    }
    return stamp.bytes;
}

// A gain map's log2 range and gamma, per channel.
struct GainMapChannels
{
    std::array<double, 3> minimum{};
    std::array<double, 3> maximum{};
    std::array<double, 3> gamma{};
};

// A single field in the namespace is enough to count as a gain map. Absent ones default to a range
// of 0 to 1 and a gamma of 1, for which no gain is level 0.
bool xmpGainMap(const QByteArray &picture, GainMapChannels *channels)
{
    const QHash<QString, QStringList> fields = gainMapFields(picture);
    if (fields.isEmpty())
        return false;
    for (int channel = 0; channel < 3; ++channel) {
        channels->minimum[size_t(channel)] = channelValue(fields, QStringLiteral("GainMapMin"), channel, 0.0);
        channels->maximum[size_t(channel)] = channelValue(fields, QStringLiteral("GainMapMax"), channel, 1.0);
        channels->gamma[size_t(channel)] = channelValue(fields, QStringLiteral("Gamma"), channel, 1.0);
    }
    return true;
}

const char isoNamespace[] = "urn:iso:std:iso:ts:21496:-1";

// The binary description of ISO 21496-1 in an APP2 segment: versions, flags
// (several channels 0x80, one denominator for all 0x08), the two headrooms,
// then per channel the range, gamma and both offsets as fractions.
bool isoGainMap(const QByteArray &picture, GainMapChannels *channels)
{
    const qsizetype prefix = qsizetype(sizeof isoNamespace);
    for (const HeaderSegment &segment : headerSegmentsOf(picture)) {
        if (segment.marker != 0xE2 || segment.length < 4 + prefix ||
            std::memcmp(picture.constData() + segment.at + 4, isoNamespace, size_t(prefix)) != 0)
            continue;
        const unsigned char *data = bytesOf(picture) + segment.at + 4 + prefix;
        const qsizetype size = segment.length - 4 - prefix;
        // The primary's block gives the versions alone.
        if (size < 5)
            continue;
        // The flags follow four bytes of versions and decide how the rest is read. For one channel
        // the whole block takes 5 + 12 + 20 = 37 bytes with a common denominator, and 5 + 16 + 40
        // = 61 with separate ones.
        const unsigned flags = data[4];
        const int count = (flags & 0x80) ? 3 : 1;
        const bool common = flags & 0x08;
        qsizetype at = 5;
        const auto u32 = [&](quint32 *value) {
            if (at + 4 > size)
                return false;
            *value = qFromBigEndian<quint32>(data + at);
            at += 4;
            return true;
        };
        quint32 denominator = 0;
        quint32 skipped = 0;
        // The headrooms do not affect the level but must be stepped over: two numerators behind
        // the common denominator, or two pairs of numerator and denominator.
        if (common ? !(u32(&denominator) && u32(&skipped) && u32(&skipped))
                   : !(u32(&skipped) && u32(&skipped) && u32(&skipped) && u32(&skipped)))
            return false;
        // A fraction: numerator and, unless common, its own denominator.
        const auto fraction = [&](bool isSigned, double *value) {
            quint32 numerator = 0;
            quint32 below = denominator;
            // A zero denominator or a block that ends early rejects the description. Channels may
            // be partly filled by then, so they count only when the result is true.
            if (!u32(&numerator) || (!common && !u32(&below)) || below == 0)
                return false;
            *value = (isSigned ? double(qint32(numerator)) : double(numerator)) / below;
            return true;
        };
        for (int channel = 0; channel < count; ++channel) {
            double offset = 0;
            // The order of the reads is the order in the file. Gamma is the unsigned one, and the
            // two offsets are read only to reach the next channel.
            if (!fraction(true, &channels->minimum[size_t(channel)]) ||
                !fraction(true, &channels->maximum[size_t(channel)]) ||
                !fraction(false, &channels->gamma[size_t(channel)]) || !fraction(true, &offset) ||
                !fraction(true, &offset))
                return false;
        }
        // One described channel holds for all three, so the caller need not know how many there
        // were.
        for (int channel = count; channel < 3; ++channel) {
            channels->minimum[size_t(channel)] = channels->minimum[0];
            channels->maximum[size_t(channel)] = channels->maximum[0];
            channels->gamma[size_t(channel)] = channels->gamma[0];
        }
        return true;
    }
    return false;
}

} // namespace

bool gainMapNoGainLevels(const QByteArray &picture, std::array<int, 3> *levels)
{
    GainMapChannels channels;
    // XMP wins when both are present; the ISO block is read only if the XMP has no gain map field.
    if (!xmpGainMap(picture, &channels) && !isoGainMap(picture, &channels))
        return false;
    for (int channel = 0; channel < 3; ++channel) {
        const double minimum = channels.minimum[size_t(channel)];
        const double maximum = channels.maximum[size_t(channel)];
        const double gamma = channels.gamma[size_t(channel)];
        double level = 0.0;
        // Solves for the level at which the log2 gain is 0. A range of -1 to 3 with gamma 1 gives
        // 1 / 4 = 0.25, stored as 64. A minimum of 0 or more gives level 0, the least gain there
        // is; a range wholly below 0 exceeds 1 and is clamped to 255.
        if (minimum < 0 && maximum > minimum && gamma > 0)
            level = std::pow(-minimum / (maximum - minimum), gamma);
        (*levels)[size_t(channel)] = int(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
    }
    return true;
}

JpegAttachments withNeutralGainMaps(const JpegAttachments &attachments, QSize primarySize,
                                    const QList<QRect> &areas, int orientation, int quality)
{
    if ((areas.isEmpty() && orientation == 1) || attachments.multiPictureIndex.size() < 8)
        return attachments;
    JpegAttachments result = attachments;
    // Without the four bytes "MPF\0", as positions in the index count from its TIFF header.
    QByteArray tiff = attachments.multiPictureIndex.mid(4);
    const IndexEntries index = indexEntries(tiff);
    QList<IndexEntry> entries = index.entries;
    bool changed = false;
    for (int i = 0; i < entries.size(); ++i) {
        // A copy, because entries changes below while the old offset is still needed. Its offset
        // already includes the growth of pictures handled before it.
        const IndexEntry entry = entries[i];
        const qint64 start = entry.offset - result.tailFromIndex;
        // Offsets count from the index, so one of 5000 with a tail that starts at 4200 is byte 800
        // of the tail. Offset 0 stands for the primary, which is not in the tail; entries that
        // reach outside the tail are passed over.
        if (entry.offset == 0 || start < 0 || entry.size < 4 || start + entry.size > result.tail.size())
            continue;
        const QByteArray picture = result.tail.mid(start, entry.size);
        QByteArray painted = neutralGainMap(picture, primarySize, areas, orientation, quality);
        // Also catches the empty result. The end marker must be the last two bytes, since the
        // padding goes right before it.
        if (painted.size() < 4 || !painted.endsWith("\xFF\xD9"))
            continue;
        // Fill bytes before the end marker, which decoders skip, keep its size.
        if (painted.size() < picture.size())
            painted.insert(painted.size() - 2, QByteArray(picture.size() - painted.size(), char(0xFF)));
        // Never negative after the padding: a picture either keeps its size, and the index stays
        // as it is, or has grown.
        const qint64 grown = painted.size() - picture.size();
        // The index holds 32-bit numbers; a picture whose growth would push the end of the tail
        // past them keeps its old bytes.
        if (grown > 0 && attachments.tailFromIndex + result.tail.size() + grown > 0xFFFFFFFFll)
            continue;
        result.tail.replace(start, entry.size, painted);
        changed = true;
        if (grown == 0)
            continue;
        entries[i].size = painted.size();
        setU32(tiff, index.little, entry.sizeAt, painted.size());
        // The index need not follow file order, so each entry is compared by offset. After a
        // growth of 120, a picture at 9000 moves to 9120, in the list for the next rounds and in
        // the index bytes alike.
        for (IndexEntry &later : entries)
            if (later.offset > entry.offset) {
                later.offset += grown;
                setU32(tiff, index.little, later.offsetAt, later.offset);
            }
    }
    // Values were overwritten in place, so the index has its old length and nothing before the
    // tail moves.
    if (changed)
        result.multiPictureIndex = attachments.multiPictureIndex.left(4) + tiff;
    return result;
}
