#include "photo/jpeg/JpegEntropySplicing.h"

#include "photo/StageTimes.h"
#include "photo/jpeg/JpegErrors.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Position k of the zig-zag order in a block stored in natural order.
constexpr int zigzag[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Codes up to this long are found with one look-up.
constexpr int lookBits = 10;

// Room after the data, so that reading an MCU past its end stays inside the
// buffer: up to 10 blocks of at most 64 codes of 16 bits and 15 extra bits.
constexpr size_t dataPadding = 10 * 64 * 4 + 8;

// The largest magnitude categories of 8-bit baseline data.
constexpr int maxDcCategory = 11;
constexpr int maxAcCategory = 10;

struct DecodeTable
{
    // (length << 8) | symbol for every code of up to lookBits; 0 for longer
    // codes and bits that start no code.
    std::array<uint16_t, 1 << lookBits> look{};
    std::array<int32_t, 17> maxCode{};
    std::array<int32_t, 17> offset{};
    std::array<uint8_t, 256> values{};
};

// Codes of AC coefficients with their extra bits up to this long are
// skipped with one look-up, which is most of them, and often two at a time.
constexpr int skipBits = 14;
constexpr unsigned skipEnd = 1u << 12;   // the end of the block
constexpr unsigned skipZeros = 1u << 13; // sixteen zeros, no coefficient

// A coefficient's code and the code after it that both lie within the bits
// looked up are passed over at once (bits 16 to 20: the bits both take;
// 21 to 27: how far both move along the block), the second being another
// coefficient or the end of the block.
constexpr uint32_t skipPair = 1u << 29;
constexpr uint32_t skipPairEnd = 1u << 28;

struct SkipTable
{
    // Per pattern: the bits its code and extra bits take (0 when longer or
    // no code), how far it moves along the block (bits 5 to 11) and flags.
    std::array<uint32_t, 1 << skipBits> entry{};
};

// DC codes with their extra bits up to lookBits long are read with one
// look-up too: per pattern, the bits taken (0 when longer or no code) and,
// above bit 16, the difference they code.
struct DcSkipTable
{
    std::array<uint32_t, 1 << lookBits> entry{};
};

struct EncodeTable
{
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{}; // 0 for a symbol the table cannot code
};

// The codes of table in canonical order (the JPEG's own construction);
// false for a table no decoder takes.
bool canonicalCodes(const JHUFF_TBL &table, std::vector<int> *lengths, std::vector<int> *codes)
{
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < table.bits[l]; ++i)
            lengths->push_back(l);
    if (lengths->size() > 256)
        return false;
    int code = 0;
    int length = lengths->empty() ? 0 : lengths->front();
    for (size_t p = 0; p < lengths->size();) {
        while (p < lengths->size() && lengths->at(p) == length) {
            codes->push_back(code++);
            ++p;
        }
        // No code may be all ones.
        if (code >= (1 << length))
            return false;
        code <<= 1;
        ++length;
    }
    return true;
}

// False, as libjpeg refuses it, for a DC table listing a category past 15.
bool makeDecodeTable(const JHUFF_TBL &table, bool dc, DecodeTable *decode)
{
    std::vector<int> lengths;
    std::vector<int> codes;
    if (!canonicalCodes(table, &lengths, &codes))
        return false;
    if (dc &&
        std::any_of(table.huffval, table.huffval + lengths.size(), [](UINT8 value) { return value > 15; }))
        return false;
    decode->maxCode.fill(-1);
    for (size_t p = 0; p < lengths.size(); ++p) {
        const int l = lengths[p];
        if (p == 0 || lengths[p - 1] != l)
            decode->offset[l] = int(p) - codes[p];
        decode->maxCode[l] = codes[p];
        decode->values[p] = table.huffval[p];
        if (l <= lookBits) {
            const int first = codes[p] << (lookBits - l);
            for (int i = 0; i < 1 << (lookBits - l); ++i)
                decode->look[first + i] = uint16_t(l << 8 | table.huffval[p]);
        }
    }
    return true;
}

