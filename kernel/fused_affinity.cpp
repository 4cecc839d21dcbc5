// Runs of groups of subgrid columns, one a thread, each group's lists made in the thread's own buffer and its weights filled from it straight away (a short disc's straight from the grid); a thread done with its run helps the others.
#include "no_contraction.h"

#include "fused_affinity.h"

#include <atomic>
#include <cstdlib>

#include "chunk_way.h"
#include "colour_weights.h"
#include "exp_four_lane.h"
#include "group_runs.h"
#include "neighbour_columns.h"
#include "weight_columns.h"
#include "worker_threads.h"

namespace tolvanik {

namespace {

// About this many entries a buffer: a few hundred kilobytes, in a core's own cache.
constexpr uint32_t bufferEntries = 1u << 15;
// Beyond this many entries in one subgrid column's lists, the whole lists are made instead.
constexpr uint32_t longestColumn = 1u << 21;

struct Buffer {
    double* subgrid;
    uint32_t* nbrIndex;
    uint32_t* nbrStart;
    int32_t* nbrRow;
};

// A short disc's weights straight from the grid, without lists: every
// entry of an offset has the same squared distance, so its unit test and
// its distance term are worked out once a call, and a pixel whose disc lies
// inside the subgrid takes the whole disc, several such pixels one below
// another in one loop. Only with the four-lane way, whose exponentials
// (std::exp's bits) these share; the arithmetic of each weight is the
// kernel's own, so the bits are those of the lists.
struct ShortDiscWeights {
    // Lists of pixels one below another in one loop, at most this many entries.
    static constexpr uint32_t blockEntries = 64;
    // Exponentials taken this many entries at a time, while they are in the first-level cache.
    static constexpr uint32_t expEntries = 256;

    uint32_t size, rowExtent, colExtent;
    bool anyGaussian;  // otherwise every weight is 1
    double recipInt;
    // Per offset: its row and column offset, its row and pixel from the
    // centre's (32-bit patterns that wrap to the neighbour's), its distance
    // term (-d2) / sigmaDist^2, and whether its weight is Gaussian.
    int32_t rowOffset[shortDiscEntries], colOffset[shortDiscEntries];
    uint32_t rowStep[shortDiscEntries], pixelStep[shortDiscEntries];
    double distTerm[shortDiscEntries];
    bool gaussian[shortDiscEntries];
    // The same for blockLists pixels one below another, their entries one
    // after another, with each entry's centre from the first centre.
    uint32_t blockLists;
    uint32_t blockRow[blockEntries], blockPixel[blockEntries], blockCentre[blockEntries];
    double blockDistTerm[blockEntries];
    uint64_t blockGaussian[blockEntries];  // all bits set or none

    DiscBlock block() const { return DiscBlock{blockPixel, blockCentre, blockRow, blockDistTerm, blockGaussian}; }

