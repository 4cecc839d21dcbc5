// The argument checks of a tolvanik_affinity call, and the host-free part of its work, on the same plain views of the host's arrays as the other two functions'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "array_view.h"
#include "colour_weights.h"
#include "neighbours.h"
#include "weights.h"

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

// The classes of an image's elements, each taken as its value, as double takes it.
enum class ElementClass { float64, float32, int8, uint8, int16, uint16, int32, uint32, int64, uint64, logical, none };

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

// The most memory that a call holds at once: the image as doubles where the
// host gives another class (convertedImage), the neighbour lists, the matrix
// with its index of indexBytes (copies times, where the host copies it on its
// way back) and the subgrid's S x 2 doubles.
uint64_t affinityBytes(const AffinityCall& call, bool convertedImage, uint32_t indexBytes, uint32_t copies);

// Bytes as a person reads them, to one decimal from 1000 on: "999 bytes",
// "23.1 GB".
void describeBytes(char* text, size_t size, uint64_t bytes);

// A message that gives the numbers: where bytes do not fit in the memory
// left, it is written into text and returned; where TOLVANIK_MEMORY_LIMIT is
// not a size, that message; otherwise nullptr.
const char* checkAffinityRoom(uint64_t bytes, AffinityText& room);

// Copies count elements of the class at data into out as doubles.
void imageAsDoubles(const void* data, ElementClass elementClass, uint64_t count, double* out);

// The warning for an image whose values span a range far from the scale of
// sigmaInt, written into text and returned, or nullptr: zeros is how many of
// the entries weights came out 0.
const char* scaleWarning(const AffinityCall& call, const double* image, const double* value, uint32_t entries,
                         AffinityText& warning);

// The warning for a SIGMADIST so small beside the subgrid's spacing that every
// weight beyond the unit distance, whatever the image, is below 2^-53 of the
// unit weight (a swap of SIGMADIST and SIGMAINT, say), written into text and
// returned, or nullptr: from the call's lattice and scalars alone.
const char* sigmaDistWarning(const AffinityCall& call, AffinityText& warning);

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

// The weights of a call into out, whose capacity is the lists' entries, and
// the subgrid's one-based rows and then columns into subgridOut (S x 2): the
// single-channel image through tolvanik's own kernel, a colour one through
// its own way.
template <typename Index>
void buildAffinity(const AffinityCall& call, const AffinityLists& lists, const double* image,
                   const WeightOutput<Index>& out, double* subgridOut) {
    const uint32_t subCount = call.shape.subCount, rows = call.grid.imageRows;
    if (call.channels == 1) {
        WeightInputs in{};
        in.image = image;
        in.imageRows = static_cast<int32_t>(rows);
        in.pixelCount = static_cast<int32_t>(rows * call.grid.imageCols);
        in.subgrid = lists.subgrid;
        in.subCount = static_cast<int32_t>(subCount);
        in.nbrStart = lists.nbrStart;
        in.nbrIndex = lists.nbrIndex;
        in.nbrIndexCount = call.shape.entries;
        in.nbrRow = lists.nbrRow;
        in.nbrRowCount = call.shape.entries;
        in.unitDist2 = call.unitDist2;
        in.sigmaDist = call.sigmaDist;
        in.sigmaInt = call.sigmaInt;
        // Every centre of these lists lies in the image: the hook is never called.
        buildWeights(in, out, WarningHook{[](void*, const char*) {}, nullptr});
    } else {
        const ColourInputs in{image,
                              rows,
                              rows * call.grid.imageCols,
                              call.channels,
                              lists.subgrid,
                              subCount,
                              lists.nbrStart,
                              lists.nbrIndex,
                              lists.nbrRow,
                              call.unitDist2,
                              call.sigmaDist,
                              call.sigmaInt};
        buildColourWeights(in, out);
    }
    for (uint32_t j = 0; j < subCount; ++j) {
        const uint32_t pixel = static_cast<uint32_t>(lists.subgrid[j]) - 1u;
        subgridOut[j] = static_cast<double>(pixel % rows + 1);
        subgridOut[subCount + j] = static_cast<double>(pixel / rows + 1);
    }
}

}  // namespace tolvanik
