// The argument checks of a tolvanik_neighbours call, on the same plain views of the host's arrays as tolvanik's.
#pragma once

#include "array_view.h"
#include "neighbours.h"

namespace tolvanik {

enum NeighbourSlot { imageRowsSlot, imageColsSlot, stepSlot, radiusSlot, neighbourSlotCount };

// subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow.
constexpr int neighbourOutputCount = 6;

// The message for faulty counts, in the order that Octave tests them for an
// m-file (too many inputs, too many outputs, then too few inputs, whose
// message is the usage), or nullptr.
const char* checkNeighbourCounts(int outputs, int inputs);

// The same order of count checks for any function that Octave would check
// as an m-file of inputSlots inputs and outputSlots outputs, with its own
// usage message for too few inputs.
const char* checkCallCounts(int outputs, int inputs, int inputSlots, int outputSlots, const char* usage);

// Whether an adapter reads the value of an argument, as a double: only of a
// real number (of any numeric class, full or sparse) with one element. All
// else is refused unread, and no argument's data is taken.
bool readsNeighbourScalar(const ArrayView& a);
extern const ArgumentReads neighbourReads;

// Checks the four inputs in their fixed order and returns the message of the
// first fault, or nullptr after filling in grid and the exact sizes of the
// outputs. Nothing is allocated here, whatever the values.
const char* checkNeighbourArguments(const ArrayView (&args)[neighbourSlotCount], NeighbourGrid& grid,
                                    NeighbourShape& shape);

// The bytes of a call's six outputs.
uint64_t neighbourOutputBytes(const NeighbourShape& shape);

// The message for outputs larger than the memory that the system can still
// give, or nullptr: writing them would end the call, and on Linux the whole
// session, by the system's hand.
const char* checkNeighbourRoom(const NeighbourShape& shape);

}  // namespace tolvanik
