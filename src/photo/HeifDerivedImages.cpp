#include "photo/HeifDerivedImages.h"

#include <QHash>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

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
    qint64 end = 0;
};

bool isType(const Box &box, const char *type)
{
    return std::memcmp(box.type, type, 4) == 0;
}

// The next box of [pos, end); false at the end or on a size that does not fit.
bool nextBox(const QByteArray &bytes, qint64 &pos, qint64 end, Box &box)
{
    FieldReader reader(bytes, pos, end);
    quint64 size = reader.read(4);
    const quint64 type = reader.read(4);
    if (size == 1)
        size = reader.read(8);
    else if (size == 0)
        size = quint64(end - pos);
    if (!reader.ok || size < quint64(reader.pos - pos) || size > quint64(end - pos))
        return false;
    for (int i = 0; i < 4; ++i)
        box.type[i] = char(type >> (24 - 8 * i));
    box.body = reader.pos;
    box.end = pos + qint64(size);
    pos = box.end;
    return true;
}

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
    int constructionMethod = 0;
    quint64 baseOffset = 0;
    std::vector<Extent> extents;
    bool found = false;
};

// The locations of the items among wanted, read in one pass over the
// item location box (it may list thousands). An item it does not list,
// lists past a damaged entry or lists twice is not found.
QHash<quint32, ItemLocation> locationsOf(const QByteArray &bytes, const Box &iloc,
                                         const QSet<quint32> &wanted)
{
    QHash<quint32, ItemLocation> found;
    FieldReader r(bytes, iloc.body, iloc.end);
    const int version = int(r.read(1));
    r.skip(3);
    const int sizes = int(r.read(1));
    const int offsetSize = sizes >> 4;
    const int lengthSize = sizes & 15;
    const int more = int(r.read(1));
    const int baseOffsetSize = more >> 4;
    const int indexSize = version >= 1 ? more & 15 : 0;
    const quint64 count = r.read(version < 2 ? 2 : 4);
    for (quint64 i = 0; i < count && r.ok; ++i) {
        ItemLocation location;
        const quint32 id = quint32(r.read(version < 2 ? 2 : 4));
        const bool keep = wanted.contains(id);
        if (version >= 1)
            location.constructionMethod = int(r.read(2) & 15);
        r.skip(2); // data reference index
        location.baseOffset = r.read(baseOffsetSize);
        const quint64 extents = r.read(2);
        for (quint64 e = 0; e < extents && r.ok; ++e) {
            r.skip(indexSize);
            Extent extent;
            extent.offset = r.read(offsetSize);
            extent.length = r.read(lengthSize);
            if (keep)
                location.extents.push_back(extent);
        }
        if (r.ok && keep) {
            // Listed twice, it is where libheif may look that counts: unreadable.
            location.found = !location.extents.empty() && !found.contains(id);
            found.insert(id, location);
        }
    }
    return found;
}

// The first count bytes of the item's data, its extents joined; fewer when
// the data is shorter or lies outside the file. The extents are taken as
// far as the file goes, not only within their box: libheif reads an item
// data box's extents a few bytes past its end.
QByteArray itemDataStart(const QByteArray &bytes, const ItemLocation &location, const Box *idat, int count)
{
    const quint64 fileSize = quint64(bytes.size());
    const quint64 origin = idat ? quint64(idat->body) : 0;
    QByteArray data;
    for (const Extent &extent : location.extents) {
        if (data.size() >= count)
            break;
        const quint64 start = origin + location.baseOffset + extent.offset;
        if (start < origin || start >= fileSize)
            break;
        // A length of 0 runs to the end of the data.
        const quint64 end = idat ? quint64(idat->end) : fileSize;
        const quint64 length = extent.length ? extent.length : (end > start ? end - start : 0);
        const quint64 taken = std::min<quint64>({length, fileSize - start, quint64(count - data.size())});
        data.append(bytes.constData() + start, qsizetype(taken));
        if (taken < length)
            break;
    }
    return data;
}

struct ItemInfo
{
    quint32 id = 0;
    quint32 type = 0;
};

