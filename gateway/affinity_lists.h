// The neighbour lists of a tolvanik_affinity call, which it owns from their making to their dropping, and the weights over them on one thread.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "affinity_arguments.h"
#include "colour_weights.h"
#include "neighbours.h"
#include "weights.h"

namespace tolvanik {

// Arrays from malloc, null where memory runs out, given back by free: no
// nothrow operator new and no destructors, which would bring the C++
// runtime's exception handling into modules that need only the C library
// (a MEX module for MATLAB must not need the compiler's runtime).
template <typename T>
T* allocateArray(uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(std::malloc(count > 0 ? static_cast<size_t>(count) * sizeof(T) : 1));
}

// The neighbour lists of a call, made and dropped inside it.
struct AffinityLists {
    double* subgrid = nullptr;
    uint32_t* nbrIndex = nullptr;
    uint32_t* nbrStart = nullptr;
    int32_t* nbrRow = nullptr;

    // The message where memory runs out or the lists come out other than
    // counted, or nullptr once they are made; drop() gives them back either way.
    const char* make(const AffinityCall& call);
    void drop();
};

// The kernels' inputs for count of the lists' columns from column first (all
// of them: 0 and subCount), one channel and several.
inline WeightInputs weightInputsOf(const AffinityCall& call, const AffinityLists& lists, const double* image,
                                   uint32_t first, uint32_t count) {
    WeightInputs in{};
    in.image = image;
    in.imageRows = static_cast<int32_t>(call.grid.imageRows);
    in.pixelCount = static_cast<int32_t>(call.grid.imageRows * call.grid.imageCols);
    in.subgrid = lists.subgrid + first;
    in.subCount = static_cast<int32_t>(count);
    in.nbrStart = lists.nbrStart + first;
    in.nbrIndex = lists.nbrIndex;
    in.nbrIndexCount = call.shape.entries;
    in.nbrRow = lists.nbrRow;
    in.nbrRowCount = call.shape.entries;
    in.unitDist2 = call.unitDist2;
    in.sigmaDist = call.sigmaDist;
    in.sigmaInt = call.sigmaInt;
    return in;
}

inline ColourInputs colourInputsOf(const AffinityCall& call, const AffinityLists& lists, const double* image,
                                   uint32_t first, uint32_t count) {
    return ColourInputs{image,          call.grid.imageRows, call.grid.imageRows * call.grid.imageCols,
                        call.channels,  lists.subgrid + first, count, lists.nbrStart + first, lists.nbrIndex,
                        lists.nbrRow,   call.unitDist2,      call.sigmaDist, call.sigmaInt};
}

// The weights of a call into out, whose capacity is the lists' entries, and
// the subgrid's one-based rows and then columns into subgridOut (S x 2): the
// single-channel image through tolvanik's own kernel, a colour one through
// its own way.
template <typename Index>
void buildAffinity(const AffinityCall& call, const AffinityLists& lists, const double* image,
                   const WeightOutput<Index>& out, double* subgridOut) {
    const uint32_t subCount = call.shape.subCount, rows = call.grid.imageRows;
    if (call.channels == 1) {
        const WeightInputs in = weightInputsOf(call, lists, image, 0, subCount);
        // Every centre of these lists lies in the image: the hook is never called.
        buildWeights(in, out, WarningHook{[](void*, const char*) {}, nullptr});
    } else {
        const ColourInputs in = colourInputsOf(call, lists, image, 0, subCount);
        buildColourWeights(in, out);
    }
    for (uint32_t j = 0; j < subCount; ++j) {
        const uint32_t pixel = static_cast<uint32_t>(lists.subgrid[j]) - 1u;
        subgridOut[j] = static_cast<double>(pixel % rows + 1);
        subgridOut[subCount + j] = static_cast<double>(pixel / rows + 1);
    }
}

}  // namespace tolvanik