void makeSkipTable(const JHUFF_TBL &table, SkipTable *skip)
{
    std::vector<int> lengths;
    std::vector<int> codes;
    if (!canonicalCodes(table, &lengths, &codes))
        return;
    for (size_t p = 0; p < lengths.size(); ++p) {
        const int symbol = table.huffval[p];
        const int run = symbol >> 4;
        const int category = symbol & 15;
        const int total = lengths[p] + category;
        if (total > skipBits)
            continue;
        unsigned entry = unsigned(total);
        if (category)
            entry |= unsigned(run + 1) << 5;
        else if (run == 15)
            entry |= 16u << 5 | skipZeros;
        else
            entry |= skipEnd;
        const int first = codes[p] << (skipBits - lengths[p]);
        for (int i = 0; i < 1 << (skipBits - lengths[p]); ++i)
            skip->entry[size_t(first + i)] = entry;
    }
    // The bits after a coefficient's are the pattern's low ones; the code
    // they start is known when it ends within them.
    for (size_t pattern = 0; pattern < skip->entry.size(); ++pattern) {
        const uint32_t entry = skip->entry[pattern];
        if (!entry || (entry & (skipEnd | skipZeros)))
            continue;
        const int taken = int(entry & 31);
        const uint32_t next = skip->entry[(pattern << taken) & (skip->entry.size() - 1)];
        const int nextTaken = int(next & 31);
        if (!next || (next & skipZeros) || nextTaken > skipBits - taken)
            continue;
        const int moved = int(entry >> 5 & 127) + ((next & skipEnd) ? 0 : int(next >> 5 & 127));
        skip->entry[pattern] = entry | skipPair | ((next & skipEnd) ? skipPairEnd : 0) |
                               uint32_t(taken + nextTaken) << 16 | uint32_t(moved) << 21;
    }
}

int extend(int bits, int category);

void makeDcSkipTable(const JHUFF_TBL &table, DcSkipTable *skip)
{
    std::vector<int> lengths;
    std::vector<int> codes;
    if (!canonicalCodes(table, &lengths, &codes))
        return;
    for (size_t p = 0; p < lengths.size(); ++p) {
        const int category = table.huffval[p];
        const int total = lengths[p] + category;
        if (category > maxDcCategory || total > lookBits)
            continue;
        for (int extra = 0; extra < 1 << category; ++extra) {
            const int difference = category ? extend(extra, category) : 0;
            const uint32_t entry = uint32_t(total) | uint32_t(uint16_t(int16_t(difference))) << 16;
            const int first = (codes[p] << category | extra) << (lookBits - total);
            for (int i = 0; i < 1 << (lookBits - total); ++i)
                skip->entry[size_t(first + i)] = entry;
        }
    }
}

bool makeEncodeTable(const JHUFF_TBL &table, EncodeTable *encode)
{
    std::vector<int> lengths;
    std::vector<int> codes;
    if (!canonicalCodes(table, &lengths, &codes))
        return false;
    for (size_t p = 0; p < lengths.size(); ++p) {
        // A symbol listed twice keeps its first code, as libjpeg does.
        if (encode->length[table.huffval[p]] == 0) {
            encode->code[table.huffval[p]] = uint16_t(codes[p]);
            encode->length[table.huffval[p]] = uint8_t(lengths[p]);
        }
    }
    return true;
}

// libjpeg leaves a table the file does not define empty until it decodes,
// then takes the standard one: so do we.
bool standardTable(bool dc, int number, JHUFF_TBL *table)
{
    if (number > 1)
        return false;
    JpegErrors errors;
    jpeg_compress_struct info;
    info.err = setUpJpegErrors(errors);
    if (setjmp(errors.jump))
        return false;
    jpeg_create_compress(&info);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    info.in_color_space = JCS_YCbCr;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    const JHUFF_TBL *standard = dc ? info.dc_huff_tbl_ptrs[number] : info.ac_huff_tbl_ptrs[number];
    if (standard)
        *table = *standard;
    jpeg_destroy_compress(&info);
    return standard != nullptr;
}

// 64 bits of data from bit position on, the first in the top bit.
inline uint64_t bitsAt(const uint8_t *data, uint64_t position)
{
    return qFromBigEndian<quint64>(data + (position >> 3)) << (position & 7);
}

int extend(int bits, int category)
{
    return bits < (1 << (category - 1)) ? bits - (1 << category) + 1 : bits;
}

inline bool decodeSymbol(const DecodeTable &table, uint64_t bits, int *length, int *symbol)
{
    const unsigned entry = table.look[bits >> (64 - lookBits)];
    if (entry) {
        *length = int(entry >> 8);
        *symbol = int(entry & 0xff);
        return true;
    }
    for (int l = lookBits + 1; l <= 16; ++l) {
        const int32_t code = int32_t(bits >> (64 - l));
        if (code <= table.maxCode[l]) {
            *length = l;
            *symbol = table.values[size_t(code + table.offset[l])];
            return true;
        }
    }
    return false;
}

