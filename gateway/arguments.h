// The argument checks of a tolvanik call, on plain views of the host's arrays, shared by every gateway.
#pragma once

#include <cstdint>

#include "weights.h"

namespace tolvanik {

enum Slot {
    imageSlot,
    nbrIndexSlot,
    nbrStartSlot,
    unitDist2Slot,
    sigmaDistSlot,
    sigmaIntSlot,
    unusedSlot,
    subgridSlot,
    subRowsSlot,
    subColsSlot,
    nbrRowSlot,
    slotCount
};

enum class ArrayClass { doubleClass, uint32Class, int32Class, otherNumeric, other };

// What a gateway tells of one input array.
struct ArrayView {
    ArrayClass arrayClass;
    uint64_t rows;
    uint64_t cols;
    bool complex;
    bool sparse;
    const void* data;  // the real data; only read once the class is known to fit
    double first;      // the first element as a double, for a non-empty numeric array
};

// The message for a faulty count of inputs or outputs, or nullptr.
const char* checkCounts(int outputs, int inputs);

// Checks the eleven inputs in their fixed order and returns the message of
// the first fault, or nullptr after filling in every field of in. The
// capacity of the result is then in.nbrStart[in.subCount].
const char* checkArguments(const ArrayView (&args)[slotCount], WeightInputs& in);

}  // namespace tolvanik
