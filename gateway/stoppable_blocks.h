// The kernels run a block of columns at a time, so that a host's stop hook is asked between blocks. Host-free.
#pragma once

#include <cstdint>

#include "neighbour_columns.h"
#include "neighbours.h"
#include "stop_hook.h"
#include "weights.h"

namespace tolvanik {

// About this many entries per block: a few milliseconds of the kernel, so
// that a stop is answered at once, while what each block costs beyond its
// entries (a kernel call's own start) stays below what the clock shows; and
// at most this many columns, which cost a little even empty.
constexpr uint32_t stoppableBlockEntries = 1u << 20;
constexpr uint32_t stoppableBlockColumns = 1u << 14;

// Runs fill (first, count, blockOut) over the subCount columns a block at a
// time, each block into out past the entries of those before it, with
// blockOut's column starts counted from the block's first entry and its
// capacity what is left; makes out's column starts whole. nbrStart serves only
// to size the blocks. stop is asked before each block; false where it said
// stop (out is then unfinished), true once every column is filled.
template <typename Index, typename Fill>
bool fillStoppably(uint32_t subCount, const uint32_t* nbrStart, const WeightOutput<Index>& out, StopHook stop,
                   Fill fill) {
    uint32_t written = 0;
    out.colStart[0] = 0;
    for (uint32_t first = 0; first < subCount;) {
        if (stop.asked()) return false;
        uint32_t end = first, listed = 0;
        while (end < subCount && end - first < stoppableBlockColumns && listed < stoppableBlockEntries) {
            const uint32_t a = nbrStart[end], b = nbrStart[end + 1];
            listed += a < b && b - a < stoppableBlockEntries ? b - a : stoppableBlockEntries;
            ++end;
        }
        Index* const starts = out.colStart + first;
        const WeightOutput<Index> block{starts, out.rowIndex + written, out.value + written, out.capacity - written};
        fill(first, end - first, block);
        // The kernel counted from 0 and never beyond the block's capacity.
        const uint32_t count = static_cast<uint32_t>(starts[end - first]);
        for (uint32_t j = 0; j <= end - first; ++j) {
            starts[j] = static_cast<Index>(static_cast<uint32_t>(starts[j]) + written);
        }
        written += count;
        first = end;
    }
    return true;
}

// What buildNeighbours writes, bit for bit, a few subgrid columns at a time
// (as many as hold about stoppableBlockEntries entries, at least one), stop
// asked before each run. False where stop said stop (stopped is then set, and
// out unfinished) or where the lists come out other than counted.
inline bool buildNeighboursStoppably(const NeighbourGrid& grid, const NeighbourShape& shape,
                                     const NeighbourOutput& out, StopHook stop, bool& stopped) {
    stopped = false;
    const uint32_t subCols = shape.subCols;
    // The middle subgrid column holds the most entries: the edges cut its disc least.
    const uint32_t middle = subCols / 2;
    const uint32_t widest =
        subCols == 0 ? 0 : neighbourEntriesBefore(shape, middle + 1) - neighbourEntriesBefore(shape, middle);
    const uint32_t group = widest == 0 || widest >= stoppableBlockEntries ? 1 : stoppableBlockEntries / widest;
    uint32_t position = 0;
    for (uint32_t first = 0; first < subCols;) {
        if (stop.asked()) {
            stopped = true;
            return false;
        }
        const uint32_t end = subCols - first < group ? subCols : first + group;
        const uint64_t firstList = uint64_t{first} * shape.subRows;
        // The run's own arrays from its first list and its first entry on.
        const NeighbourOutput own{out.subgrid + firstList, out.nbrIndex + position, out.nbrStart + firstList,
                                  out.nbrRow + position};
        if (!buildNeighbourColumns(grid, shape, own, first, end, position, shape.entries)) return false;
        first = end;
    }
    out.nbrStart[shape.subCount] = position;
    return position == shape.entries;
}

}  // namespace tolvanik
