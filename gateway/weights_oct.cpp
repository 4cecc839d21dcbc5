// The Octave-native entry point of tolvanik: the same checks and kernel as the MEX module, with Octave's own sparse matrix.
#include <cstdint>

#include "host_oct.h"
#include "memory_left.h"
#include "messages.h"
#include "stoppable_blocks.h"
#include "tolvanik_help.h"
#include "weights.h"
#include "weights_arguments.h"

using namespace tolvanik;

// The help text is that of tolvanik.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik, args, nargout, TOLVANIK_HELP)
{
    if (const char* fault = checkCounts(nargout, args.length())) octHost::fail("tolvanik", fault);

    // The unused slot may hold anything and is never looked at.
    octHost::Holders<slotCount> holders;
    ArrayView views[slotCount] = {};
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot != unusedSlot) views[slot] = octHost::viewOf(args(slot), slot, weightReads, holders);
    }
    WeightInputs in{};
    uint32_t entries = 0;
    if (const char* fault = checkArguments(views, in, entries)) octHost::fail("tolvanik", fault);

    // Refused before anything is made, rather than left to the system to end
    // the session while the kernel writes it.
    const uint32_t capacity = in.nbrStart[in.subCount];
    if (const char* fault = memoryRefusal(weightOutputBytes(in.subCount, capacity, sizeof(octave_idx_type), 1),
                                          message::outOfMemory)) {
        octHost::fail("tolvanik", fault);
    }
    const octave_idx_type order = in.subCount;
    octHost::Buffer<octave_idx_type> colStart, rowIndex;
    octHost::Buffer<double> value;
    if (!colStart.allocate(static_cast<size_t>(order) + 1) || !rowIndex.allocate(capacity) ||
        !value.allocate(capacity)) {
        octHost::fail("tolvanik", message::outOfMemory);
    }
    const WeightOutput<octave_idx_type> out{colStart.data, rowIndex.data, value.data, capacity};
    // A block of columns at a time, so that a Ctrl-C is answered between
    // blocks; the buffers are freed on the way out.
    octHost::Interrupts interrupts;
    fillStoppably(static_cast<uint32_t>(in.subCount), in.nbrStart, out, interrupts.hook(),
                  [&in](uint32_t first, uint32_t count, const WeightOutput<octave_idx_type>& block) {
                      WeightInputs part = in;
                      part.subgrid = in.subgrid + first;
                      part.nbrStart = in.nbrStart + first;
                      part.subCount = static_cast<int32_t>(count);
                      buildWeights(part, block, WarningHook{octHost::print, nullptr});
                  });
    interrupts.raiseCaught();
    return octave_value(octHost::adoptSparse(order, capacity, value, rowIndex, colStart));
}