// The items the item information box lists (those of entry version 2 or 3,
// the only ones that give a type).
std::vector<ItemInfo> itemInfos(const QByteArray &bytes, const Box &iinf)
{
    std::vector<ItemInfo> items;
    FieldReader r(bytes, iinf.body, iinf.end);
    const int version = int(r.read(1));
    r.skip(3);
    r.read(version == 0 ? 2 : 4); // entry count: the boxes that follow say it
    if (!r.ok)
        return items;
    Box infe;
    for (qint64 pos = r.pos; nextBox(bytes, pos, iinf.end, infe);) {
        if (!isType(infe, "infe"))
            continue;
        FieldReader e(bytes, infe.body, infe.end);
        const int infeVersion = int(e.read(1));
        e.skip(3);
        if (infeVersion < 2)
            continue;
        ItemInfo item;
        item.id = quint32(e.read(infeVersion == 2 ? 2 : 4));
        e.skip(2); // protection index
        item.type = quint32(e.read(4));
        if (e.ok)
            items.push_back(item);
    }
    return items;
}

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
    Box iinf, iloc;
    if (children > meta.end || !findBox(bytes, children, meta.end, "iinf", iinf) ||
        !findBox(bytes, children, meta.end, "iloc", iloc))
        return std::nullopt;
    Box idat;
    const bool hasIdat = findBox(bytes, children, meta.end, "idat", idat);

    // Every derived item, not only the primary image: its alpha or depth
    // may be a grid of its own, decoded along with it.
    const auto isCanvas = [](const ItemInfo &item) {
        return item.type == fourcc("grid") || item.type == fourcc("iovl");
    };
    const std::vector<ItemInfo> items = itemInfos(bytes, iinf);
    QSet<quint32> derived;
    for (const ItemInfo &item : items) {
        if (isCanvas(item))
            derived.insert(item.id);
    }
    const QHash<quint32, ItemLocation> locations = locationsOf(bytes, iloc, derived);
    std::optional<QSize> largest;
    for (const ItemInfo &item : items) {
        if (!isCanvas(item))
            continue;
        const bool grid = item.type == fourcc("grid");
        const ItemLocation location = locations.value(item.id);
        const bool inIdat = location.constructionMethod == 1;
        if (!location.found || location.constructionMethod > 1 || (inIdat && !hasIdat))
            return QSize();
        const QByteArray description = itemDataStart(bytes, location, inIdat ? &idat : nullptr, 20);
        FieldReader d(description, 0, description.size());
        d.skip(1); // version
        const int flags = int(d.read(1));
        d.skip(grid ? 2 : 8); // rows and columns, or the four fill values
        const int fieldWidth = (flags & 1) ? 4 : 2;
        const quint64 width = d.read(fieldWidth);
        const quint64 height = d.read(fieldWidth);
        if (!d.ok)
            return QSize();
        // Beyond int, a side stands at the largest an int holds, which every
        // limit refuses.
        const auto side = [](quint64 value) { return int(qMin<quint64>(value, quint64(INT_MAX))); };
        const QSize canvas(side(width), side(height));
        if (!largest ||
            qint64(canvas.width()) * canvas.height() > qint64(largest->width()) * largest->height())
            largest = canvas;
    }
    return largest;
}

bool heifDerivationsResolve(const QByteArray &bytes)
{
    Box meta;
    if (!findBox(bytes, 0, bytes.size(), "meta", meta))
        return true;
    const qint64 children = meta.body + 4;
    Box iref;
    if (children > meta.end || !findBox(bytes, children, meta.end, "iref", iref))
        return true;
    Box iinf;
    const std::vector<ItemInfo> items =
        findBox(bytes, children, meta.end, "iinf", iinf) ? itemInfos(bytes, iinf) : std::vector<ItemInfo>();
    static const quint32 imageTypes[] = {fourcc("hvc1"), fourcc("av01"), fourcc("grid"), fourcc("iden"),
                                         fourcc("iovl")};
    QSet<quint32> images;
    for (const ItemInfo &item : items) {
        if (std::find(std::begin(imageTypes), std::end(imageTypes), item.type) != std::end(imageTypes))
            images.insert(item.id);
    }
    const auto isImage = [&images](quint64 id) { return id <= 0xffffffffu && images.contains(quint32(id)); };

    FieldReader header(bytes, iref.body, iref.end);
    const int idWidth = header.read(1) == 0 ? 2 : 4;
    header.skip(3);
    if (!header.ok)
        return false;
    Box reference;
    for (qint64 pos = header.pos; pos < iref.end;) {
        if (!nextBox(bytes, pos, iref.end, reference))
            return false;
        if (!isType(reference, "dimg"))
            continue;
        FieldReader r(bytes, reference.body, reference.end);
        r.read(idWidth); // the derived image
        const quint64 count = r.read(2);
        for (quint64 i = 0; i < count && r.ok; ++i) {
            if (!isImage(r.read(idWidth)) && r.ok)
                return false;
        }
        if (!r.ok)
            return false;
    }
    return true;
}