// Reads one block at position into block; false on a code the tables lack or a run past the block's end
// (which libjpeg would read without a word, into a made-up block).
inline bool walkBlock(const uint8_t *data, uint64_t &position, const DecodeTable &dc, const DecodeTable &ac,
                      int &predictor, JCOEF *block)
{
    std::memset(block, 0, sizeof(JBLOCK));
    uint64_t bits = bitsAt(data, position);
    int length = 0;
    int symbol = 0;
    if (!decodeSymbol(dc, bits, &length, &symbol) || symbol > maxDcCategory)
        return false;
    if (symbol)
        predictor += extend(int((bits << length) >> (64 - symbol)), symbol);
    position += uint64_t(length + symbol);
    block[0] = JCOEF(predictor);
    for (int k = 1; k < DCTSIZE2;) {
        bits = bitsAt(data, position);
        if (!decodeSymbol(ac, bits, &length, &symbol))
            return false;
        const int run = symbol >> 4;
        const int category = symbol & 15;
        if (category) {
            k += run;
            if (category > maxAcCategory || k >= DCTSIZE2)
                return false;
            block[zigzag[k]] = JCOEF(extend(int((bits << length) >> (64 - category)), category));
            position += uint64_t(length + category);
            ++k;
        } else {
            position += uint64_t(length);
            if (run != 15)
                break;
            k += 16;
        }
    }
    return true;
}

// Reads past one block, keeping only its DC value in predictor; false where
// walkBlock would be.
inline bool skipBlock(const uint8_t *data, uint64_t &position, const DecodeTable &dc,
                      const DcSkipTable &dcSkip, const DecodeTable &ac, const SkipTable &skip, int &predictor)
{
    // bitsAt gives at least 57 bits; a code and its extra bits take at most 27.
    uint64_t bits = bitsAt(data, position);
    int available = 57;
    int length = 0;
    int symbol = 0;
    int taken = 0;
    if (const uint32_t entry = dcSkip.entry[bits >> (64 - lookBits)]) {
        predictor += int16_t(entry >> 16);
        taken = int(entry & 31);
    } else {
        if (!decodeSymbol(dc, bits, &length, &symbol) || symbol > maxDcCategory)
            return false;
        if (symbol)
            predictor += extend(int((bits << length) >> (64 - symbol)), symbol);
        taken = length + symbol;
    }
    bits <<= taken;
    available -= taken;
    position += uint64_t(taken);
    for (int k = 1; k < DCTSIZE2;) {
        if (available < 27) {
            bits = bitsAt(data, position);
            available = 57;
        }
        const uint32_t entry = skip.entry[bits >> (64 - skipBits)];
        // Two codes at once while the block goes on after the first, as it
        // would one at a time.
        if ((entry & skipPair) && k + int(entry >> 5 & 127) < DCTSIZE2) {
            taken = int(entry >> 16 & 31);
            bits <<= taken;
            available -= taken;
            position += uint64_t(taken);
            if (entry & skipPairEnd)
                break;
            k += int(entry >> 21 & 127);
            if (k > DCTSIZE2)
                return false;
            continue;
        }
        if (entry) {
            taken = int(entry & 31);
            bits <<= taken;
            available -= taken;
            position += uint64_t(taken);
            if (entry & skipEnd)
                break;
            k += int(entry >> 5 & 127);
            if (k > DCTSIZE2 && !(entry & skipZeros))
                return false;
            continue;
        }
        if (!decodeSymbol(ac, bits, &length, &symbol))
            return false;
        const int run = symbol >> 4;
        const int category = symbol & 15;
        taken = length + category;
        bits <<= taken;
        available -= taken;
        position += uint64_t(taken);
        if (category) {
            k += run;
            if (category > maxAcCategory || k >= DCTSIZE2)
                return false;
            ++k;
        } else if (run == 15) {
            k += 16;
        } else {
            break;
        }
    }
    return true;
}

int bitLength(unsigned value)
{
    return value ? 32 - __builtin_clz(value) : 0;
}

