// Checks of the caller's neighbour structure against the arrays that hold it, on plain arrays.
#pragma once

#include <cstdint>

namespace tolvanik {

// Returns the message for the first fault found, or nullptr when every
// position that a non-empty column reads exists in both lists, all entries fit
// the capacity nbrStart[subCount], that capacity lies within the lists, and
// every row read lies in 0 to subCount - 1. nbrStart holds subCount + 1 values.
const char* checkNeighbourLists(const uint32_t* nbrStart, int32_t subCount, uint32_t nbrIndexCount,
                                const int32_t* nbrRow, uint32_t nbrRowCount);

}  // namespace tolvanik
