// The Python module's kernels run a block of columns at a time: between blocks the host may stop the call, and each block's rows are checked as written. Host-free.
#pragma once

#include <cstdint>

#include "neighbours.h"
#include "weights.h"

namespace tolvanik {

// About this many entries per block: a few hundred microseconds of the
// kernel, so that a host that answers between blocks answers quickly, and a
// block's rows are still in the cache when they are checked.
constexpr uint32_t blockEntries = 1u << 16;
// Columns without entries cost little, but still something.
constexpr uint32_t blockColumns = 1u << 14;
// On several threads a block is this many times larger for each of them: each
// thread's share then outweighs the cost of starting it many times over, and
// a block still takes about a millisecond.
constexpr uint32_t threadBlockScale = 4;

// Asked between blocks whether the call goes on; a host takes its own time
// over it (Python's lock is taken only now and then).
struct BlockStop {
    bool (*goOn)(void* context);
    void* context;
};

enum class BlockEnd { done, stopped, malformed };

// Whether the entries of columns [first, end) of a result of 32-bit indices
// rise strictly within each column and lie in [0, order): what a host's
// sparse matrix needs to be indexed.
bool rowsWellFormed(const int32_t* colStart, const int32_t* rowIndex, uint32_t first, uint32_t end, uint32_t order);

// Runs fill (first, count, blockOut) over the subCount columns, a block of
// about blockEntries entries (times threadBlockScale * threads where a block
// is filled on threads threads) and
// count columns from column first at a time, each into out past the entries
// of the blocks before it, with blockOut's column starts counted from the
// block's first entry and its capacity what is left; makes out's column
// starts whole. nbrStart serves only to size the blocks. Where checked, each
// block's rows are checked against order (the result's) as they come out: lists that
// the caller can change while the kernel reads them (another thread of the
// caller's) cannot then make a matrix that the host cannot index.
template <typename Index, typename Fill>
BlockEnd fillInBlocks(uint32_t subCount, const uint32_t* nbrStart, const WeightOutput<Index>& out, bool checked,
                      uint32_t order, uint32_t threads, BlockStop stop, Fill fill) {
    const uint64_t scale = threads > 1 ? uint64_t{threadBlockScale} * (threads < 256 ? threads : 256) : 1;
    const uint64_t mostEntries = blockEntries * scale, mostColumns = blockColumns * scale;
    uint32_t written = 0;
    out.colStart[0] = 0;
    for (uint32_t first = 0; first < subCount;) {
        if (!stop.goOn(stop.context)) return BlockEnd::stopped;
        uint32_t end = first;
        uint64_t listed = 0;
        while (end < subCount && end - first < mostColumns && listed < mostEntries) {
            const uint32_t a = nbrStart[end], b = nbrStart[end + 1];
            listed += a < b && b - a < mostEntries ? b - a : mostEntries;
            ++end;
        }
        Index* const starts = out.colStart + first;
        const WeightOutput<Index> block{starts, out.rowIndex + written, out.value + written, out.capacity - written};
        fill(first, end - first, block);
        // The kernel counted from 0 and never beyond the block's capacity.
        const uint32_t count = static_cast<uint32_t>(starts[end - first]);
        for (uint32_t j = 0; j <= end - first; ++j) starts[j] = static_cast<Index>(static_cast<uint32_t>(starts[j]) + written);
        if (checked && !rowsWellFormed(out.colStart, out.rowIndex, first, end, order)) return BlockEnd::malformed;
        written += count;
        first = end;
    }
    return BlockEnd::done;
}

// The neighbour lists of grid into out, as buildNeighbours writes them, in
// runs of whole subgrid columns of about blockEntries entries (times
// threadBlockScale * threads, each run on threads threads), asking stop
// between runs. A subgrid column longer than that is one run.
BlockEnd listInRuns(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                    uint32_t threads, BlockStop stop);

}  // namespace tolvanik
