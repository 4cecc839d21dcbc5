// The neighbour lists in runs of subgrid columns, each run written on a thread of its own from where the count puts it.
#include "threaded_neighbours.h"

#include "neighbour_columns.h"
#include "worker_threads.h"

namespace tolvanik {

namespace {

// Splits a range of subgrid columns into runs that can be filled independently, because the
// counted shape fixes each run's first and last entry before anything is written. The runs share
// the grid, the shape and the output arrays read-only as descriptions, and each writes its own
// stretch and its own result flag. The flags are read once the runs are done, and the closing
// start is added last, by the whole-grid call alone.
struct Run {
    uint32_t firstCol, endCol;
    uint32_t at, end;  // its first entry, and where the next run's starts
    bool filled;
};

struct Runs {
    const NeighbourGrid* grid;
    const NeighbourShape* shape;
    const NeighbourOutput* out;
    Run run[maxWorkerThreads];
};

void neighbourRun(void* context, uint32_t r) {
    Runs& runs = *static_cast<Runs*>(context);
    Run& run = runs.run[r];
    const NeighbourOutput& all = *runs.out;
    // Two offsets are needed: subgrid and nbrStart hold one element per list, nbrIndex and nbrRow
    // one per entry. With 50 rows, a run from column 3 begins at list 150.
    const uint64_t firstList = uint64_t{run.firstCol} * runs.shape->subRows;
    const NeighbourOutput own{all.subgrid + firstList, all.nbrIndex + run.at, all.nbrStart + firstList,
                              all.nbrRow + run.at};
    uint32_t at = run.at;
    // Stopping short fails too, as it would leave a gap before the next run's first entry.
    run.filled = buildNeighbourColumns(*runs.grid, *runs.shape, own, run.firstCol, run.endCol, at, run.end) &&
                 at == run.end;
}

}  // namespace

bool buildNeighbourRunThreaded(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                               uint32_t firstCol, uint32_t endCol, uint32_t threads, uint32_t minBlockEntries) {
    if (firstCol >= endCol) return true;
    const uint32_t columns = endCol - firstCol;
    const uint32_t from = neighbourEntriesBefore(shape, firstCol);
    const uint32_t to = endCol == shape.subCols ? shape.entries : neighbourEntriesBefore(shape, endCol);
    uint64_t count = threads == 0 ? 1 : threads;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    if (count > columns) count = columns;
    // With 100000 entries and a minimum of 32768 this gives 3, so 8 threads become 3.
    const uint64_t byEntries = (to - from) / (minBlockEntries == 0 ? 1 : minBlockEntries);
    if (count > byEntries) count = byEntries > 0 ? byEntries : 1;

    // Runs of about equal columns; every column holds about the same
    // entries, fewer only near the subgrid's edges.
    Runs runs;
    runs.grid = &grid;
    runs.shape = &shape;
    runs.out = &out;
    for (uint32_t r = 0; r < count; ++r) {
        Run& run = runs.run[r];
        // Ten columns in three runs split as 0-3, 3-6 and 6-10, ends excluded; count never exceeds
        // columns, so no run is empty.
        run.firstCol = firstCol + static_cast<uint32_t>(uint64_t{columns} * r / count);
        run.endCol = firstCol + static_cast<uint32_t>(uint64_t{columns} * (r + 1) / count);
        run.at = r == 0 ? from : runs.run[r - 1].end;
        run.end = run.endCol == endCol ? to : neighbourEntriesBefore(shape, run.endCol);
        run.filled = false;
    }
    if (count <= 1) {
        neighbourRun(&runs, 0);
    } else {
        runBlocks(static_cast<uint32_t>(count), neighbourRun, &runs);
    }
    for (uint32_t r = 0; r < count; ++r) {
        if (!runs.run[r].filled) return false;
    }
    return true;
}

bool buildNeighboursThreaded(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                             uint32_t threads, uint32_t minBlockEntries) {
    uint64_t count = threads == 0 ? 1 : threads;
    if (count > shape.subCols) count = shape.subCols;
    if (count <= 1 || shape.entries / (minBlockEntries == 0 ? 1 : minBlockEntries) <= 1) {
        return buildNeighbours(grid, shape, out);
    }
    if (!buildNeighbourRunThreaded(grid, shape, out, 0, shape.subCols, threads, minBlockEntries)) return false;
    // The runs write only their own columns' starts, so the end of the last list is set here.
    out.nbrStart[shape.subCount] = shape.entries;
    return true;
}

}  // namespace tolvanik
