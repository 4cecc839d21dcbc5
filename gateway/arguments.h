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

// Function handles, cells, structs and objects are all other.
enum class ArrayClass { doubleClass, uint32Class, int32Class, otherNumeric, logicalClass, charClass, other };

// What a gateway tells of one input array. A gateway fills in no view of the
// unused slot, and asks its host for data only where this says.
struct ArrayView {
    ArrayClass arrayClass;
    // 64 bits whatever the host's size_t (32 bits on 32-bit Windows), so that
    // every check below counts the same on every host.
    uint64_t rows;
    uint64_t cols;        // all dimensions after the first, as the MEX interface counts them
    uint64_t dimensions;  // 2 or more
    bool complex;
    bool sparse;
    const void* data;  // the real data of a full array of class double, uint32 or int32; null otherwise
    double first;      // the first element as a double, where readsFirst
};

// Whether a gateway takes the data pointer of an array: only real full arrays
// of the three classes that some check accepts. A host need not have data of
// any other kind to give (Octave stops the process when asked for that of a
// function handle or an object).
bool hasData(const ArrayView& a);

// Whether a gateway reads the first element of the array in a slot as a
// double: only of the distance limit, the scales and the subgrid dimensions,
// and only of a non-empty number, logical or character. A host may warn when
// asked for the scalar of a larger array, so no other slot is asked.
bool readsFirst(int slot, const ArrayView& a);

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
