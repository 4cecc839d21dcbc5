// The argument checks of a tolvanik_affinity call, on the same plain views of the host's arrays as the other two functions'.
#pragma once

#include <cstddef>
#include <cstdint>

#include "array_view.h"
#include "neighbours.h"

namespace tolvanik {

enum AffinitySlot {
    affinityImageSlot,
    affinityStepSlot,
    affinityRadiusSlot,
    affinityUnitSlot,
    affinitySigmaDistSlot,
    affinitySigmaIntSlot,
    affinitySlotCount
};

// W and subgrid.
constexpr int affinityOutputCount = 2;

// The image's extent as its host gives it: rows, columns, and the product of
// all further dimensions as channels.
struct ImageExtent {
    uint64_t rows;
    uint64_t cols;
    uint64_t channels;
};

// The message for faulty counts, in the order that Octave tests them for an
// m-file (too many inputs, too many outputs, then too few inputs), or nullptr.
const char* checkAffinityCounts(int outputs, int inputs);

// What an adapter reads: the value of the five scalars, where they are a real
// number with one element; no slot's data (the entry point takes the image's
// itself, once the checks have passed).
extern const ArgumentReads affinityReads;

// Everything a call needs once its arguments have passed.
struct AffinityCall {
    NeighbourGrid grid;
    NeighbourShape shape;
    uint32_t channels;
    uint64_t imageElements;  // pixels times channels
    double unitDist2;
    double sigmaDist;
    double sigmaInt;
};

// Text written by a check, for a message that gives the numbers.
struct AffinityText {
    char text[256];
};

// Checks the six inputs in their order and returns the message of the first
// fault, or nullptr after filling in call. Nothing is allocated. A scale or
// distance limit that is a real number, and an image too large, are named
// with their value (", not 0"), written into text. A scale so small that the
// reciprocal of its square, which the weights multiply by, is not finite is
// refused too: it would make weights NaN.
const char* checkAffinityArguments(const ArrayView (&args)[affinitySlotCount], const ImageExtent& extent,
                                   AffinityCall& call, AffinityText& text);

}  // namespace tolvanik