    // False where the disc is not short.
    bool make(const GridWeightInputs& in) {
        ShortDisc disc;
        if (!shortDiscOf(in.shape, disc)) return false;
        size = disc.size;
        rowExtent = disc.rowExtent;
        colExtent = disc.colExtent;
        // As the kernel has them: the two reciprocals, the limit as an integer.
        const double recipDist = 1.0 / (in.sigmaDist * in.sigmaDist);
        recipInt = 1.0 / (in.sigmaInt * in.sigmaInt);
        const UnitLimit unit(in.unitDist2);
        const uint32_t step = in.grid.step, colStride = step * in.grid.imageRows, subRows = in.shape.subRows;
        anyGaussian = false;
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t di = static_cast<uint32_t>(disc.rowOffset[k]), dj = static_cast<uint32_t>(disc.colOffset[k]);
            rowOffset[k] = disc.rowOffset[k];
            colOffset[k] = disc.colOffset[k];
            rowStep[k] = dj * subRows + di;
            pixelStep[k] = dj * colStride + di * step;
            // The neighbour's column and row in the image less the centre's,
            // as the kernel finds them from the pixels, and its d2 as the
            // kernel's 32-bit sum of squares.
            const uint32_t dq = dj * step, dr = di * step;
            const uint32_t d2 = dq * dq + dr * dr;
            distTerm[k] = static_cast<double>(toSigned(0u - d2)) * recipDist;
            gaussian[k] = unit.never || toSigned(d2) > unit.limit;
            anyGaussian = anyGaussian || gaussian[k];
        }
        blockLists = blockEntries / size;
        for (uint32_t t = 0; t < blockLists; ++t) {
            for (uint32_t k = 0; k < size; ++k) {
                const uint32_t e = t * size + k;
                blockRow[e] = rowStep[k] + t;
                blockPixel[e] = pixelStep[k] + t * step;
                blockCentre[e] = t * step;
                blockDistTerm[e] = distTerm[k];
                blockGaussian[e] = gaussian[k] ? ~uint64_t{0} : 0;
            }
        }
        return true;
    }
};

// The subgrid columns in groups of a buffer's columns, the groups in runs,
// one a thread; a thread done with its own run helps the others with theirs.
template <typename Index>
struct GridRuns {
    const GridWeightInputs* in;
    const WeightOutput<Index>* out;
    double* subgridOut;
    uint32_t group;          // subgrid columns a buffer holds
    uint32_t bufferRoom;     // entries a buffer holds
    uint32_t count;          // runs
    const ShortDiscWeights* shortDisc;  // null where the disc is not short or the way has no four-lane exponentials
    DiscBlockWay<Index> blockWay;
    std::atomic<bool> stopped{false};
    std::atomic<bool> failed{false};
    GroupRun run[maxWorkerThreads];
    Buffer buffer[maxWorkerThreads];
};

void ignoreWarning(void*, const char*) {}

// Each subgrid pixel as its row and column in the image.
template <typename Index>
void writeSubgrid(const GridRuns<Index>& runs, uint32_t firstCol, uint32_t endCol) {
    const GridWeightInputs& in = *runs.in;
    const uint32_t subRows = in.shape.subRows, subCount = in.shape.subCount;
    for (uint32_t q = firstCol; q < endCol; ++q) {
        for (uint32_t i = 0; i < subRows; ++i) {
            runs.subgridOut[q * subRows + i] = static_cast<double>(i * in.grid.step + 1);
            runs.subgridOut[subCount + q * subRows + i] = static_cast<double>(q * in.grid.step + 1);
        }
    }
}

inline void takeExponentials(const ShortDiscWeights& d, double* value, uint32_t count) {
    if (d.anyGaussian) {
        vectorExp(value, count);
    } else {
        for (uint32_t k = 0; k < count; ++k) value[k] = 1.0;
    }
}

// A group's columns [sj, end) through ShortDiscWeights, each list where the
// lists would put it: from position on, held to the group's own counted
// part of the result, which lies within it. False where the lists would
// come out other than counted.
template <typename Index>
bool shortDiscGroup(const GridRuns<Index>& runs, uint32_t sj, uint32_t end, uint32_t position, uint32_t counted) {
    const GridWeightInputs& in = *runs.in;
    const WeightOutput<Index>& out = *runs.out;
    const ShortDiscWeights& d = *runs.shortDisc;
    const uint32_t subRows = in.shape.subRows, subCols = in.shape.subCols, step = in.grid.step;
    const uint32_t colStride = step * in.grid.imageRows, limit = position + counted, size = d.size;
    const double* const image = in.image;
    const double recipInt = d.recipInt;
    Index* const colStart = out.colStart;
    Index* const rowIndex = out.rowIndex;
    double* const value = out.value;
    const DiscBlock block = d.block();
    const DiscBlockWay<Index> blockWay = runs.blockWay;
    for (; sj < end; ++sj) {
        const bool innerColumn = sj >= d.colExtent && subCols - sj > d.colExtent;
        uint32_t taken = position;  // entries before this have their exponentials
        for (uint32_t si = 0; si < subRows;) {
            const uint32_t list = sj * subRows + si;
            const uint32_t centre = si * step + sj * colStride;  // zero-based
            if (innerColumn && si >= d.rowExtent && subRows - si > d.rowExtent) {
                // Pixels one below another whose discs lie inside the subgrid: whole discs.
                const uint32_t left = subRows - d.rowExtent - si;
                const uint32_t lists = left < d.blockLists ? left : d.blockLists;
                const uint32_t count = lists * size;
                if (count > limit - position) return false;
                for (uint32_t t = 0; t < lists; ++t) colStart[list + t] = static_cast<Index>(position + t * size);
                blockWay(image, centre, list, block, count, recipInt, rowIndex + position, value + position);
                position += count;
                si += lists;
            } else {
                // A pixel near an edge: the offsets that stay inside the subgrid.
                colStart[list] = static_cast<Index>(position);
                const double centreValue = image[centre];
                for (uint32_t k = 0; k < size; ++k) {
                    const uint32_t row = si + static_cast<uint32_t>(d.rowOffset[k]);
                    const uint32_t col = sj + static_cast<uint32_t>(d.colOffset[k]);
                    if (row >= subRows || col >= subCols) continue;
                    if (position == limit) return false;
                    rowIndex[position] = static_cast<Index>(list + d.rowStep[k]);
                    const double delta = image[centre + d.pixelStep[k]] - centreValue;
                    const double x = d.distTerm[k] - (delta * delta) * recipInt;
                    value[position] = d.gaussian[k] ? x : 0.0;
                    ++position;
                }
                ++si;
            }
            if (position - taken >= ShortDiscWeights::expEntries) {
                takeExponentials(d, value + taken, position - taken);
                taken = position;
            }
        }
        takeExponentials(d, value + taken, position - taken);
    }
    return position == limit;
}

// A group's columns [sj, end) through their lists, made in buffer: from
// position on, as the whole call's lists would put them. False where the
// lists come out other than counted.
template <typename Index>
bool listGroup(const GridRuns<Index>& runs, const Buffer& buffer, uint32_t sj, uint32_t end, uint32_t position,
               uint32_t counted) {
    const GridWeightInputs& in = *runs.in;
    const WeightOutput<Index>& out = *runs.out;
    const uint32_t subRows = in.shape.subRows;
    const uint32_t pixels = in.grid.imageRows * in.grid.imageCols;
    const NeighbourOutput lists{buffer.subgrid, buffer.nbrIndex, buffer.nbrStart, buffer.nbrRow};
    uint32_t count = 0;
    if (!buildNeighbourColumns(in.grid, in.shape, lists, sj, end, count, runs.bufferRoom)) return false;
    if (count != counted) return false;
    const uint32_t listed = (end - sj) * subRows;
    const uint32_t firstList = sj * subRows;
    buffer.nbrStart[listed] = count;
    if (in.channels == 1) {
        WeightInputs w{};
        w.image = in.image;
        w.imageRows = static_cast<int32_t>(in.grid.imageRows);
        w.pixelCount = static_cast<int32_t>(pixels);
        w.subgrid = buffer.subgrid;
        w.subCount = static_cast<int32_t>(listed);
        w.nbrStart = buffer.nbrStart;
        w.nbrIndex = buffer.nbrIndex;
        w.nbrIndexCount = count;
        w.nbrRow = buffer.nbrRow;
        w.nbrRowCount = count;
        w.unitDist2 = in.unitDist2;
        w.sigmaDist = in.sigmaDist;
        w.sigmaInt = in.sigmaInt;
        // The output's own arrays at their own positions: the columns'
        // starts counted from position on, as the whole call's are.
        const WeightOutput<Index> o{out.colStart + firstList, out.rowIndex, out.value, out.capacity};
        // Every centre of these lists lies in the image: the hook is never called.
        return buildWeightColumns(w, o, WarningHook{ignoreWarning, nullptr}, 0, static_cast<int32_t>(listed),
                                  position) == position + count;
    }
    const ColourInputs c{in.image,      in.grid.imageRows, pixels,          in.channels,
                         buffer.subgrid, listed,            buffer.nbrStart, buffer.nbrIndex,
                         buffer.nbrRow,  in.unitDist2,      in.sigmaDist,    in.sigmaInt};
    const WeightOutput<Index> o{out.colStart + firstList, out.rowIndex + position, out.value + position, count};
    buildColourWeightColumns(c, o, 0, listed);
    for (uint32_t k = 0; k < listed; ++k) {
        out.colStart[firstList + k] = static_cast<Index>(static_cast<uint32_t>(out.colStart[firstList + k]) + position);
    }
    return true;
}

// Fills groups for the thread of run r until none is left or the call is
// stopped; false where one group's lists came out other than counted. Each
// group is held to its counted part, and the parts together are the
// counted entries, so a call whose every group is filled is whole.
template <typename Index>
bool fillGroups(GridRuns<Index>& runs, uint32_t r) {
    const GridWeightInputs& in = *runs.in;
    const uint32_t subCols = in.shape.subCols, capacity = runs.out->capacity;
    for (uint32_t g;;) {
        // Run 0 is the caller's thread's: only it asks the host.
        if (r == 0 && in.stop.asked()) runs.stopped.store(true, std::memory_order_relaxed);
        if (runs.stopped.load(std::memory_order_relaxed) || runs.failed.load(std::memory_order_relaxed)) return true;
        if (!takeGroup(runs.run, runs.count, r, g)) return true;
        const uint32_t sj = g * runs.group;
        const uint32_t end = subCols - sj < runs.group ? subCols : sj + runs.group;
        // Where the group's entries go, and how many it has, as counted.
        const uint32_t position = neighbourEntriesBefore(in.shape, sj);
        const uint32_t counted = (end == subCols ? in.shape.entries : neighbourEntriesBefore(in.shape, end)) - position;
        if (position > capacity || counted > capacity - position) return false;
        const bool filled = runs.shortDisc != nullptr ? shortDiscGroup(runs, sj, end, position, counted)
                                                      : listGroup(runs, runs.buffer[r], sj, end, position, counted);
        if (!filled) return false;
        writeSubgrid(runs, sj, end);
    }
}

template <typename Index>
void gridRun(void* context, uint32_t r) {
    GridRuns<Index>& runs = *static_cast<GridRuns<Index>*>(context);
    if (!fillGroups(runs, r)) runs.failed.store(true, std::memory_order_relaxed);
}

void dropBuffers(Buffer* buffer, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r) {
        std::free(buffer[r].subgrid);
        std::free(buffer[r].nbrIndex);
        std::free(buffer[r].nbrStart);
        std::free(buffer[r].nbrRow);
    }
}

}  // namespace

