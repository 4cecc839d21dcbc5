// The MEX entry point of tolvanik: checks the argument list, makes the host's sparse matrix, runs the kernel once.
#include <cstdint>

#include "mex.h"

#include "arguments.h"
#include "messages.h"
#include "weights.h"

#if defined(_WIN32)
#define TOLVANIK_EXPORT __declspec(dllexport)
#else
#define TOLVANIK_EXPORT __attribute__((visibility("default")))
#endif

using namespace tolvanik;

namespace {

// Ends the call through the host, whose error routine does not return. Callers
// still return right after it, so that no host could let a faulty call go on.
void fail(const char* text) { mexErrMsgTxt(text); }

ArrayClass classOf(const mxArray* a, bool isUint32) {
    if (isUint32) return ArrayClass::uint32Class;
    if (mxIsDouble(a)) return ArrayClass::doubleClass;
    if (mxIsInt32(a)) return ArrayClass::int32Class;
    return mxIsNumeric(a) ? ArrayClass::otherNumeric : ArrayClass::other;
}

ArrayView viewOf(const mxArray* a) {
    ArrayView v{};
    v.arrayClass = classOf(a, mxIsUint32(a));
    v.rows = mxGetM(a);
    v.cols = mxGetN(a);
    v.complex = mxIsComplex(a);
    v.sparse = mxIsSparse(a);
    v.data = mxGetData(a);
    // A double is read from its data; other numbers through the host, which
    // is asked only when there is a first element to give.
    if (v.arrayClass == ArrayClass::other || v.rows == 0 || v.cols == 0) {
        v.first = 0;
    } else if (v.arrayClass == ArrayClass::doubleClass && !v.sparse) {
        v.first = *static_cast<const double*>(v.data);
    } else {
        v.first = mxGetScalar(a);
    }
    return v;
}

void printWarning(void*, const char* text) { mexPrintf("%s", text); }

}  // namespace

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = checkCounts(nlhs, nrhs)) return fail(fault);

    ArrayView args[slotCount];
    for (int slot = 0; slot < slotCount; ++slot) args[slot] = viewOf(prhs[slot]);
    WeightInputs in{};
    if (const char* fault = checkArguments(args, in)) return fail(fault);

    const uint32_t capacity = in.nbrStart[in.subCount];
    const mwSize order = static_cast<mwSize>(in.subCount);
    plhs[0] = mxCreateSparse(order, order, static_cast<mwSize>(capacity), mxREAL);
    if (plhs[0] == nullptr) return fail(message::outOfMemory);

    WeightOutput<mwIndex> out{};
    out.value = mxGetPr(plhs[0]);
    out.rowIndex = mxGetIr(plhs[0]);
    out.colStart = mxGetJc(plhs[0]);
    out.capacity = capacity;
    buildWeights(in, out, WarningHook{printWarning, nullptr});
}
