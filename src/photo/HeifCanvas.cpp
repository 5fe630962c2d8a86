/*
 * Finds the width and height that the primary item of a HEIF container declares in its own data
 * when that item is a grid or an overlay, without decoding anything. heifDerivedCanvas walks down
 * the boxes: meta first, then pitm for the primary item's number, iinf for its type and iloc for
 * where its data lies. The box helpers and the field parsing go through FieldReader, whose ok flag
 * stays false once a read has failed, so a run of reads needs checking only once, before its
 * values are used. Nothing is returned when a needed box is missing, a range does not fit or the
 * primary item is of another type.
 */
#include "photo/HeifCanvas.h"

#include <QtGlobal>

#include <climits>
#include <cstring>

namespace {

// Big-endian fields of [begin, end) of the file; a read past the end makes
// every later read fail.
class FieldReader
{
public:
    FieldReader(const QByteArray &bytes, qint64 begin, qint64 end)
        : data(reinterpret_cast<const uchar *>(bytes.constData())), pos(begin), end(end)
    {
    }

    quint64 read(int width)
    {
        // A width of 0 is valid and gives 0 without moving, which locationOf relies on for fields
        // the file leaves out. Comparing with end - pos, not pos + width, keeps the test from
        // overflowing.
        if (width < 0 || width > 8 || end - pos < width) {
            ok = false;
            pos = end;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | data[pos + i];
        pos += width;
        return value;
    }
    void skip(qint64 count)
    {
        if (count < 0 || end - pos < count) {
            ok = false;
            pos = end;
        } else {
            pos += count;
        }
    }

    const uchar *data;
    qint64 pos;
    qint64 end;
    bool ok = true;
};

struct Box
{
    char type[4] = {};
    qint64 body = 0; // first byte after the header
    // First byte after the box, where its next sibling starts.
    qint64 end = 0;
};

bool isType(const Box &box, const char *type)
{
    // Compares exactly four bytes with no terminator, so type must have at least four characters.
    return std::memcmp(box.type, type, 4) == 0;
}

// The next box of [pos, end); false at the end or on a size that does not fit.
bool nextBox(const QByteArray &bytes, qint64 &pos, qint64 end, Box &box)
{
    FieldReader reader(bytes, pos, end);
    quint64 size = reader.read(4);
    const quint64 type = reader.read(4);
    // Size 1 announces the real size in the 8 bytes after the type; size 0 means that the box runs
    // to the end of the range.
    if (size == 1)
        size = reader.read(8);
    else if (size == 0)
        size = quint64(end - pos);
    // The size counts the header, so it must be at least the 8 or 16 bytes just read. This also
    // makes pos advance on success, without which the loops over boxes would not end.
    if (!reader.ok || size < quint64(reader.pos - pos) || size > quint64(end - pos))
        return false;
    for (int i = 0; i < 4; ++i)
        box.type[i] = char(type >> (24 - 8 * i));
    box.body = reader.pos;
    box.end = pos + qint64(size);
    // With pos 100 and size 24, the body starts at 108 and both box.end and pos become 124.
    pos = box.end;
    return true;
}

// Looks only at the boxes directly in [begin, end), not inside them, and takes the first match. A
// box that does not fit ends the search, and found is then left as it was.
bool findBox(const QByteArray &bytes, qint64 begin, qint64 end, const char *type, Box &found)
{
    Box box;
    for (qint64 pos = begin; nextBox(bytes, pos, end, box);) {
        if (isType(box, type)) {
            found = box;
            return true;
        }
    }
    return false;
}

struct Extent
{
    quint64 offset = 0;
    quint64 length = 0;
};

struct ItemLocation
{
    // 0 counts offsets from the start of the file, 1 from the body of the idat box;
    // heifDerivedCanvas refuses the others.
    int constructionMethod = 0;
    quint64 baseOffset = 0;
    Extent first;
    bool found = false;
};

ItemLocation locationOf(const QByteArray &bytes, const Box &iloc, quint32 item)
{
    FieldReader r(bytes, iloc.body, iloc.end);
    const int version = int(r.read(1));
    r.skip(3);
    // Two widths in bytes share this byte: 0x48 means 4-byte offsets and 8-byte lengths.
    const int sizes = int(r.read(1));
    const int offsetSize = sizes >> 4;
    const int lengthSize = sizes & 15;
    const int more = int(r.read(1));
    const int baseOffsetSize = more >> 4;
    const int indexSize = version >= 1 ? more & 15 : 0;
    const quint64 count = r.read(version < 2 ? 2 : 4);
    // Testing r.ok stops the loop when the box runs out, however large the declared count is.
    for (quint64 i = 0; i < count && r.ok; ++i) {
        ItemLocation location;
        const quint64 id = r.read(version < 2 ? 2 : 4);
        if (version >= 1)
            location.constructionMethod = int(r.read(2) & 15);
        r.skip(2); // data reference index
        location.baseOffset = r.read(baseOffsetSize);
        const quint64 extents = r.read(2);
        for (quint64 e = 0; e < extents && r.ok; ++e) {
            // Later extents are still read, though only the first is kept, because the next item's
            // entry starts after them.
            r.skip(indexSize);
            Extent extent;
            extent.offset = r.read(offsetSize);
            extent.length = r.read(lengthSize);
            if (e == 0)
                location.first = extent;
        }
        // An entry cut short by the end of the box, or one without extents, does not count as
        // found.
        if (r.ok && id == item && extents > 0) {
            location.found = true;
            return location;
        }
    }
    return {};
}

// The item type of item in the item information box.
quint32 itemType(const QByteArray &bytes, const Box &iinf, quint32 item)
{
    FieldReader r(bytes, iinf.body, iinf.end);
    const int version = int(r.read(1));
    r.skip(3);
    r.read(version == 0 ? 2 : 4); // entry count: the boxes that follow say it
    if (!r.ok)
        return 0;
    Box infe;
    for (qint64 pos = r.pos; nextBox(bytes, pos, iinf.end, infe);) {
        if (!isType(infe, "infe"))
            continue;
        // A reader of its own for each entry: a damaged one fails alone and the search goes on
        // with the next.
        FieldReader e(bytes, infe.body, infe.end);
        const int infeVersion = int(e.read(1));
        e.skip(3);
        if (infeVersion < 2)
            continue;
        const quint64 id = e.read(infeVersion == 2 ? 2 : 4);
        e.skip(2); // protection index
        const quint64 type = e.read(4);
        if (e.ok && id == item)
            return quint32(type);
    }
    return 0;
}

// The array reference admits only four-letter literals. The first letter lands in the top byte, as
// FieldReader reads it: "grid" is 0x67726964.
constexpr quint32 fourcc(const char (&code)[5])
{
    return (quint32(uchar(code[0])) << 24) | (quint32(uchar(code[1])) << 16) |
           (quint32(uchar(code[2])) << 8) | quint32(uchar(code[3]));
}

} // namespace

std::optional<QSize> heifDerivedCanvas(const QByteArray &bytes)
{
    Box meta;
    if (!findBox(bytes, 0, bytes.size(), "meta", meta))
        return std::nullopt;
    const qint64 children = meta.body + 4; // after its version and flags
    Box pitm, iinf, iloc;
    if (children > meta.end || !findBox(bytes, children, meta.end, "pitm", pitm) ||
        !findBox(bytes, children, meta.end, "iinf", iinf) ||
        !findBox(bytes, children, meta.end, "iloc", iloc))
        return std::nullopt;

    FieldReader p(bytes, pitm.body, pitm.end);
    const int pitmVersion = int(p.read(1));
    p.skip(3);
    const quint32 primary = quint32(p.read(pitmVersion == 0 ? 2 : 4));
    if (!p.ok)
        return std::nullopt;

    // An item that is not listed has type 0, which matches neither code and so ends here as well.
    const quint32 type = itemType(bytes, iinf, primary);
    const bool grid = type == fourcc("grid");
    if (!grid && type != fourcc("iovl"))
        return std::nullopt;

    const ItemLocation location = locationOf(bytes, iloc, primary);
    if (!location.found)
        return std::nullopt;
    // The range that the item's offsets count from: the whole file, or the idat body.
    qint64 begin = 0;
    qint64 end = bytes.size();
    if (location.constructionMethod == 1) {
        Box idat;
        if (!findBox(bytes, children, meta.end, "idat", idat))
            return std::nullopt;
        begin = idat.body;
        end = idat.end;
    } else if (location.constructionMethod != 0) {
        return std::nullopt;
    }
    const quint64 available = quint64(end - begin);
    // The unsigned sum can wrap round, which shows as a result smaller than baseOffset. Once
    // offset is known to be at most available, the subtractions below cannot go under zero.
    const quint64 offset = location.baseOffset + location.first.offset;
    if (offset < location.baseOffset || offset > available)
        return std::nullopt;
    // A length of 0 runs to the end of the data.
    const quint64 length = location.first.length ? location.first.length : available - offset;
    if (length > available - offset)
        return std::nullopt;

    // For a grid, bytes 00 00 01 01 03 20 02 58 are version 0, flags 0, two bytes for rows and
    // columns, then width 0x0320 = 800 and height 0x0258 = 600.
    FieldReader d(bytes, begin + qint64(offset), begin + qint64(offset + length));
    d.skip(1); // version
    const int flags = int(d.read(1));
    d.skip(grid ? 2 : 8); // rows and columns, or the four fill values
    // The lowest flag bit chooses 32-bit sizes over 16-bit ones.
    const int fieldWidth = (flags & 1) ? 4 : 2;
    const quint64 width = d.read(fieldWidth);
    const quint64 height = d.read(fieldWidth);
    if (!d.ok)
        return std::nullopt;
    // Beyond int, the size stands at the largest one QSize holds, which
    // every limit refuses.
    const auto side = [](quint64 value) { return int(qMin<quint64>(value, quint64(INT_MAX))); };
    return QSize(side(width), side(height));
}
