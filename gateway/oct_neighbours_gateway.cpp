// The Octave-native entry point of tolvanik_neighbours: the same checks and kernel as the MEX module, into arrays that Octave adopts.
#include <cstdint>
#include <limits>

#include <octave/oct.h>

#include "messages.h"
#include "neighbour_arguments.h"
#include "neighbours.h"
#include "oct_shared.h"
#include "tolvanik_neighbours_help.h"

using namespace tolvanik;

namespace {

ArrayView viewOf(const octave_value& v) {
    ArrayView a = shapeOf(v);
    if (readsNeighbourScalar(a)) a.first = v.double_value();
    return a;
}

static_assert(sizeof(octave_uint32) == sizeof(uint32_t) && sizeof(octave_int32) == sizeof(int32_t),
              "Octave's integers are plain integers in memory");

// A column that Octave takes over as it is: no copy, and no zeroing of memory
// that the kernel writes anyway.
// The buffer is let go only once the array holds it.
template <typename Result, typename T>
Result adopt(Buffer<T>& buffer, uint64_t count) {
    const Array<T> held(buffer.data, dim_vector(static_cast<octave_idx_type>(count), 1));
    buffer.release();
    return Result(held);
}

// Whether Octave's index type (32 bits in some builds) holds a count.
bool fitsIndex(uint64_t count) { return count <= static_cast<uint64_t>(std::numeric_limits<octave_idx_type>::max()); }

}  // namespace

// The help text is that of tolvanik_neighbours.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik_neighbours, args, nargout, TOLVANIK_NEIGHBOURS_HELP)
{
    // The counts as Octave checks them for a function of four inputs and six outputs.
    switch (checkNeighbourCounts(nargout, args.length())) {
        case NeighbourCountFault::tooManyInputs:
            error_with_id("Octave:invalid-fun-call", "tolvanik_neighbours: %s", neighbourMessage::tooManyInputs);
        case NeighbourCountFault::tooManyOutputs:
            error_with_id("Octave:invalid-fun-call", "tolvanik_neighbours: %s", neighbourMessage::tooManyOutputs);
        case NeighbourCountFault::tooFewInputs:
            print_usage();
        case NeighbourCountFault::none:
            break;
    }

    ArrayView views[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) views[slot] = viewOf(args(slot));
    NeighbourGrid grid{};
    NeighbourShape shape{};
    if (const char* fault = checkNeighbourArguments(views, grid, shape)) error("tolvanik_neighbours: %s", fault);
    if (const char* fault = checkNeighbourRoom(shape)) error("tolvanik_neighbours: %s", fault);

    if (!fitsIndex(shape.entries) || !fitsIndex(uint64_t{shape.subCount} + 1)) {
        error("tolvanik_neighbours: %s", neighbourMessage::outOfMemory);
    }
    Buffer<double> subgrid;
    Buffer<octave_uint32> nbrIndex, nbrStart;
    Buffer<octave_int32> nbrRow;
    if (!subgrid.allocate(shape.subCount) || !nbrIndex.allocate(shape.entries) ||
        !nbrStart.allocate(uint64_t{shape.subCount} + 1) || !nbrRow.allocate(shape.entries)) {
        error("tolvanik_neighbours: %s", neighbourMessage::outOfMemory);
    }
    if (!buildNeighbours(grid, shape,
                         NeighbourOutput{subgrid.data, reinterpret_cast<uint32_t*>(nbrIndex.data),
                                         reinterpret_cast<uint32_t*>(nbrStart.data),
                                         reinterpret_cast<int32_t*>(nbrRow.data)})) {
        error("tolvanik_neighbours: %s", neighbourMessage::miscounted);
    }

    octave_value_list outputs(neighbourOutputCount);
    outputs(0) = adopt<NDArray>(subgrid, shape.subCount);
    outputs(1) = static_cast<double>(shape.subRows);
    outputs(2) = static_cast<double>(shape.subCols);
    outputs(3) = adopt<uint32NDArray>(nbrIndex, shape.entries);
    outputs(4) = adopt<uint32NDArray>(nbrStart, uint64_t{shape.subCount} + 1);
    outputs(5) = adopt<int32NDArray>(nbrRow, shape.entries);
    return outputs;
}
