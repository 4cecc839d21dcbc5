// Columns split into blocks of about equal work, each block filled on a thread of its own into the one result.
#include "threaded_weights.h"

#include <cstring>

#include "weight_columns.h"
#include "worker_threads.h"

namespace tolvanik {

namespace {

// A column's own work (its centre, its start, its first chunk), counted as
// this many entries when blocks are balanced: at a radius of 1 a column has
// five entries, and the columns' own work is much of the call's.
constexpr uint64_t columnWork = 4;

struct ColumnBlock {
    uint32_t first;     // the block's columns, first up to, not including, end
    uint32_t end;
    uint32_t position;  // where its entries start, were no column merged
    uint32_t written;   // where they ended
    uint32_t warnings;  // centres outside the image, reported after the blocks
};

struct Blocks {
    ColumnBlock block[maxWorkerThreads];
    uint32_t count;
};

uint32_t blockCountFor(uint32_t columns, uint64_t entries, const Threading& threading) {
    uint64_t count = threading.threads == 0 ? 1 : threading.threads;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    if (count > columns) count = columns;
    const uint64_t least = threading.minBlockEntries == 0 ? 1 : threading.minBlockEntries;
    const uint64_t byEntries = entries / least;
    if (count > byEntries) count = byEntries > 0 ? byEntries : 1;
    return static_cast<uint32_t>(count);
}

// Cuts the columns where the work before them first reaches each of
// count - 1 even shares of the whole; blocks left without columns are dropped.
template <typename CountOf>
void splitColumns(uint32_t columns, uint64_t entries, uint32_t count, CountOf countOf, Blocks& blocks) {
    const uint64_t work = entries + columnWork * columns;
    uint32_t made = 0;
    uint64_t done = 0;
    uint32_t position = 0;
    blocks.block[0] = ColumnBlock{0, columns, 0, 0, 0};
    for (uint32_t j = 0; j < columns; ++j) {
        bool cut = false;
        while (made + 1 < count && done >= (made + 1) * work / count) {
            ++made;
            cut = true;
        }
        if (cut && j > blocks.block[blocks.count - 1].first) {
            blocks.block[blocks.count - 1].end = j;
            blocks.block[blocks.count++] = ColumnBlock{j, columns, position, 0, 0};
        }
        const uint32_t n = countOf(j);
        done += n + columnWork;
        position += n;
    }
}

template <typename Index>
struct WeightBlocks {
    const WeightInputs* in;
    const WeightOutput<Index>* out;
    Blocks* blocks;
};

void countWarning(void* context, const char*) { ++*static_cast<uint32_t*>(context); }

template <typename Index>
void weightBlock(void* context, uint32_t b) {
    const WeightBlocks<Index>& work = *static_cast<const WeightBlocks<Index>*>(context);
    ColumnBlock& block = work.blocks->block[b];
    block.written = buildWeightColumns(*work.in, *work.out, WarningHook{countWarning, &block.warnings},
                                       static_cast<int32_t>(block.first), static_cast<int32_t>(block.end),
                                       block.position);
}

template <typename Index>
struct ColourBlocks {
    const ColourInputs* in;
    const WeightOutput<Index>* out;
    Blocks* blocks;
};

template <typename Index>
void colourBlock(void* context, uint32_t b) {
    const ColourBlocks<Index>& work = *static_cast<const ColourBlocks<Index>*>(context);
    const ColumnBlock& block = work.blocks->block[b];
    buildColourWeightColumns(*work.in, *work.out, block.first, block.end);
}

}  // namespace

template <typename Index>
void buildWeightsThreaded(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn,
                          Threading threading) {
    if (in.subCount <= 0) return buildWeights(in, out, warn);
    const uint32_t columns = static_cast<uint32_t>(in.subCount);
    // Each column's entries as the one-thread loop takes them, were no column merged.
    const uint32_t readable = in.nbrIndexCount < in.nbrRowCount ? in.nbrIndexCount : in.nbrRowCount;
    const uint32_t* const nbrStart = in.nbrStart;
    auto countOf = [nbrStart, readable](uint32_t j) -> uint32_t {
        const uint32_t first = nbrStart[j];
        const uint32_t end = nbrStart[j + 1] < readable ? nbrStart[j + 1] : readable;
        return first < end ? end - first : 0;
    };
    uint64_t entries = 0;
    for (uint32_t j = 0; j < columns; ++j) entries += countOf(j);
    const uint32_t count = blockCountFor(columns, entries, threading);
    // Beyond the capacity, where the cut falls depends on every column before it.
    if (count <= 1 || entries > out.capacity) return buildWeights(in, out, warn);

    Blocks blocks;
    blocks.count = 1;
    splitColumns(columns, entries, count, countOf, blocks);
    WeightBlocks<Index> work{&in, &out, &blocks};
    runBlocks(blocks.count, weightBlock<Index>, &work);

    // Merged columns leave gaps behind their blocks: the blocks after one are
    // moved up to close it, their starts with them.
    uint32_t at = blocks.block[0].written;
    for (uint32_t b = 1; b < blocks.count; ++b) {
        const ColumnBlock& block = blocks.block[b];
        const uint32_t length = block.written - block.position;
        if (block.position != at) {
            const uint32_t shift = block.position - at;
            std::memmove(out.rowIndex + at, out.rowIndex + block.position, length * sizeof(Index));
            std::memmove(out.value + at, out.value + block.position, length * sizeof(double));
            for (uint32_t j = block.first; j < block.end; ++j) {
                out.colStart[j] = static_cast<Index>(static_cast<uint32_t>(out.colStart[j]) - shift);
            }
        }
        at += length;
    }
    out.colStart[columns] = static_cast<Index>(at);
    for (uint32_t b = 0; b < blocks.count; ++b) {
        for (uint32_t w = 0; w < blocks.block[b].warnings; ++w) warn.print(warn.context, outsideImageWarning);
    }
}

template <typename Index>
void buildColourWeightsThreaded(const ColourInputs& in, const WeightOutput<Index>& out, Threading threading) {
    const uint32_t columns = in.subCount;
    const uint32_t* const nbrStart = in.nbrStart;
    const uint64_t entries = nbrStart[columns] - nbrStart[0];
    const uint32_t count = blockCountFor(columns, entries, threading);
    if (count <= 1) return buildColourWeights(in, out);
    Blocks blocks;
    blocks.count = 1;
    splitColumns(columns, entries, count, [nbrStart](uint32_t j) { return nbrStart[j + 1] - nbrStart[j]; }, blocks);
    ColourBlocks<Index> work{&in, &out, &blocks};
    runBlocks(blocks.count, colourBlock<Index>, &work);
    out.colStart[columns] = static_cast<Index>(entries);
}

#define TOLVANIK_DEFINE(T)                                                                                   \
    template void buildWeightsThreaded<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook, Threading); \
    template void buildColourWeightsThreaded<T>(const ColourInputs&, const WeightOutput<T>&, Threading);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