inline bool hasFfByte(uint64_t word)
{
    const uint64_t inverse = ~word;
    return ((inverse - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
}

// Appends bits to a QByteArray, stuffing a zero after every 0xFF byte, 64
// bits at a time.
class BitWriter
{
public:
    explicit BitWriter(QByteArray *bytes) : bytes(bytes), used(bytes->size()) {}

    // Room for more bytes of output; every other call writes within it.
    void reserve(qsizetype more)
    {
        if (bytes->size() - used < more)
            bytes->resize(std::max(bytes->size() * 2, used + more));
        out = reinterpret_cast<uint8_t *>(bytes->data());
    }
    // count from 1 to 32 bits, value below 2^count
    void put(uint32_t value, int count)
    {
        if (pending + count < 64) {
            buffer = buffer << count | value;
            pending += count;
            return;
        }
        const int fit = 64 - pending;
        const int rest = count - fit;
        putWord(buffer << fit | uint64_t(value) >> rest);
        // Bits above rest are shifted out before they are written.
        buffer = value;
        pending = rest;
    }
    // Fills the last byte with 1 bits, as the end of data or of an interval asks.
    void padToByte()
    {
        if (pending % 8)
            put((1u << (8 - pending % 8)) - 1, 8 - pending % 8);
    }
    // After padToByte.
    void marker(uint8_t code)
    {
        reserve(32);
        for (; pending > 0; pending -= 8)
            putByte(uint8_t(buffer >> (pending - 8)));
        out[used++] = 0xFF;
        out[used++] = code;
    }
    void copy(const uint8_t *data, uint64_t from, uint64_t to)
    {
        reserve(qsizetype((to - from) / 4 + 32));
        for (; to - from >= 32; from += 32)
            put(uint32_t(bitsAt(data, from) >> 32), 32);
        if (to > from)
            put(uint32_t(bitsAt(data, from) >> (64 - (to - from))), int(to - from));
    }
    void finish() { bytes->resize(used); }

private:
    void putByte(uint8_t byte)
    {
        out[used++] = byte;
        if (byte == 0xFF)
            out[used++] = 0;
    }
    void putWord(uint64_t word)
    {
        if (!hasFfByte(word)) {
            qToBigEndian<quint64>(word, out + used);
            used += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8)
            putByte(uint8_t(word >> shift));
    }

    QByteArray *bytes;
    uint8_t *out = nullptr;
    qsizetype used;
    uint64_t buffer = 0;
    int pending = 0;
};

// Per row of a block in natural order and per pattern of its non-zero
// coefficients, the bits of their zig-zag positions.
using ZigzagMasks = std::array<std::array<uint64_t, 256>, DCTSIZE>;

ZigzagMasks makeZigzagMasks()
{
    int position[DCTSIZE2] = {};
    for (int k = 0; k < DCTSIZE2; ++k)
        position[zigzag[k]] = k;
    ZigzagMasks masks{};
    for (int row = 0; row < DCTSIZE; ++row)
        for (int pattern = 0; pattern < 256; ++pattern)
            for (int column = 0; column < DCTSIZE; ++column)
                if (pattern >> column & 1)
                    masks[size_t(row)][size_t(pattern)] |= uint64_t(1) << position[row * DCTSIZE + column];
    return masks;
}

// Bit k set for each AC coefficient k (in zig-zag order) of block that is
// not zero, found a row at a time rather than coefficient by coefficient.
uint64_t acNonZero(const JCOEF *block)
{
    static const ZigzagMasks masks = makeZigzagMasks();
    uint64_t bits = 0;
    for (int row = 0; row < DCTSIZE; ++row) {
        unsigned pattern = 0;
#if defined(__SSE2__)
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + row * DCTSIZE));
        const __m128i zero = _mm_cmpeq_epi16(values, _mm_setzero_si128());
        pattern = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(zero, zero))) & 0xFF;
#else
        for (int column = 0; column < DCTSIZE; ++column)
            pattern |= unsigned(block[row * DCTSIZE + column] != 0) << column;
#endif
        bits |= masks[size_t(row)][pattern];
    }
    return bits & ~uint64_t(1);
}

// Codes block (natural order) after the component's previous DC value.
bool encodeBlock(BitWriter &writer, const JCOEF *block, int &predictor, const EncodeTable &dc,
                 const EncodeTable &ac)
{
    const int difference = block[0] - predictor;
    predictor = block[0];
    int category = bitLength(unsigned(difference < 0 ? -difference : difference));
    if (category > maxDcCategory || !dc.length[size_t(category)])
        return false;
    const uint32_t extra = uint32_t(difference < 0 ? difference - 1 : difference) & ((1u << category) - 1);
    writer.put(uint32_t(dc.code[size_t(category)]) << category | extra,
               dc.length[size_t(category)] + category);
    uint64_t remaining = acNonZero(block);
    int last = 0;
    while (remaining) {
        const int k = __builtin_ctzll(remaining);
        remaining &= remaining - 1;
        int run = k - last - 1;
        last = k;
        for (; run > 15; run -= 16) {
            if (!ac.length[0xF0])
                return false;
            writer.put(ac.code[0xF0], ac.length[0xF0]);
        }
        const int value = block[zigzag[k]];
        category = bitLength(unsigned(value < 0 ? -value : value));
        const size_t symbol = size_t(run << 4 | category);
        if (category > maxAcCategory || !ac.length[symbol])
            return false;
        writer.put(uint32_t(ac.code[symbol]) << category |
                       (uint32_t(value < 0 ? value - 1 : value) & ((1u << category) - 1)),
                   ac.length[symbol] + category);
    }
    if (last != DCTSIZE2 - 1) {
        if (!ac.length[0])
            return false;
        writer.put(ac.code[0], ac.length[0]);
    }
    return true;
}

