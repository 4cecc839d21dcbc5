// The check of a block's rows as they come out of the kernel, in one pass that vectorises. Host-free.
#include "blocks_python.h"

#include <cstddef>

#include "threaded_neighbours.h"
#include "threaded_weights.h"

// On Linux x86-64 built for AVX2 as well as the baseline, as the kernel's loops are.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define TOLVANIK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TOLVANIK_CLONES
#endif

namespace tolvanik {

namespace {

// Over count entries: whether one lies outside [0, order) (a
// negative row, as unsigned, lies above every order), and how many lie at or
// below the one before them.
TOLVANIK_CLONES
uint32_t fallsAndOutside(const int32_t* rows, size_t count, uint32_t order, uint32_t& outside) {
    uint32_t out = static_cast<uint32_t>(rows[0]) >= order, falls = 0;
    for (size_t k = 1; k < count; ++k) {
        out |= static_cast<uint32_t>(rows[k]) >= order;
        falls += rows[k - 1] >= rows[k];
    }
    outside = out;
    return falls;
}

}  // namespace

bool rowsWellFormed(const int32_t* colStart, const int32_t* rowIndex, uint32_t first, uint32_t end, uint32_t order) {
    const uint32_t from = static_cast<uint32_t>(colStart[first]), to = static_cast<uint32_t>(colStart[end]);
    if (from == to) return true;
    uint32_t outside = 0;
    uint32_t falls = fallsAndOutside(rowIndex + from, to - from, order, outside);
    // Each fall that is the first entry of a column is no fault.
    for (uint32_t j = first + 1; j < end; ++j) {
        const uint32_t k = static_cast<uint32_t>(colStart[j]);
        if (k > from && k < static_cast<uint32_t>(colStart[j + 1]) && rowIndex[k - 1] >= rowIndex[k]) --falls;
    }
    return outside == 0 && falls == 0;
}

BlockEnd listInRuns(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                    uint32_t threads, BlockStop stop) {
    const uint64_t scale = threads > 1 ? uint64_t{threadBlockScale} * (threads < 256 ? threads : 256) : 1;
    const uint64_t perColumn = shape.subCols > 0 ? shape.entries / shape.subCols + 1 : 1;
    const uint64_t wanted = blockEntries * scale / perColumn;
    const uint32_t runColumns = wanted > 1 ? static_cast<uint32_t>(wanted < shape.subCols ? wanted : shape.subCols) : 1;
    for (uint32_t first = 0; first < shape.subCols; first += runColumns) {
        if (!stop.goOn(stop.context)) return BlockEnd::stopped;
        const uint32_t end = shape.subCols - first > runColumns ? first + runColumns : shape.subCols;
        if (!buildNeighbourRunThreaded(grid, shape, out, first, end, threads, defaultMinBlockEntries)) {
            return BlockEnd::malformed;
        }
    }
    out.nbrStart[shape.subCount] = shape.entries;
    return BlockEnd::done;
}

}  // namespace tolvanik
