// The MEX entry point of tolvanik: checks the argument list, makes the host's sparse matrix, runs the kernel once.
#include <cstdint>

#include "mex.h"

#include "arguments.h"
#include "available_memory.h"
#include "messages.h"
#include "mex_shared.h"
#include "weights.h"

using namespace tolvanik;

namespace {

// Ends the call through the host, whose error routine does not return. Callers
// still return right after it, so that no host could let a faulty call go on.
void fail(const char* text) { mexErrMsgTxt(text); }

// The data and the scalar read are asked only of the kinds that have them.
ArrayView viewOf(const mxArray* a, int slot) {
    ArrayView v = shapeOf(a);
    if (hasData(v)) v.data = mxGetData(a);
    if (readsFirst(slot, v)) {
        v.first = v.arrayClass == ArrayClass::doubleClass && v.data != nullptr ? *static_cast<const double*>(v.data)
                                                                                : mxGetScalar(a);
    }
    return v;
}

// How many entries the host's matrix has room for, within what was asked.
uint32_t roomOf(const mxArray* matrix, uint32_t asked) {
    const mwSize room = mxGetNzmax(matrix);
    if (!(room > 0)) return 0;
    return static_cast<uint64_t>(room) < asked ? static_cast<uint32_t>(room) : asked;
}

void printWarning(void*, const char* text) { mexPrintf("%s", text); }

}  // namespace

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = checkCounts(nlhs, nrhs)) return fail(fault);

    // The unused slot may hold anything and is never looked at.
    ArrayView args[slotCount] = {};
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot != unusedSlot) args[slot] = viewOf(prhs[slot], slot);
    }
    WeightInputs in{};
    uint32_t entries = 0;
    if (const char* fault = checkArguments(args, in, entries)) return fail(fault);

    const uint32_t capacity = in.nbrStart[in.subCount];
    // A matrix larger than the memory left is refused before it is made: with
    // Linux's overcommit it would be granted, and the system would end the
    // session while the kernel writes it. Octave copies it once on return.
    if (!fitsMemoryLeft(weightOutputBytes(in.subCount, capacity, sizeof(mwIndex), 2))) {
        return fail(message::outOfMemory);
    }
    const mwSize order = static_cast<mwSize>(in.subCount);
    plhs[0] = mxCreateSparse(order, order, static_cast<mwSize>(capacity), mxREAL);
    if (plhs[0] == nullptr) return fail(message::outOfMemory);
    // A host may make less room than asked (some allow no more than order
    // squared); the kernel is never let past it, and a call whose entries do
    // not all fit ends as one without memory.
    const uint32_t room = roomOf(plhs[0], capacity);
    if (room < entries) return fail(message::outOfMemory);

    WeightOutput<mwIndex> out{};
    out.value = mxGetPr(plhs[0]);
    out.rowIndex = mxGetIr(plhs[0]);
    out.colStart = mxGetJc(plhs[0]);
    out.capacity = room;
    buildWeights(in, out, WarningHook{printWarning, nullptr});
}
