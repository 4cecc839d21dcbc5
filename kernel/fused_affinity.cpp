// Runs of subgrid columns, each making the lists of a few columns in its own buffer and filling their weights from it straight away.
#include "fused_affinity.h"

#include <atomic>
#include <cstdlib>

#include "colour_weights.h"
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

struct GridRun {
    uint32_t firstCol, endCol;
    uint32_t at, end;
    bool filled;
    Buffer buffer;
};

template <typename Index>
struct GridRuns {
    const GridWeightInputs* in;
    const WeightOutput<Index>* out;
    double* subgridOut;
    uint32_t group;          // subgrid columns a buffer holds
    uint32_t bufferRoom;     // entries a buffer holds
    std::atomic<bool> stopped{false};
    GridRun run[maxWorkerThreads];
};

void ignoreWarning(void*, const char*) {}

template <typename Index>
void gridRun(void* context, uint32_t r) {
    GridRuns<Index>& runs = *static_cast<GridRuns<Index>*>(context);
    GridRun& run = runs.run[r];
    const GridWeightInputs& in = *runs.in;
    const WeightOutput<Index>& out = *runs.out;
    const uint32_t subRows = in.shape.subRows, subCount = in.shape.subCount;
    const uint32_t pixels = in.grid.imageRows * in.grid.imageCols;
    const NeighbourOutput lists{run.buffer.subgrid, run.buffer.nbrIndex, run.buffer.nbrStart, run.buffer.nbrRow};
    uint32_t position = run.at;
    run.filled = false;
    for (uint32_t sj = run.firstCol; sj < run.endCol;) {
        // Run 0 is the caller's thread's: only it asks the host.
        if (r == 0 && in.stop.asked()) runs.stopped.store(true, std::memory_order_relaxed);
        if (runs.stopped.load(std::memory_order_relaxed)) return;
        const uint32_t end = run.endCol - sj < runs.group ? run.endCol : sj + runs.group;
        uint32_t count = 0;
        if (!buildNeighbourColumns(in.grid, in.shape, lists, sj, end, count, runs.bufferRoom)) return;
        const uint32_t listed = (end - sj) * subRows;
        const uint32_t firstList = sj * subRows;
        if (count > out.capacity - position) return;
        run.buffer.nbrStart[listed] = count;
        if (in.channels == 1) {
            WeightInputs w{};
            w.image = in.image;
            w.imageRows = static_cast<int32_t>(in.grid.imageRows);
            w.pixelCount = static_cast<int32_t>(pixels);
            w.subgrid = run.buffer.subgrid;
            w.subCount = static_cast<int32_t>(listed);
            w.nbrStart = run.buffer.nbrStart;
            w.nbrIndex = run.buffer.nbrIndex;
            w.nbrIndexCount = count;
            w.nbrRow = run.buffer.nbrRow;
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
                return;
            }
        } else {
            const ColourInputs c{in.image,      in.grid.imageRows,     pixels,         in.channels,
                                 run.buffer.subgrid, listed,           run.buffer.nbrStart, run.buffer.nbrIndex,
                                 run.buffer.nbrRow,  in.unitDist2,     in.sigmaDist,   in.sigmaInt};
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
        position += count;
        sj = end;
    }
    run.filled = position == run.end;
}

void dropBuffers(GridRun* run, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r) {
        std::free(run[r].buffer.subgrid);
        std::free(run[r].buffer.nbrIndex);
        std::free(run[r].buffer.nbrStart);
        std::free(run[r].buffer.nbrRow);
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

    uint64_t count = threads == 0 ? 1 : threads;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    if (count > subCols) count = subCols;
    const uint64_t byEntries = shape.entries / (minBlockEntries == 0 ? 1 : minBlockEntries);
    if (count > byEntries) count = byEntries > 0 ? byEntries : 1;

    GridRuns<Index> runs;
    runs.in = &in;
    runs.out = &out;
    runs.subgridOut = subgridOut;
    runs.group = group;
    runs.bufferRoom = static_cast<uint32_t>(room);
    bool made = true;
    for (uint32_t r = 0; r < count; ++r) {
        GridRun& run = runs.run[r];
        run.firstCol = static_cast<uint32_t>(uint64_t{subCols} * r / count);
        run.endCol = static_cast<uint32_t>(uint64_t{subCols} * (r + 1) / count);
        run.at = r == 0 ? 0 : runs.run[r - 1].end;
        run.end = run.endCol == subCols ? shape.entries : neighbourEntriesBefore(shape, run.endCol);
        run.filled = false;
        run.buffer.subgrid = static_cast<double*>(std::malloc(lists * sizeof(double)));
        run.buffer.nbrIndex = static_cast<uint32_t*>(std::malloc((room > 0 ? room : 1) * sizeof(uint32_t)));
        run.buffer.nbrStart = static_cast<uint32_t*>(std::malloc((lists + 1) * sizeof(uint32_t)));
        run.buffer.nbrRow = static_cast<int32_t*>(std::malloc((room > 0 ? room : 1) * sizeof(int32_t)));
        made = made && run.buffer.subgrid && run.buffer.nbrIndex && run.buffer.nbrStart && run.buffer.nbrRow;
    }
    if (!made) {
        dropBuffers(runs.run, static_cast<uint32_t>(count));
        return GridWeightResult::outOfMemory;
    }
    runBlocks(static_cast<uint32_t>(count), gridRun<Index>, &runs);
    bool filled = true;
    for (uint32_t r = 0; r < count; ++r) filled = filled && runs.run[r].filled;
    dropBuffers(runs.run, static_cast<uint32_t>(count));
    if (runs.stopped.load(std::memory_order_relaxed)) return GridWeightResult::stopped;
    if (!filled) return GridWeightResult::miscounted;
    out.colStart[shape.subCount] = static_cast<Index>(shape.entries);
    return GridWeightResult::done;
}

#define TOLVANIK_DEFINE(T)                                                                                         \
    template GridWeightResult buildGridWeights<T>(const GridWeightInputs&, const WeightOutput<T>&, double*, uint32_t, \
                                                  uint32_t);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