// The file's bytes up to its entropy-coded data, less a multi-picture index
// (its further pictures are not kept); empty when they are not a clean run
// of marker segments ending with the scan's header.
QByteArray headerBytes(const QByteArray &jpeg, qsizetype dataStart)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(jpeg.constData());
    if (dataStart < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return {};
    QByteArray header;
    header.reserve(dataStart);
    header.append(jpeg.constData(), 2);
    qsizetype at = 2;
    uint8_t last = 0;
    while (at + 4 <= dataStart) {
        if (bytes[at] != 0xFF || bytes[at + 1] == 0xFF || bytes[at + 1] == 0)
            return {};
        last = bytes[at + 1];
        const qsizetype end = at + 2 + qFromBigEndian<quint16>(bytes + at + 2);
        if (end > dataStart)
            return {};
        const bool index =
            last == JPEG_APP0 + 2 && end - at >= 8 && std::memcmp(bytes + at + 4, "MPF\0", 4) == 0;
        if (!index)
            header.append(jpeg.constData() + at, end - at);
        at = end;
    }
    if (at != dataStart || last != 0xDA)
        return {};
    return header;
}

// The data from dataStart to the end-of-image marker without its stuffing
// and restart markers (each one's place in restarts); false when another
// marker, a misnumbered restart or the end of the file comes first.
bool unstuff(const QByteArray &jpeg, qsizetype dataStart, std::vector<uint8_t> *data, qsizetype *dataBytes,
             std::vector<qsizetype> *restarts)
{
    const auto *from = reinterpret_cast<const uint8_t *>(jpeg.constData()) + dataStart;
    const auto *end = reinterpret_cast<const uint8_t *>(jpeg.constData()) + jpeg.size();
    data->resize(size_t(end - from) + dataPadding);
    uint8_t *to = data->data();
    while (true) {
        const auto *mark = static_cast<const uint8_t *>(std::memchr(from, 0xFF, size_t(end - from)));
        if (!mark || mark + 1 >= end)
            return false;
        std::memcpy(to, from, size_t(mark - from));
        to += mark - from;
        from = mark + 2;
        const uint8_t code = mark[1];
        if (code == 0) {
            *to++ = 0xFF;
        } else if (code >= JPEG_RST0 && code <= JPEG_RST0 + 7) {
            if (code - JPEG_RST0 != int(restarts->size() % 8))
                return false;
            restarts->push_back(to - data->data());
        } else if (code == JPEG_EOI) {
            *dataBytes = to - data->data();
            std::fill(to, data->data() + data->size(), uint8_t(0));
            return true;
        } else {
            return false;
        }
    }
}

// Counts the walks under way in the process, so that a photo's restart
// intervals are shared out only with cores no other walk is using: a batch
// of many photos already keeps every core busy, one large photo does not.
class WalkInProgress
{
public:
    WalkInProgress() { ++count; }
    ~WalkInProgress() { --count; }
    WalkInProgress(const WalkInProgress &) = delete;
    WalkInProgress &operator=(const WalkInProgress &) = delete;

    // Threads to add to this walk of total MCUs in intervals.
    int helpers(size_t total, size_t intervals) const
    {
        // Below a few megapixels a thread's start costs more than it saves.
        if (total < 16384 || intervals < 8)
            return 0;
        static const int cores = usableCores();
        const int walks = count.load();
        return std::clamp(cores / std::max(walks, 1) - 1, 0, 7);
    }

private:
    static int usableCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0)
            return int(std::max(1u, std::thread::hardware_concurrency()));
        return CPU_COUNT(&set);
    }

    static std::atomic<int> count;
};

std::atomic<int> WalkInProgress::count{0};

} // namespace

JCOEF *EntropyScan::block(int c, int row, int column)
{
    if (c < 0 || c >= MAX_COMPONENTS || row < 0 || column < 0)
        return nullptr;
    const Component &component = components[size_t(componentOfFrame[c])];
    const int mcuColumn = column / component.h;
    const int mcuRow = row / component.v;
    if (mcuColumn >= mcusPerRow || mcuRow >= mcuRows)
        return nullptr;
    const int at = slot[size_t(mcuRow * mcusPerRow + mcuColumn)];
    if (at < 0)
        return nullptr;
    const int inMcu = component.firstBlock + row % component.v * component.h + column % component.h;
    return blocks.get() + (size_t(at) * size_t(blocksPerMcu) + size_t(inMcu)) * DCTSIZE2;
}

