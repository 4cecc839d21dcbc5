// The argument checks of a tolvanik call, on plain views of the host's arrays, the same for every host.
#pragma once

#include <cstdint>

#include "array_view.h"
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

// Whether an adapter reads the first element of the array in a slot as a
// double: only of the distance limit, the scales and the subgrid dimensions,
// and only of a non-empty number, logical or character. A host may warn when
// asked for the scalar of a larger array, so no other slot is asked.
bool readsFirst(int slot, const ArrayView& a);

// Whether an adapter takes the data of the array in a slot: only where some
// check accepts its class there (doubles for the image, the subgrid and its
// dimensions; uint32 for the index pair and the rows; int32 for the rows),
// so that no other value is converted or read.
bool readsData(int slot, const ArrayView& a);

// Both, for the adapters.
extern const ArgumentReads weightReads;

// The message for a faulty count of inputs or outputs, or nullptr.
const char* checkCounts(int outputs, int inputs);

// Checks the eleven inputs in their fixed order and returns the message of
// the first fault, or nullptr after filling in every field of in and entries.
// The capacity of the result is then in.nbrStart[in.subCount], and entries,
// at most that, the number of entries that the columns list: the kernel
// writes no more than that many.
const char* checkArguments(const ArrayView (&args)[slotCount], WeightInputs& in, uint32_t& entries);

// The bytes of a call's result: for each of capacity entries a double and an
// index of indexBytes, and subCount + 1 column starts; copies times that
// where the host copies the matrix on its way back (Octave does, for a MEX
// module's).
uint64_t weightOutputBytes(int32_t subCount, uint32_t capacity, uint32_t indexBytes, uint32_t copies);

}  // namespace tolvanik
