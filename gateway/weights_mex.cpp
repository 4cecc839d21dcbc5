// The MEX entry point of tolvanik: checks the argument list, makes the host's sparse matrix, runs the kernel once.
#include <cstdint>

#include "host_mex.h"
#include "memory_left.h"
#include "messages.h"
#include "weights.h"
#include "weights_arguments.h"

using namespace tolvanik;

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = checkCounts(nlhs, nrhs)) return mexHost::fail(fault);

    // The unused slot may hold anything and is never looked at.
    ArrayView args[slotCount] = {};
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot != unusedSlot) args[slot] = mexHost::viewOf(prhs[slot], slot, weightReads);
    }
    WeightInputs in{};
    uint32_t entries = 0;
    if (const char* fault = checkArguments(args, in, entries)) return mexHost::fail(fault);

    // A matrix larger than the memory left is refused before it is made: with
    // Linux's overcommit it would be granted, and the system would end the
    // session while the kernel writes it. Octave copies it once on return.
    const uint32_t capacity = in.nbrStart[in.subCount];
    if (const char* fault = memoryRefusal(weightOutputBytes(in.subCount, capacity, sizeof(mwIndex), 2),
                                          message::outOfMemory)) {
        return mexHost::fail(fault);
    }
    const mwSize order = static_cast<mwSize>(in.subCount);
    plhs[0] = mxCreateSparse(order, order, static_cast<mwSize>(capacity), mxREAL);
    if (plhs[0] == nullptr) return mexHost::fail(message::outOfMemory);
    // The kernel is never let past the room the host made, and a call whose
    // entries do not all fit ends as one without memory.
    const uint32_t room = mexHost::roomOf(plhs[0], capacity);
    if (room < entries) return mexHost::fail(message::outOfMemory);

    WeightOutput<mwIndex> out{};
    out.value = mxGetPr(plhs[0]);
    out.rowIndex = mxGetIr(plhs[0]);
    out.colStart = mxGetJc(plhs[0]);
    out.capacity = room;
    buildWeights(in, out, WarningHook{mexHost::print, nullptr});
}