template <typename Index>
GridWeightResult buildGridWeights(const GridWeightInputs& in, const WeightOutput<Index>& out, double* subgridOut,
                                  uint32_t threads, uint32_t minBlockEntries) {
    const NeighbourShape& shape = in.shape;
    const uint32_t subCols = shape.subCols, subRows = shape.subRows;
    // The most entries of one subgrid column: the middle one's, whose disc the
    // edges cut least.
    const uint32_t middle = subCols / 2;
    const uint32_t widest = neighbourEntriesBefore(shape, middle + 1) - neighbourEntriesBefore(shape, middle);
    if (widest > longestColumn) return GridWeightResult::tooLong;
    const uint32_t group = widest == 0 || widest >= bufferEntries ? 1 : bufferEntries / widest;
    const uint64_t room = uint64_t{group} * widest;
    const uint64_t lists = uint64_t{group} * subRows;

    const uint32_t groups = subCols == 0 ? 0 : (subCols - 1) / group + 1;

    uint64_t count = threads == 0 ? 1 : threads;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    if (count > groups) count = groups;
    const uint64_t byEntries = shape.entries / (minBlockEntries == 0 ? 1 : minBlockEntries);
    if (count > byEntries) count = byEntries > 0 ? byEntries : 1;

    GridRuns<Index> runs;
    runs.in = &in;
    runs.out = &out;
    runs.subgridOut = subgridOut;
    runs.group = group;
    runs.bufferRoom = static_cast<uint32_t>(room);
    runs.count = static_cast<uint32_t>(count);
    splitGroups(runs.run, runs.count, groups);
    // A short disc of one channel needs no lists, where the way is the four-lane one.
    ShortDiscWeights shortDisc;
    runs.shortDisc = nullptr;
    runs.blockWay = in.channels == 1 ? discBlockWayFor(chooseChunkWay<Index>()) : nullptr;
    if (runs.blockWay != nullptr && shortDisc.make(in)) runs.shortDisc = &shortDisc;
    bool made = true;
    for (uint32_t r = 0; r < count; ++r) {
        Buffer& buffer = runs.buffer[r];
        buffer = Buffer{nullptr, nullptr, nullptr, nullptr};
        if (runs.shortDisc != nullptr) continue;
        buffer.subgrid = static_cast<double*>(std::malloc(lists * sizeof(double)));
        buffer.nbrIndex = static_cast<uint32_t*>(std::malloc((room > 0 ? room : 1) * sizeof(uint32_t)));
        buffer.nbrStart = static_cast<uint32_t*>(std::malloc((lists + 1) * sizeof(uint32_t)));
        buffer.nbrRow = static_cast<int32_t*>(std::malloc((room > 0 ? room : 1) * sizeof(int32_t)));
        made = made && buffer.subgrid && buffer.nbrIndex && buffer.nbrStart && buffer.nbrRow;
    }
    if (!made) {
        dropBuffers(runs.buffer, runs.count);
        return GridWeightResult::outOfMemory;
    }
    runBlocks(runs.count, gridRun<Index>, &runs);
    dropBuffers(runs.buffer, runs.count);
    if (runs.stopped.load(std::memory_order_relaxed)) return GridWeightResult::stopped;
    if (runs.failed.load(std::memory_order_relaxed)) return GridWeightResult::miscounted;
    out.colStart[shape.subCount] = static_cast<Index>(shape.entries);
    return GridWeightResult::done;
}

#define TOLVANIK_DEFINE(T)                                                                                         \
    template GridWeightResult buildGridWeights<T>(const GridWeightInputs&, const WeightOutput<T>&, double*, uint32_t, \
                                                  uint32_t);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
