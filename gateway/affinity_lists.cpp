// The neighbour lists of a tolvanik_affinity call: made whole, as counted, and given back.
#include "affinity_lists.h"

#include <cstdlib>

#include "messages.h"

namespace tolvanik {

const char* AffinityLists::make(const AffinityCall& call) {
    const uint32_t subCount = call.shape.subCount, entries = call.shape.entries;
    subgrid = allocateArray<double>(subCount);
    nbrIndex = allocateArray<uint32_t>(entries);
    // Widened before the 1 is added, so that the sum cannot wrap to 0 in 32 bits.
    nbrStart = allocateArray<uint32_t>(uint64_t{subCount} + 1);
    nbrRow = allocateArray<int32_t>(entries);
    // Arrays that were obtained stay in their fields for drop() to free.
    if (!subgrid || !nbrIndex || !nbrStart || !nbrRow) return affinityMessage::outOfMemory;
    const NeighbourOutput out{subgrid, nbrIndex, nbrStart, nbrRow};
    return buildNeighbours(call.grid, call.shape, out) ? nullptr : neighbourMessage::miscounted;
}

// Also works after a make() that failed partway, since free ignores null; resetting the fields
// makes a second drop() harmless.
void AffinityLists::drop() {
    std::free(subgrid);
    std::free(nbrIndex);
    std::free(nbrStart);
    std::free(nbrRow);
    *this = AffinityLists();
}

}  // namespace tolvanik
