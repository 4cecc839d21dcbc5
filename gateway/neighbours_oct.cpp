// The Octave-native entry point of tolvanik_neighbours: the same checks and kernel as the MEX module, into arrays that Octave adopts, and the query form ("memory").
#include <cstdint>

#include "affinity_memory.h"
#include "affinity_options.h"
#include "host_oct.h"
#include "messages.h"
#include "neighbours.h"
#include "neighbours_arguments.h"
#include "stoppable_blocks.h"
#include "tolvanik_neighbours_help.h"

using namespace tolvanik;

// The help text is that of tolvanik_neighbours.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik_neighbours, args, nargout, TOLVANIK_NEIGHBOURS_HELP)
{
    // tolvanik_neighbours ("memory"): the figure of what is left that the
    // modules' own checks take, as tolvanik_affinity answers it, for callers
    // that have this module alone.
    if (args.length() == 1) {
        OptionName first{};
        first.isText = octHost::shortTextOf(args(0), first.text);
        if (isMemoryQuery(1, first)) {
            double bytes = 0;
            if (const char* fault = memoryLeftAnswer(nargout, bytes)) {
                if (fault == neighbourMessage::tooManyOutputs) octHost::failCall("tolvanik_neighbours", fault);
                octHost::fail("tolvanik_neighbours", fault);
            }
            return octave_value(bytes);
        }
    }
    // The counts as Octave checks them for a function of four inputs and six
    // outputs, too few inputs with Octave's own usage message.
    if (const char* fault = checkNeighbourCounts(nargout, args.length())) {
        if (fault == neighbourMessage::usage) print_usage();
        octHost::failCall("tolvanik_neighbours", fault);
    }

    octHost::Holders<neighbourSlotCount> holders;
    ArrayView views[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) {
        views[slot] = octHost::viewOf(args(slot), slot, neighbourReads, holders);
    }
    NeighbourGrid grid{};
    NeighbourShape shape{};
    if (const char* fault = checkNeighbourArguments(views, grid, shape)) octHost::fail("tolvanik_neighbours", fault);
    if (const char* fault = checkNeighbourRoom(shape)) octHost::fail("tolvanik_neighbours", fault);

    const uint64_t subCount = shape.subCount, entries = shape.entries;
    if (!fitsIndex<octave_idx_type>(entries) || !fitsIndex<octave_idx_type>(subCount + 1)) {
        octHost::fail("tolvanik_neighbours", neighbourMessage::outOfMemory);
    }
    octHost::Buffer<double> subgrid;
    octHost::Buffer<octave_uint32> nbrIndex, nbrStart;
    octHost::Buffer<octave_int32> nbrRow;
    if (!subgrid.allocate(subCount) || !nbrIndex.allocate(entries) || !nbrStart.allocate(subCount + 1) ||
        !nbrRow.allocate(entries)) {
        octHost::fail("tolvanik_neighbours", neighbourMessage::outOfMemory);
    }
    const NeighbourOutput out{subgrid.data, reinterpret_cast<uint32_t*>(nbrIndex.data),
                              reinterpret_cast<uint32_t*>(nbrStart.data), reinterpret_cast<int32_t*>(nbrRow.data)};
    // A few subgrid columns at a time, so that a Ctrl-C is answered between
    // them; the buffers are freed on the way out.
    octHost::Interrupts interrupts;
    bool stopped = false;
    const bool built = buildNeighboursStoppably(grid, shape, out, interrupts.hook(), stopped);
    interrupts.raiseCaught();
    if (!built) octHost::fail("tolvanik_neighbours", neighbourMessage::miscounted);

    octave_value_list outputs(neighbourOutputCount);
    outputs(0) = octHost::adoptColumn<NDArray>(subgrid, subCount);
    outputs(1) = static_cast<double>(shape.subRows);
    outputs(2) = static_cast<double>(shape.subCols);
    outputs(3) = octHost::adoptColumn<uint32NDArray>(nbrIndex, entries);
    outputs(4) = octHost::adoptColumn<uint32NDArray>(nbrStart, subCount + 1);
    outputs(5) = octHost::adoptColumn<int32NDArray>(nbrRow, entries);
    return outputs;
}
