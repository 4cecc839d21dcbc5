// Both weight kernels filled by several threads at once into one result, with the bits of one thread.
#pragma once

#include <cstdint>

#include "colour_weights.h"
#include "weights.h"

namespace tolvanik {

// How many threads a call may take. Columns go to blocks of about equal work
// (a column counts as its entries and a few more for its own), one block a
// thread, the caller's own thread among them; no block is made of fewer than
// minBlockEntries entries, so small calls stay on the caller's thread, where
// starting a thread would cost more than it saves.
struct Threading {
    uint32_t threads;          // 1 or more; 0 is taken as 1, more than maxWorkerThreads as that many
    uint32_t minBlockEntries;  // defaultMinBlockEntries, or less (tests split even tiny calls)
};

constexpr uint32_t defaultMinBlockEntries = 1u << 15;

inline Threading threadingOf(uint32_t threads) { return Threading{threads, defaultMinBlockEntries}; }

// What buildWeights writes, bit for bit, for every thread count. The warning
// hook is called on the caller's thread alone, after the blocks are done, once
// for each column whose centre lies outside the image, in column order.
// Columns whose rows need sorting or merging are sorted and merged in their
// block, and the blocks' entries then moved together. A call whose lists
// would overrun the capacity (a start list that decreases, or one that does
// not start at 0 with a capacity shorter than its entries) runs on one thread:
// where entries are cut off depends on every column before.
template <typename Index>
void buildWeightsThreaded(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn,
                          Threading threading);

// What buildColourWeights writes, bit for bit, for every thread count.
template <typename Index>
void buildColourWeightsThreaded(const ColourInputs& in, const WeightOutput<Index>& out, Threading threading);

#define TOLVANIK_DECLARE(T)                                                                                          \
    extern template void buildWeightsThreaded<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook, Threading); \
    extern template void buildColourWeightsThreaded<T>(const ColourInputs&, const WeightOutput<T>&, Threading);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
