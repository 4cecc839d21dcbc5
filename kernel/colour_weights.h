// The weights of an image of several channels: the single-channel formula with the sum of the channels' squared differences.
#pragma once

#include <cstdint>

#include "weights.h"

namespace tolvanik {

// Read-only views owned by the caller, with lists as buildNeighbours makes
// them: every listed pixel lies in the image and the rows rise within each
// column, so nothing here is read past an array or sorted.
struct ColourInputs {
    const double* image;        // pixelCount * channels doubles: the channels' planes one after another
    uint32_t imageRows;         // M, at least 1
    uint32_t pixelCount;        // M * N, below 2^31
    uint32_t channels;          // at least 1
    const double* subgrid;      // subCount one-based centre pixels
    uint32_t subCount;          // columns of the result
    const uint32_t* nbrStart;   // subCount + 1 zero-based positions
    const uint32_t* nbrIndex;   // one-based neighbour pixels
    const int32_t* nbrRow;      // zero-based output rows, rising within each column
    double unitDist2;           // at or below this squared distance the weight is 1
    double sigmaDist;
    double sigmaInt;
};

// Fills out (capacity nbrStart[subCount]) as buildWeights does for one
// channel, with each pair's squared difference D2 the sum, channel by channel
// in their order, of the channel's difference times itself: a weight of 1 at
// a squared distance d2 up to unitDist2, beyond it
//   exp (-d2 * (1 / sigmaDist^2) - D2 * (1 / sigmaInt^2)).
template <typename Index>
void buildColourWeights(const ColourInputs& in, const WeightOutput<Index>& out);

#define TOLVANIK_DECLARE(T) extern template void buildColourWeights<T>(const ColourInputs&, const WeightOutput<T>&);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
