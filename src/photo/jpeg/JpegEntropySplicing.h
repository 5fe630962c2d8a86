#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

// A baseline JPEG's single scan as a walk of its entropy-coded data leaves
// it: where the bits of every MCU start, and the blocks of only the MCUs
// around the areas to replace. Rewriting the data then copies the bits of
// every MCU left alone and Huffman-codes the others with the file's own
// tables, which costs a fraction of decoding and re-encoding every block.
struct EntropyScan
{
    struct Component
    {
        int index = 0; // in the frame (the scan may order them otherwise)
        int h = 1;
        int v = 1;
        int firstBlock = 0; // of its blocks within an MCU
        int dcTable = 0;
        int acTable = 0;
    };
    std::vector<Component> components; // in the scan's order
    int componentOfFrame[MAX_COMPONENTS] = {};
    int blocksPerMcu = 0;
    int mcusPerRow = 0;
    int mcuRows = 0;
    int restartInterval = 0; // MCUs per interval, 0 without restart markers
    std::array<JHUFF_TBL, NUM_HUFF_TBLS> dcTables{};
    std::array<JHUFF_TBL, NUM_HUFF_TBLS> acTables{};

    QByteArray header;                 // the file's bytes up to its data, less a multi-picture index
    std::vector<uint8_t> data;         // the data without stuffing and restart markers, zero-padded
    std::vector<uint64_t> start;       // bit at which each MCU starts in data
    std::vector<uint64_t> intervalEnd; // bit after each interval's last MCU

    std::vector<int> slot;           // per MCU, its place among the decoded ones or -1
    std::vector<char> replaced;      // per MCU, whether its blocks are to be coded anew
    std::unique_ptr<JCOEF[]> blocks; // blocksPerMcu blocks of DCTSIZE2 per decoded MCU
    std::vector<std::array<int, MAX_COMPS_IN_SCAN>> dcBefore; // per decoded MCU, as the file has them
    std::vector<std::array<int, MAX_COMPS_IN_SCAN>> dcAfter;

    // Block (row, column) of frame component c in natural order, nullptr
    // when its MCU was not decoded.
    JCOEF *block(int c, int row, int column);
};

// Whether header (read by jpeg_read_header) is of the kind the walk takes:
// sequential, Huffman-coded, 8-bit, one scan of every component (a grey one
// sampled 1x1).
bool canWalkEntropy(const jpeg_decompress_struct *header);

// Walks jpeg's data after header, decoding in full the MCUs of areas (whole
// MCUs, within the frame) with one MCU around them and the MCU after each run
// of theirs. False on anything that libjpeg would not read cleanly as one
// scan ending at the end of image, so that libjpeg decides about such a file.
bool walkEntropyData(const jpeg_decompress_struct *header, const QByteArray &jpeg, const QList<QRect> &areas,
                     EntropyScan *scan);

// The JPEG scan describes, its replaced MCUs (and the one after each run of
// them, whose DC differences change) coded with the file's own tables and
// every other MCU copied bit for bit. Empty when those tables lack a code
// the new blocks need.
QByteArray spliceEntropyData(const EntropyScan &scan);
