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

}  // namespace tolvanik
