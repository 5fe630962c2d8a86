/*
 * Walks a JPEG's header segments to find its JFIF APP0 segment, then reads, overwrites or removes
 * the density held there. Reading and writing share one search and one set of offsets, so the
 * length check made in the search covers the bytes both of them touch.
 */
#include "photo/jpeg/JfifDensity.h"

namespace {

// Where the JFIF APP0 segment of a JPEG starts (its marker), or -1. Only the
// segments before the first scan are looked at.
qsizetype jfifSegment(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xFF\xD8"))
        return -1;
    const auto byteAt = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    qsizetype pos = 2;
    while (pos + 3 < bytes.size() && byteAt(pos) == 0xFF) {
        const unsigned char marker = byteAt(pos + 1);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return -1;
        // The length counts its own two bytes but not the marker, hence the 2 added to step over a
        // whole segment.
        const qsizetype length = (qsizetype(byteAt(pos + 2)) << 8) | byteAt(pos + 3);
        if (length < 2 || pos + 2 + length > bytes.size())
            return -1;
        // Identifier, version, unit and the two densities.
        if (marker == 0xE0 && length >= 14 && bytes.mid(pos + 4, 5) == QByteArray("JFIF\0", 5))
            return pos;
        pos += 2 + length;
    }
    return -1;
}

int word(const QByteArray &bytes, qsizetype at)
{
    return (int(static_cast<unsigned char>(bytes.at(at))) << 8) |
           static_cast<unsigned char>(bytes.at(at + 1));
}

void setWord(QByteArray &bytes, qsizetype at, int value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

// Offsets from the segment's marker.
constexpr qsizetype unitOffset = 11;
// Marker (2), length (2), identifier (5), version (2) and unit (1) come first. The two words end
// at byte 15, the last byte that the least accepted length, 14, covers.
constexpr qsizetype xOffset = 12;
constexpr qsizetype yOffset = 14;

} // namespace

std::optional<JfifDensity> readJfifDensity(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xFF\xD8"))
        return std::nullopt;
    const qsizetype segment = jfifSegment(bytes);
    JfifDensity density;
    // A broken run of segments ends here too: only a missing start marker gives nullopt.
    if (segment < 0) {
        density.header = false;
        return density;
    }
    density.unit = static_cast<unsigned char>(bytes.at(segment + unitOffset));
    density.x = word(bytes, segment + xOffset);
    density.y = word(bytes, segment + yOffset);
    return density;
}

bool setJfifDensity(QByteArray &bytes, const JfifDensity &density)
{
    const qsizetype segment = jfifSegment(bytes);
    if (segment < 0)
        return false;
    if (!density.header) {
        // The marker goes as well: a length field of 16 removes 18 bytes.
        bytes.remove(segment, 2 + word(bytes, segment + 2));
        return true;
    }
    bytes[segment + unitOffset] = char(density.unit & 0xFF);
    setWord(bytes, segment + xOffset, density.x);
    setWord(bytes, segment + yOffset, density.y);
    return true;
}
