// A run of consecutive columns of either weight kernel, so that several threads can each fill their own run of one result.
#pragma once

#include <cstdint>

#include "colour_weights.h"
#include "weights.h"

namespace tolvanik {

// Columns firstColumn up to, not including, endColumn of buildWeights' loop,
// written from output position written on, with every limit of the whole
// call (the lists' lengths, the capacity) applied to the absolute positions:
// a run that starts where the columns before it ended gives what the whole
// call gives there. Writes colStart[j] for the run's columns alone, not the
// closing start, and returns the position after the run's last entry.
template <typename Index>
uint32_t buildWeightColumns(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn,
                            int32_t firstColumn, int32_t endColumn, uint32_t written);

// The same for buildColourWeights, whose lists are trusted: column j's
// entries land at nbrStart[j] - nbrStart[0].
template <typename Index>
void buildColourWeightColumns(const ColourInputs& in, const WeightOutput<Index>& out, uint32_t firstColumn,
                              uint32_t endColumn);

#define TOLVANIK_DECLARE(T)                                                                                       \
    extern template uint32_t buildWeightColumns<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook,     \
                                                   int32_t, int32_t, uint32_t);                                  \
    extern template void buildColourWeightColumns<T>(const ColourInputs&, const WeightOutput<T>&, uint32_t,      \
                                                     uint32_t);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
