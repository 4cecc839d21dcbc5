// The neighbour lists written by several threads at once, each a run of subgrid columns, with the lists of one thread.
#pragma once

#include <cstdint>

#include "neighbours.h"

namespace tolvanik {

// What buildNeighbours writes, on up to threads threads (the caller's own
// among them), each a run of whole subgrid columns of about equal entries;
// lists too short for that many, at fewer than minBlockEntries entries a
// run, take fewer. False where any run came out other than counted.
bool buildNeighboursThreaded(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                             uint32_t threads, uint32_t minBlockEntries);

// The lists of subgrid columns firstCol up to, not including, endCol alone,
// into the whole lists' arrays where buildNeighbours puts them, on up to
// threads threads as above; writes no closing start. A host that answers
// Ctrl-C between such runs calls this a run at a time. False where the run
// came out other than counted.
bool buildNeighbourRunThreaded(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                               uint32_t firstCol, uint32_t endCol, uint32_t threads, uint32_t minBlockEntries);

}  // namespace tolvanik