bool canWalkEntropy(const jpeg_decompress_struct *header)
{
    if (header->progressive_mode || header->arith_code || header->data_precision != 8)
        return false;
    if (header->comps_in_scan != header->num_components || header->num_components > MAX_COMPS_IN_SCAN)
        return false;
    if (header->Ss != 0 || header->Se != DCTSIZE2 - 1 || header->Ah != 0 || header->Al != 0)
        return false;
    // A lone component's MCU is one block, whatever its sampling says.
    return header->num_components > 1 ||
           (header->comp_info[0].h_samp_factor == 1 && header->comp_info[0].v_samp_factor == 1);
}

bool walkEntropyData(const jpeg_decompress_struct *header, const QByteArray &jpeg, const QList<QRect> &areas,
                     EntropyScan *scan)
{
    const StageTimer timer(Stage::Walk);
    if (!canWalkEntropy(header) || header->err->num_warnings > 0)
        return false;
    const auto *bytes = reinterpret_cast<const JOCTET *>(jpeg.constData());
    const qsizetype dataStart = header->src->next_input_byte - bytes;
    if (dataStart <= 0 || dataStart + qsizetype(header->src->bytes_in_buffer) != jpeg.size())
        return false;
    scan->header = headerBytes(jpeg, dataStart);
    if (scan->header.isEmpty())
        return false;

    std::array<DecodeTable, NUM_HUFF_TBLS> dcDecode;
    std::array<DecodeTable, NUM_HUFF_TBLS> acDecode;
    std::array<SkipTable, NUM_HUFF_TBLS> acSkip;
    std::array<DcSkipTable, NUM_HUFF_TBLS> dcSkip;
    std::array<bool, NUM_HUFF_TBLS> dcReady{};
    std::array<bool, NUM_HUFF_TBLS> acReady{};
    scan->components.clear();
    scan->blocksPerMcu = 0;
    for (int i = 0; i < header->comps_in_scan; ++i) {
        const jpeg_component_info *info = header->cur_comp_info[i];
        EntropyScan::Component component;
        component.index = info->component_index;
        component.h = header->comps_in_scan > 1 ? info->h_samp_factor : 1;
        component.v = header->comps_in_scan > 1 ? info->v_samp_factor : 1;
        component.firstBlock = scan->blocksPerMcu;
        component.dcTable = info->dc_tbl_no;
        component.acTable = info->ac_tbl_no;
        if (component.index < 0 || component.index >= MAX_COMPONENTS || component.dcTable < 0 ||
            component.dcTable >= NUM_HUFF_TBLS || component.acTable < 0 || component.acTable >= NUM_HUFF_TBLS)
            return false;
        for (const bool dc : {true, false}) {
            const int number = dc ? component.dcTable : component.acTable;
            auto &ready = dc ? dcReady : acReady;
            if (ready[size_t(number)])
                continue;
            JHUFF_TBL &table = dc ? scan->dcTables[size_t(number)] : scan->acTables[size_t(number)];
            const JHUFF_TBL *given = dc ? header->dc_huff_tbl_ptrs[number] : header->ac_huff_tbl_ptrs[number];
            if (given)
                table = *given;
            else if (!standardTable(dc, number, &table))
                return false;
            if (!makeDecodeTable(table, dc, dc ? &dcDecode[size_t(number)] : &acDecode[size_t(number)]))
                return false;
            if (dc)
                makeDcSkipTable(table, &dcSkip[size_t(number)]);
            else
                makeSkipTable(table, &acSkip[size_t(number)]);
            ready[size_t(number)] = true;
        }
        scan->componentOfFrame[component.index] = int(scan->components.size());
        scan->blocksPerMcu += component.h * component.v;
        scan->components.push_back(component);
    }
    if (scan->blocksPerMcu > D_MAX_BLOCKS_IN_MCU)
        return false;
    if (header->comps_in_scan > 1) {
        const int mcuWidth = DCTSIZE * header->max_h_samp_factor;
        const int mcuHeight = DCTSIZE * header->max_v_samp_factor;
        scan->mcusPerRow = int((header->image_width + JDIMENSION(mcuWidth) - 1) / JDIMENSION(mcuWidth));
        scan->mcuRows = int((header->image_height + JDIMENSION(mcuHeight) - 1) / JDIMENSION(mcuHeight));
    } else {
        scan->mcusPerRow = int(header->comp_info[0].width_in_blocks);
        scan->mcuRows = int(header->comp_info[0].height_in_blocks);
    }
    const size_t total = size_t(scan->mcusPerRow) * size_t(scan->mcuRows);
    if (total == 0)
        return false;
    scan->restartInterval = int(header->restart_interval);
    qsizetype dataBytes = 0;
    std::vector<qsizetype> restarts;
    if (!unstuff(jpeg, dataStart, &scan->data, &dataBytes, &restarts))
        return false;
    // Each block takes two bits at least: a frame the data cannot hold is
    // damaged, and nothing is sized after it.
    if (total * size_t(scan->blocksPerMcu) * 2 > size_t(dataBytes) * 8)
        return false;

    // Which MCUs to decode: the areas' with one around them (the pixels of
    // an area's edge depend on them), and the one after each run of theirs.
    const int mcuWidth = header->comps_in_scan > 1 ? DCTSIZE * header->max_h_samp_factor : DCTSIZE;
    const int mcuHeight = header->comps_in_scan > 1 ? DCTSIZE * header->max_v_samp_factor : DCTSIZE;
    scan->replaced.assign(total, 0);
    std::vector<char> needed(total, 0);
    for (const QRect &area : areas) {
        const int left = std::max(area.left() / mcuWidth, 0);
        const int top = std::max(area.top() / mcuHeight, 0);
        const int right = std::min((area.right() + mcuWidth) / mcuWidth, scan->mcusPerRow);
        const int bottom = std::min((area.bottom() + mcuHeight) / mcuHeight, scan->mcuRows);
        for (int row = std::max(top - 1, 0); row < std::min(bottom + 1, scan->mcuRows); ++row)
            for (int column = std::max(left - 1, 0); column < std::min(right + 1, scan->mcusPerRow);
                 ++column) {
                const size_t m = size_t(row) * size_t(scan->mcusPerRow) + size_t(column);
                needed[m] = 1;
                if (row >= top && row < bottom && column >= left && column < right)
                    scan->replaced[m] = 1;
            }
    }
    scan->slot.assign(total, -1);
    int decodedCount = 0;
    for (size_t m = 0; m < total; ++m)
        if (needed[m] || (m > 0 && scan->replaced[m - 1]))
            scan->slot[m] = decodedCount++;
    // Each block is cleared as it is decoded.
    scan->blocks.reset(new JCOEF[size_t(decodedCount) * size_t(scan->blocksPerMcu) * DCTSIZE2]);
    scan->dcBefore.assign(size_t(decodedCount), {});
    scan->dcAfter.assign(size_t(decodedCount), {});

    const size_t perInterval = scan->restartInterval > 0 ? size_t(scan->restartInterval) : total;
    const size_t intervals = (total + perInterval - 1) / perInterval;
    if (restarts.size() != intervals - 1)
        return false;

    std::array<const DecodeTable *, D_MAX_BLOCKS_IN_MCU> dcOf{};
    std::array<const DecodeTable *, D_MAX_BLOCKS_IN_MCU> acOf{};
    std::array<const SkipTable *, D_MAX_BLOCKS_IN_MCU> skipOf{};
    std::array<const DcSkipTable *, D_MAX_BLOCKS_IN_MCU> dcSkipOf{};
    std::array<int, D_MAX_BLOCKS_IN_MCU> componentOf{};
    for (size_t i = 0, b = 0; i < scan->components.size(); ++i)
        for (int n = 0; n < scan->components[i].h * scan->components[i].v; ++n, ++b) {
            dcOf[b] = &dcDecode[size_t(scan->components[i].dcTable)];
            acOf[b] = &acDecode[size_t(scan->components[i].acTable)];
            skipOf[b] = &acSkip[size_t(scan->components[i].acTable)];
            dcSkipOf[b] = &dcSkip[size_t(scan->components[i].dcTable)];
            componentOf[b] = int(i);
        }
    const uint8_t *data = scan->data.data();
    scan->start.resize(total);
    scan->intervalEnd.resize(intervals);
    const auto walkInterval = [&](size_t interval) {
        uint64_t position = interval == 0 ? 0 : uint64_t(restarts[interval - 1]) * 8;
        const uint64_t limit = uint64_t(interval + 1 < intervals ? restarts[interval] : dataBytes) * 8;
        std::array<int, MAX_COMPS_IN_SCAN> predictors{};
        const size_t last = std::min(total, (interval + 1) * perInterval);
        for (size_t m = interval * perInterval; m < last; ++m) {
            scan->start[m] = position;
            const int at = scan->slot[m];
            if (at < 0) {
                for (int b = 0; b < scan->blocksPerMcu; ++b)
                    if (!skipBlock(data, position, *dcOf[size_t(b)], *dcSkipOf[size_t(b)], *acOf[size_t(b)],
                                   *skipOf[size_t(b)], predictors[size_t(componentOf[size_t(b)])]))
                        return false;
            } else {
                scan->dcBefore[size_t(at)] = predictors;
                JCOEF *blocks = scan->blocks.get() + size_t(at) * size_t(scan->blocksPerMcu) * DCTSIZE2;
                for (int b = 0; b < scan->blocksPerMcu; ++b) {
                    int &predictor = predictors[size_t(componentOf[size_t(b)])];
                    if (!walkBlock(data, position, *dcOf[size_t(b)], *acOf[size_t(b)], predictor,
                                   blocks + size_t(b) * DCTSIZE2) ||
                        predictor < -2047 || predictor > 2047)
                        return false;
                }
                scan->dcAfter[size_t(at)] = predictors;
            }
            if (position > limit)
                return false;
        }
        // Whole bytes left over are not data libjpeg would take quietly.
        if (limit - position >= 8)
            return false;
        scan->intervalEnd[interval] = position;
        return true;
    };
    // Restart intervals share nothing: each one's MCUs, blocks and end are
    // its own, so idle cores may walk some of them.
    std::atomic<bool> ok{true};
    const auto walkIntervals = [&](size_t first, size_t last) {
        for (size_t interval = first; interval < last && ok.load(std::memory_order_relaxed); ++interval)
            if (!walkInterval(interval))
                ok = false;
    };
    const WalkInProgress walking;
    const size_t parts = std::min(size_t(walking.helpers(total, intervals)) + 1, intervals);
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back(walkIntervals, intervals * part / parts, intervals * (part + 1) / parts);
    walkIntervals(0, intervals / parts);
    for (std::thread &helper : helpers)
        helper.join();
    return ok;
}

