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

// The sort works on keys kept in the index slots, one per entry: a key tells
// the entry's row and its listed position, and keys compare by row and then
// by position. No two keys are equal, so an unstable sort on them still keeps
// repeats in the order listed.

// A 32-bit slot holds only the position; the row is read back from the list.
template <typename Index>
struct PositionKeys {
    const int32_t* listedRow;

    Index key(uint32_t position) const {
        return std::is_signed<Index>::value ? static_cast<Index>(toSigned(position)) : static_cast<Index>(position);
    }
    static uint32_t position(Index key) { return static_cast<uint32_t>(key); }
    int32_t row(Index key) const { return listedRow[position(key)]; }
    bool before(Index a, Index b) const {
        const uint32_t pa = position(a), pb = position(b);
        const int32_t ra = listedRow[pa], rb = listedRow[pb];
        return RowOrder<Index>::before(ra, rb) || (ra == rb && pa < pb);
    }
};

// A 64-bit slot holds the row in its high half, flipped so that the index
// type's order of rows is the order of unsigned numbers, and the position in
// its low half: keys then compare as plain numbers, without a read.
template <typename Index>
struct PackedKeys {
    static constexpr uint32_t flip = std::is_signed<Index>::value ? 0x80000000u : 0u;
    const int32_t* listedRow;

    static uint64_t bits(Index key) { return static_cast<uint64_t>(key); }
    static Index fromBits(uint64_t bits) {
        // The signed reading of the bits, without the implementation-defined narrowing.
        return std::is_signed<Index>::value && bits > 0x7fffffffffffffffull
                   ? static_cast<Index>(static_cast<int64_t>(bits - 0x8000000000000000ull) + INT64_MIN)
                   : static_cast<Index>(bits);
    }
    Index key(uint32_t position) const {
        const uint32_t row = static_cast<uint32_t>(listedRow[position]) ^ flip;
        return fromBits(uint64_t{row} << 32 | position);
    }
    int32_t row(Index key) const { return toSigned(static_cast<uint32_t>(bits(key) >> 32) ^ flip); }
    bool before(Index a, Index b) const { return bits(a) < bits(b); }
};

template <typename Keys, typename Index>
void siftDown(const Keys& keys, Index* slot, double* value, size_t root, size_t count) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && keys.before(slot[child], slot[child + 1])) ++child;
        if (!keys.before(slot[root], slot[child])) return;
        std::swap(slot[root], slot[child]);
        std::swap(value[root], value[child]);
        root = child;
    }
}

template <typename Keys, typename Index>
size_t sortAndMerge(const Keys& keys, Index* rowOut, double* value, size_t count) {
    for (size_t i = 0; i < count; ++i) rowOut[i] = keys.key(static_cast<uint32_t>(i));
    for (size_t i = count / 2; i-- > 0;) siftDown(keys, rowOut, value, i, count);
    for (size_t end = count; end-- > 1;) {
        std::swap(rowOut[0], rowOut[end]);
        std::swap(value[0], value[end]);
        siftDown(keys, rowOut, value, 0, end);
    }
    // kept never passes i, so each key is read before its slot is reused.
    size_t kept = 0;
    int32_t lastRow = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t row = keys.row(rowOut[i]);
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

}  // namespace columnMerge

// Sorts the count entries of one column by row and merges each run of a
// repeated row into one entry holding the sum of its weights, added in the
// order the entries were listed, as the host's own sparse constructor adds
// them. On entry value[i] is the weight of the i-th listed entry and
// listedRow[i] its row; rowOut's count slots are overwritten. On return the
// first kept entries of rowOut and value are the column; kept is returned.
// Heapsort keeps it in place and O(k log k) with no allocation.
template <typename Index>
size_t sortAndMerge(const int32_t* listedRow, Index* rowOut, double* value, size_t count) {
    using Keys = typename std::conditional<sizeof(Index) == 8, columnMerge::PackedKeys<Index>,
                                           columnMerge::PositionKeys<Index>>::type;
    return columnMerge::sortAndMerge(Keys{listedRow}, rowOut, value, count);
}

}  // namespace tolvanik
