/*
 * Splits a JPEG at the end of its primary image and joins what followed it to another primary
 * image. Both directions parse the header into segments and then step through the scans to the end
 * marker. The index's offsets count from its own TIFF header, so the distance from there to the
 * old end is kept when splitting; joining compares it with the new distance and moves the offsets
 * by the difference. Input that does not parse yields no attachments, or the primary unchanged.
 */
#include "photo/jpeg/JpegAttachments.h"

#include <QList>
#include <QtEndian>

#include <cstring>

namespace {

constexpr unsigned char app0 = 0xE0;
constexpr unsigned char app1 = 0xE1;
constexpr unsigned char app2 = 0xE2;
constexpr unsigned char sos = 0xDA;
constexpr unsigned char eoi = 0xD9;

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

// These markers have no length field after them, so the two bytes that follow must not be read as
// one.
bool isStandalone(unsigned char marker)
{
    return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

// The caller must have checked that length bytes are readable. The 8 covers marker, length field
// and the four identifier bytes, so the comparison stays inside the segment.
bool isMultiPictureIndex(const unsigned char *segment, qsizetype length)
{
    return segment[1] == app2 && length >= 8 && std::memcmp(segment + 4, "MPF\0", 4) == 0;
}

// The byte after the coded data that starts at pos: the marker that ends it
// (stuffed bytes and restart markers belong to the data); -1 past the end.
qsizetype scanDataEnd(const QByteArray &jpeg, qsizetype pos)
{
    const unsigned char *bytes = bytesOf(jpeg);
    const qsizetype size = jpeg.size();
    while (pos < size) {
        const auto *mark =
            static_cast<const unsigned char *>(std::memchr(bytes + pos, 0xFF, size_t(size - pos)));
        if (!mark)
            return -1;
        qsizetype at = mark - bytes;
        // Fill bytes may stand before a marker.
        while (at + 1 < size && bytes[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= size)
            return -1;
        const unsigned char next = bytes[at + 1];
        // A 0xFF followed by zero is a data byte and D0 to D7 are restarts; both are stepped over
        // as pairs. The position returned is that of the last 0xFF before the marker code, so the
        // caller finds the code at the next byte even after fill bytes.
        if (next != 0 && !(next >= 0xD0 && next <= 0xD7))
            return at;
        pos = at + 2;
    }
    return -1;
}

// A segment of a JPEG's header: where it starts and its whole length.
struct Segment
{
    qsizetype at = 0;
    qsizetype length = 0;
    unsigned char marker = 0;
};

// The segments before the first scan, that scan's header included last;
// false when they do not read as a run of segments.
bool headerSegments(const QByteArray &jpeg, QList<Segment> *segments)
{
    const unsigned char *bytes = bytesOf(jpeg);
    if (jpeg.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (bytes[pos] != 0xFF)
            return false;
        if (bytes[pos + 1] == 0xFF) {
            ++pos;
            continue;
        }
        const unsigned char marker = bytes[pos + 1];
        // An end marker before any scan means there is no image to delimit.
        if (isStandalone(marker) || marker == eoi)
            return false;
        // The whole length, marker included: a length field of 16 gives 18. A field below 2 could
        // not even count itself, which is what the test for 4 rejects.
        const qsizetype length = 2 + qFromBigEndian<quint16>(bytes + pos + 2);
        if (length < 4 || pos + length > jpeg.size())
            return false;
        segments->append({pos, length, marker});
        // Success always leaves the scan header as the last entry, so callers may use last()
        // without an emptiness check. After a failure the list may hold a partial run.
        if (marker == sos)
            return true;
        pos += length;
    }
    return false;
}

// A TIFF structure's reader and writer in its own byte order.
struct TiffBytes
{
    QByteArray &bytes;
    bool little = true;

    // The reads and writes below do no checking, so this must come first. In 64 bits, the sum of
    // two 32-bit values from the file cannot wrap.
    bool fits(qint64 at, qint64 size) const { return at >= 0 && size >= 0 && at + size <= bytes.size(); }
    quint32 u16(qint64 at) const
    {
        const auto *p = bytesOf(bytes) + at;
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }
    quint32 u32(qint64 at) const
    {
        const auto *p = bytesOf(bytes) + at;
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }
    void setU32(qint64 at, quint32 value)
    {
        auto *p = reinterpret_cast<unsigned char *>(bytes.data()) + at;
        if (little)
            qToLittleEndian<quint32>(value, p);
        else
            qToBigEndian<quint32>(value, p);
    }
};

// Rewrites the entries of a multi-picture index (payload after "MPF\0"):
// the primary picture's size, and each further picture's offset moved by
// shift. An index that does not read as one is left as it is.
void moveIndexEntries(QByteArray &tiff, qint64 primarySize, qint64 tailFromIndex, qint64 shift)
{
    if (tiff.size() < 8)
        return;
    TiffBytes reader{tiff};
    if (tiff.startsWith(QByteArray("II*\0", 4)))
        reader.little = true;
    else if (tiff.startsWith(QByteArray("MM\0*", 4)))
        reader.little = false;
    else
        return;
    const qint64 ifd = reader.u32(4);
    if (!reader.fits(ifd, 2))
        return;
    const quint32 count = reader.u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 entry = ifd + 2 + 12 * qint64(i);
        if (!reader.fits(entry, 12))
            return;
        // The MP entries: 16 bytes per picture, undefined type.
        if (reader.u16(entry) != 0xB002 || reader.u16(entry + 2) != 7)
            continue;
        // The type is one byte wide, so the count is also the size in bytes. A value of up to 4
        // bytes sits in the entry itself; a longer one is reached through an offset from the TIFF
        // header.
        const qint64 length = reader.u32(entry + 4);
        const qint64 table = length <= 4 ? entry + 8 : qint64(reader.u32(entry + 8));
        if (!reader.fits(table, length))
            return;
        // In each 16-byte record the size is at byte 4 and the offset at byte 8. An incomplete
        // record at the end is ignored.
        for (qint64 picture = 0; picture + 16 <= length; picture += 16) {
            const qint64 sizeAt = table + picture + 4;
            const qint64 offsetAt = table + picture + 8;
            const qint64 offset = reader.u32(offsetAt);
            // Offset zero denotes the primary picture, whose size is the only thing to change.
            // Offsets short of the old tail stay as they are, as does one whose new value would
            // not fit in 32 bits.
            if (offset == 0) {
                reader.setU32(sizeAt, quint32(primarySize));
            } else if (offset >= tailFromIndex) {
                const qint64 moved = offset + shift;
                if (moved > 0 && moved <= 0xFFFFFFFFll)
                    reader.setU32(offsetAt, quint32(moved));
            }
        }
    }
}

// The length field counts itself, so the payload may have at most 0xFFFD bytes; the caller sees to
// that.
void appendSegment(QByteArray &bytes, unsigned char marker, const QByteArray &payload)
{
    bytes.append(char(0xFF)).append(char(marker));
    bytes.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    bytes.append(payload);
}

} // namespace

qsizetype jpegPrimaryEnd(const QByteArray &jpeg)
{
    QList<Segment> segments;
    if (!headerSegments(jpeg, &segments))
        return -1;
    const unsigned char *bytes = bytesOf(jpeg);
    // The last header segment is the first scan's header, so coded data starts right behind it.
    qsizetype pos = segments.last().at + segments.last().length;
    // Scans, and the tables between them, until the end marker.
    while (true) {
        pos = scanDataEnd(jpeg, pos);
        if (pos < 0)
            return -1;
        const unsigned char marker = bytes[pos + 1];
        if (marker == eoi)
            return pos + 2;
        if (isStandalone(marker) || pos + 4 > jpeg.size())
            return -1;
        const qsizetype length = 2 + qFromBigEndian<quint16>(bytes + pos + 2);
        if (length < 4 || pos + length > jpeg.size())
            return -1;
        // Tables and further scan headers are skipped alike. After a table the next search meets
        // the following marker at once; after a scan header it runs through that scan's data.
        pos += length;
    }
}

JpegAttachments jpegAttachments(const QByteArray &jpeg)
{
    JpegAttachments attachments;
    const qsizetype end = jpegPrimaryEnd(jpeg);
    QList<Segment> segments;
    if (end < 0 || !headerSegments(jpeg, &segments))
        return attachments;
    attachments.tail = jpeg.mid(end);
    for (const Segment &segment : segments)
        if (isMultiPictureIndex(bytesOf(jpeg) + segment.at, segment.length)) {
            attachments.multiPictureIndex = jpeg.mid(segment.at + 4, segment.length - 4);
            // The TIFF header follows "MPF\0".
            attachments.tailFromIndex = end - (segment.at + 8);
            break;
        }
    return attachments;
}

QByteArray withAttachments(const QByteArray &primary, const JpegAttachments &attachments)
{
    if (attachments.isEmpty())
        return primary;
    const qsizetype end = jpegPrimaryEnd(primary);
    QList<Segment> segments;
    if (end < 0 || !headerSegments(primary, &segments))
        return primary;
    const unsigned char *bytes = bytesOf(primary);
    QByteArray head("\xFF\xD8", 2);
    qsizetype indexAt = -1;
    // An index too long for one segment is left out, while the tail is still added.
    const bool withIndex =
        !attachments.multiPictureIndex.isEmpty() && attachments.multiPictureIndex.size() <= 0xFFFD;
    for (const Segment &segment : segments) {
        // The primary's own index describes pictures that are not carried over, and a second index
        // would contradict the one inserted.
        if (isMultiPictureIndex(bytes + segment.at, segment.length))
            continue;
        // The index goes after the EXIF and XMP segments, where readers look.
        if (withIndex && indexAt < 0 && segment.marker != app0 && segment.marker != app1)
            indexAt = head.size();
        head.append(primary.constData() + segment.at, segment.length);
    }
    // The scan header is neither APP0 nor APP1, so by now indexAt is set whenever there is an
    // index to insert.
    const qsizetype scanStart = segments.last().at + segments.last().length;
    QByteArray result;
    result.reserve(head.size() + 4 + attachments.multiPictureIndex.size() + (end - scanStart) +
                   attachments.tail.size());
    if (withIndex) {
        const qint64 indexLength = 4 + attachments.multiPictureIndex.size();
        // Must be the final size, with the index segment's marker and length field counted.
        // Rewriting the entries keeps the index's length, so the sum holds afterwards.
        const qint64 primarySize = head.size() + indexLength + (end - scanStart);
        const qint64 tiffStart = indexAt + 8;
        QByteArray tiff = attachments.multiPictureIndex.mid(4);
        // With an old distance of 48992, a new primary of 60000 bytes and the index at 500, the
        // TIFF header is at 508, the new distance is 59492 and the shift 10500. A picture at
        // 48992, the tail's first byte, moves to 59492, again the tail's first byte.
        moveIndexEntries(tiff, primarySize, attachments.tailFromIndex,
                         (primarySize - tiffStart) - attachments.tailFromIndex);
        result.append(head.constData(), indexAt);
        appendSegment(result, app2, attachments.multiPictureIndex.left(4) + tiff);
        result.append(head.constData() + indexAt, head.size() - indexAt);
    } else {
        result.append(head);
    }
    // Copying stops at the end marker, so anything the primary had behind it is dropped before the
    // tail is added.
    result.append(primary.constData() + scanStart, end - scanStart);
    result.append(attachments.tail);
    return result;
}