QByteArray spliceEntropyData(const EntropyScan &scan)
{
    const StageTimer timer(Stage::Walk);
    std::array<EncodeTable, NUM_HUFF_TBLS> dcEncode;
    std::array<EncodeTable, NUM_HUFF_TBLS> acEncode;
    for (const EntropyScan::Component &component : scan.components)
        if (!makeEncodeTable(scan.dcTables[size_t(component.dcTable)],
                             &dcEncode[size_t(component.dcTable)]) ||
            !makeEncodeTable(scan.acTables[size_t(component.acTable)], &acEncode[size_t(component.acTable)]))
            return {};
    std::array<int, D_MAX_BLOCKS_IN_MCU> componentOf{};
    for (size_t i = 0, b = 0; i < scan.components.size(); ++i)
        for (int n = 0; n < scan.components[i].h * scan.components[i].v; ++n)
            componentOf[b++] = int(i);

    QByteArray bytes = scan.header;
    BitWriter writer(&bytes);
    writer.reserve(qsizetype(scan.data.size()) + 4096);
    const uint8_t *data = scan.data.data();
    const size_t total = scan.start.size();
    const size_t perInterval = scan.restartInterval > 0 ? size_t(scan.restartInterval) : total;
    // A block codes in at most 64 codes of 16 bits and their 11 extra bits,
    // each byte perhaps stuffed.
    const qsizetype mcuRoom = qsizetype(scan.blocksPerMcu) * 512 + 64;
    for (size_t interval = 0; interval < scan.intervalEnd.size(); ++interval) {
        if (interval > 0) {
            writer.padToByte();
            writer.marker(uint8_t(JPEG_RST0 + (interval - 1) % 8));
        }
        const size_t first = interval * perInterval;
        const size_t last = std::min(total, first + perInterval);
        // While the written DC values agree with the file's, its bits can be
        // copied; each new block's DC difference breaks that until an
        // unchanged MCU is coded again.
        bool agree = true;
        std::array<int, MAX_COMPS_IN_SCAN> predictors{};
        uint64_t copyFrom = scan.start[first];
        for (size_t m = first; m < last; ++m) {
            if (agree && !scan.replaced[m])
                continue;
            writer.copy(data, copyFrom, scan.start[m]);
            const int at = scan.slot[m];
            if (at < 0)
                return {};
            if (agree)
                predictors = scan.dcBefore[size_t(at)];
            writer.reserve(mcuRoom);
            const JCOEF *blocks = scan.blocks.get() + size_t(at) * size_t(scan.blocksPerMcu) * DCTSIZE2;
            for (int b = 0; b < scan.blocksPerMcu; ++b) {
                const EntropyScan::Component &component = scan.components[size_t(componentOf[size_t(b)])];
                if (!encodeBlock(writer, blocks + size_t(b) * DCTSIZE2,
                                 predictors[size_t(componentOf[size_t(b)])],
                                 dcEncode[size_t(component.dcTable)], acEncode[size_t(component.acTable)]))
                    return {};
            }
            agree = predictors == scan.dcAfter[size_t(at)];
            copyFrom = m + 1 < last ? scan.start[m + 1] : scan.intervalEnd[interval];
        }
        writer.copy(data, copyFrom, scan.intervalEnd[interval]);
    }
    writer.padToByte();
    writer.marker(JPEG_EOI);
    writer.finish();
    return bytes;
}
