// Puts one column of the result in row order, with repeated rows merged into one entry in the order they were listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "int32_arithmetic.h"

namespace tolvanik {

// The order of two rows as the host's index type has them: a negative row read
// into an unsigned index lies above every non-negative one.
template <typename Index, bool = std::is_signed<Index>::value>
struct RowOrder {
    static bool before(int32_t a, int32_t b) { return a < b; }
};

template <typename Index>
struct RowOrder<Index, false> {
    static bool before(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }
};

namespace columnMerge {

// A position within the column, kept in an index slot until the rows go back.
template <typename Index>
Index slotOf(uint32_t position) {
    return std::is_signed<Index>::value && sizeof(Index) == 4 ? static_cast<Index>(toSigned(position))
                                                              : static_cast<Index>(position);
}

template <typename Index>
uint32_t positionOf(Index slot) {
    return static_cast<uint32_t>(slot);
}

// Entry a comes before entry b: by row, and by listed position among equal
// rows. No two entries are equal in this order, so an unstable sort on it
// still keeps repeats in the order listed.
template <typename Index>
bool before(const int32_t* listedRow, Index a, Index b) {
    const uint32_t pa = positionOf(a), pb = positionOf(b);
    const int32_t ra = listedRow[pa], rb = listedRow[pb];
    return RowOrder<Index>::before(ra, rb) || (ra == rb && pa < pb);
}

template <typename Index>
void siftDown(const int32_t* listedRow, Index* slot, double* value, size_t root, size_t count) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && before(listedRow, slot[child], slot[child + 1])) ++child;
        if (!before(listedRow, slot[root], slot[child])) return;
        std::swap(slot[root], slot[child]);
        std::swap(value[root], value[child]);
        root = child;
    }
}

}  // namespace columnMerge

// Sorts the count entries of one column by row and merges each run of a
// repeated row into one entry holding the sum of its weights, added in the
// order the entries were listed, as the host's own sparse constructor adds
// them. On entry value[i] is the weight of the i-th listed entry and
// listedRow[i] its row; rowOut's count slots are overwritten. On return the
// first kept entries of rowOut and value are the column; kept is returned.
// Heapsort of the listed positions keeps it in place and O(k log k) with no
// allocation; the rows themselves are read back from listedRow.
template <typename Index>
size_t sortAndMerge(const int32_t* listedRow, Index* rowOut, double* value, size_t count) {
    using namespace columnMerge;
    for (size_t i = 0; i < count; ++i) rowOut[i] = slotOf<Index>(static_cast<uint32_t>(i));
    for (size_t i = count / 2; i-- > 0;) siftDown(listedRow, rowOut, value, i, count);
    for (size_t end = count; end-- > 1;) {
        std::swap(rowOut[0], rowOut[end]);
        std::swap(value[0], value[end]);
        siftDown(listedRow, rowOut, value, 0, end);
    }
    // kept never passes i, so each position is read before its slot is reused.
    size_t kept = 0;
    int32_t lastRow = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t row = listedRow[positionOf(rowOut[i])];
        if (kept > 0 && row == lastRow) {
            value[kept - 1] += value[i];
        } else {
            rowOut[kept] = static_cast<Index>(row);
            value[kept] = value[i];
            lastRow = row;
            ++kept;
        }
    }
    return kept;
}

}  // namespace tolvanik
