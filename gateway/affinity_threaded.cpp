// The lists and the converted image of a tolvanik_affinity call, each on large pages where the system has them.
#include "affinity_threaded.h"

#include "messages.h"
#include "threaded_neighbours.h"

namespace tolvanik {

namespace {

// Allocates a call's arrays and asks for large pages under each before the neighbour kernel or the
// image conversion first writes to it. A count of 0 is advised as one element, so the length is
// never 0. A failed allocation comes back as null, which both callers test before any fill.
template <typename T>
T* allocateFresh(uint64_t count) {
    T* data = allocateArray<T>(count);
    if (data != nullptr) adviseHugePages(data, static_cast<size_t>(count > 0 ? count : 1) * sizeof(T));
    return data;
}

}  // namespace

const char* makeAffinityLists(AffinityLists& lists, const AffinityCall& call, uint32_t threads) {
    const uint32_t subCount = call.shape.subCount, entries = call.shape.entries;
    lists.subgrid = allocateFresh<double>(subCount);
    lists.nbrIndex = allocateFresh<uint32_t>(entries);
    // Widened before 1 is added, so the sum cannot wrap in 32 bits.
    lists.nbrStart = allocateFresh<uint32_t>(uint64_t{subCount} + 1);
    lists.nbrRow = allocateFresh<int32_t>(entries);
    // Lists already allocated stay in lists on a fault, so the caller drops them either way, as
    // fillAffinity does.
    if (!lists.subgrid || !lists.nbrIndex || !lists.nbrStart || !lists.nbrRow) return affinityMessage::outOfMemory;
    const NeighbourOutput out{lists.subgrid, lists.nbrIndex, lists.nbrStart, lists.nbrRow};
    const bool filled = buildNeighboursThreaded(call.grid, call.shape, out, threads, defaultMinBlockEntries);
    return filled ? nullptr : neighbourMessage::miscounted;
}

double* imageAsFreshDoubles(const void* data, ElementClass elementClass, uint64_t count) {
    double* doubles = allocateFresh<double>(count);
    if (doubles != nullptr) imageAsDoubles(data, elementClass, count, doubles);
    return doubles;
}

}  // namespace tolvanik
