// tolvanik_affinity's lists and weights together, a few subgrid columns at a time in a small buffer of each thread's own (or, for a short disc, no lists at all), so that the lists never reach memory.
#pragma once

#include <cstdint>

#include "neighbours.h"
#include "stop_hook.h"
#include "weights.h"

namespace tolvanik {

// What a call of regular-subgrid weights needs: the grid and its counted
// shape, the image and its channels, the three scalars.
struct GridWeightInputs {
    NeighbourGrid grid;
    NeighbourShape shape;
    const double* image;  // shape's pixels times channels doubles, the channels' planes one after another
    uint32_t channels;    // at least 1
    double unitDist2;
    double sigmaDist;
    double sigmaInt;
    // Asked by the caller's thread between its groups of subgrid columns; the
    // other threads stop at their next group once it has said stop.
    StopHook stop;
};

enum class GridWeightResult {
    done,
    tooLong,     // one subgrid column's lists are too long to keep in a thread's buffer: make them whole instead
    outOfMemory, // the buffers could not be made
    miscounted,  // the lists came out other than counted; out is unfinished
    stopped,     // in.stop said stop; out is unfinished
};

// The weights that buildWeights (one channel) or buildColourWeights (several)
// write from buildNeighbours' lists of the grid, bit for bit, into out
// (capacity shape.entries), and the subgrid's one-based rows and then
// columns into subgridOut (S x 2); on up to threads threads, the caller's
// own among them, each a run of groups of a few whole subgrid columns. A
// thread makes a group's lists in its own buffer and fills their weights
// from it at once (a short disc of one channel, fewer than 16 entries a
// list, straight from the disc's offsets without lists); done with its own run, it takes groups from the back of
// the run with most left, so that a slower core does not hold the call up.
template <typename Index>
GridWeightResult buildGridWeights(const GridWeightInputs& in, const WeightOutput<Index>& out, double* subgridOut,
                                  uint32_t threads, uint32_t minBlockEntries);

#define TOLVANIK_DECLARE(T)                                                                                  \
    extern template GridWeightResult buildGridWeights<T>(const GridWeightInputs&, const WeightOutput<T>&, double*, \
                                                         uint32_t, uint32_t);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
