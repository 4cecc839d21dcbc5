// Runs of groups of subgrid columns, one a thread, each group's lists made in the thread's own buffer and its weights filled from it straight away; a thread done with its run helps the others.
#include "fused_affinity.h"

#include <atomic>
#include <cstdlib>

#include "colour_weights.h"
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
    std::atomic<bool> stopped{false};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> written{0};
    GroupRun run[maxWorkerThreads];
    Buffer buffer[maxWorkerThreads];
};

void ignoreWarning(void*, const char*) {}

// Fills groups for the thread of run r, in its buffer, until none is left or
// the call is stopped, adding their entries to written; false where one
// group's lists came out other than counted.
template <typename Index>
bool fillGroups(GridRuns<Index>& runs, uint32_t r, uint64_t& written) {
    const Buffer& buffer = runs.buffer[r];
    const GridWeightInputs& in = *runs.in;
    const WeightOutput<Index>& out = *runs.out;
    const uint32_t subRows = in.shape.subRows, subCols = in.shape.subCols, subCount = in.shape.subCount;
    const uint32_t pixels = in.grid.imageRows * in.grid.imageCols;
    const NeighbourOutput lists{buffer.subgrid, buffer.nbrIndex, buffer.nbrStart, buffer.nbrRow};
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
        uint32_t count = 0;
        if (!buildNeighbourColumns(in.grid, in.shape, lists, sj, end, count, runs.bufferRoom)) return false;
        const uint32_t listed = (end - sj) * subRows;
        const uint32_t firstList = sj * subRows;
        if (count != counted || position > out.capacity || count > out.capacity - position) return false;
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
            if (buildWeightColumns(w, o, WarningHook{ignoreWarning, nullptr}, 0, static_cast<int32_t>(listed),
                                   position) != position + count) {
                return false;
            }
        } else {
            const ColourInputs c{in.image,      in.grid.imageRows, pixels,          in.channels,
                                 buffer.subgrid, listed,            buffer.nbrStart, buffer.nbrIndex,
                                 buffer.nbrRow,  in.unitDist2,      in.sigmaDist,    in.sigmaInt};
            const WeightOutput<Index> o{out.colStart + firstList, out.rowIndex + position, out.value + position, count};
            buildColourWeightColumns(c, o, 0, listed);
            for (uint32_t k = 0; k < listed; ++k) {
                out.colStart[firstList + k] = static_cast<Index>(static_cast<uint32_t>(out.colStart[firstList + k]) +
                                                                 position);
            }
        }
        // Each column's pixel as its row and column in the image.
        for (uint32_t q = sj; q < end; ++q) {
            for (uint32_t i = 0; i < subRows; ++i) {
                runs.subgridOut[q * subRows + i] = static_cast<double>(i * in.grid.step + 1);
                runs.subgridOut[subCount + q * subRows + i] = static_cast<double>(q * in.grid.step + 1);
            }
        }
        written += count;
    }
}

template <typename Index>
void gridRun(void* context, uint32_t r) {
    GridRuns<Index>& runs = *static_cast<GridRuns<Index>*>(context);
    uint64_t written = 0;
    if (!fillGroups(runs, r, written)) runs.failed.store(true, std::memory_order_relaxed);
    runs.written.fetch_add(written, std::memory_order_relaxed);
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
    bool made = true;
    for (uint32_t r = 0; r < count; ++r) {
        Buffer& buffer = runs.buffer[r];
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
    if (runs.failed.load(std::memory_order_relaxed) || runs.written.load(std::memory_order_relaxed) != shape.entries) {
        return GridWeightResult::miscounted;
    }
    out.colStart[shape.subCount] = static_cast<Index>(shape.entries);
    return GridWeightResult::done;
}

#define TOLVANIK_DEFINE(T)                                                                                         \
    template GridWeightResult buildGridWeights<T>(const GridWeightInputs&, const WeightOutput<T>&, double*, uint32_t, \
                                                  uint32_t);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
