// Checks of the caller's neighbour structure against the arrays that hold it, on plain arrays.
#include "checks.h"

#include "messages.h"

namespace tolvanik {

const char* checkNeighbourLists(const uint32_t* nbrStart, int32_t subCount, uint32_t nbrIndexCount,
                                const int32_t* nbrRow, uint32_t nbrRowCount) {
    const uint32_t readable = nbrIndexCount < nbrRowCount ? nbrIndexCount : nbrRowCount;
    const uint32_t capacity = nbrStart[subCount];
    if (capacity > readable) return message::listLength;

    uint64_t entries = 0;
    for (int32_t j = 0; j < subCount; ++j) {
        const uint32_t first = nbrStart[j], end = nbrStart[j + 1];
        if (first >= end) continue;
        if (end > readable) return message::listLength;
        entries += end - first;
    }
    if (entries > capacity) return message::listCapacity;

    // No early exit inside a column, so the compiler can vectorise the scan.
    const uint32_t order = static_cast<uint32_t>(subCount);
    for (int32_t j = 0; j < subCount; ++j) {
        bool outside = false;
        for (uint32_t k = nbrStart[j]; k < nbrStart[j + 1]; ++k) {
            outside |= static_cast<uint32_t>(nbrRow[k]) >= order;
        }
        if (outside) return message::rowRange;
    }
    return nullptr;
}

}  // namespace tolvanik
