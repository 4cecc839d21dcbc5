// The MEX entry point of tolvanik_neighbours: checks the four inputs, makes the six outputs at their exact sizes, fills them once.
#include <cstdint>
#include <limits>

#include "mex.h"

#include "messages.h"
#include "mex_shared.h"
#include "neighbour_arguments.h"
#include "neighbours.h"

using namespace tolvanik;

namespace {

// Ends the call through the host, whose error routine does not return.
void fail(const char* text) { mexErrMsgTxt(text); }

const char* countMessage(NeighbourCountFault fault) {
    switch (fault) {
        case NeighbourCountFault::tooManyInputs: return neighbourMessage::tooManyInputs;
        case NeighbourCountFault::tooManyOutputs: return neighbourMessage::tooManyOutputs;
        case NeighbourCountFault::tooFewInputs: return neighbourMessage::usage;
        case NeighbourCountFault::none: break;
    }
    return nullptr;
}

ArrayView viewOf(const mxArray* a) {
    ArrayView v = shapeOf(a);
    if (readsNeighbourScalar(v)) v.first = mxGetScalar(a);
    return v;
}

// Whether the host's array sizes hold a count: 32 bits on 32-bit hosts.
bool fitsHost(uint64_t count) { return count <= static_cast<uint64_t>(std::numeric_limits<mwSize>::max()); }

// A count-by-1 array of zeros of the class, from the host's zeros function
// (through builtin, past any function of the user's of that name), or null
// where the host could not make it or made something else.
mxArray* zerosColumn(uint64_t count, const char* className, mxClassID classId) {
    mxArray* args[4] = {mxCreateString("zeros"), mxCreateDoubleScalar(static_cast<double>(count)),
                        mxCreateDoubleScalar(1), mxCreateString(className)};
    // With the trap, a zeros that fails (no memory) hands back its error
    // instead of ending the call with its own message.
    mxArray* column = nullptr;
    bool made = true;
    for (const mxArray* arg : args) made = made && arg != nullptr;
    mxArray* error = made ? mexCallMATLABWithTrap(1, &column, 4, args, "builtin") : nullptr;
    for (mxArray* arg : args) {
        if (arg != nullptr) mxDestroyArray(arg);
    }
    if (error != nullptr) mxDestroyArray(error);
    if (!made || error != nullptr || column == nullptr) return nullptr;
    if (mxGetClassID(column) != classId || mxIsComplex(column) || mxIsSparse(column) ||
        mxGetNumberOfDimensions(column) != 2 || static_cast<uint64_t>(mxGetM(column)) != count ||
        mxGetN(column) != 1 || (count > 0 && mxGetData(column) == nullptr)) {
        mxDestroyArray(column);
        return nullptr;
    }
    return column;
}

enum Output { subgridOutput, subRowsOutput, subColsOutput, nbrIndexOutput, nbrStartOutput, nbrRowOutput };

}  // namespace

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = countMessage(checkNeighbourCounts(nlhs, nrhs))) return fail(fault);

    ArrayView args[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) args[slot] = viewOf(prhs[slot]);
    NeighbourGrid grid{};
    NeighbourShape shape{};
    if (const char* fault = checkNeighbourArguments(args, grid, shape)) return fail(fault);
    if (const char* fault = checkNeighbourRoom(shape)) return fail(fault);

    // Each array is made by the host's own zeros, which hands back an array
    // of the host's that goes back to the caller as it is; an array made by
    // mxCreate* is copied once more on its way back (by Octave), which would
    // double the call's memory and time. Those not asked for are given back.
    const uint64_t subCount = shape.subCount, entries = shape.entries;
    if (!fitsHost(entries) || !fitsHost(subCount + 1)) return fail(neighbourMessage::outOfMemory);
    mxArray* outputs[neighbourOutputCount] = {};
    outputs[subgridOutput] = zerosColumn(subCount, "double", mxDOUBLE_CLASS);
    outputs[subRowsOutput] = mxCreateDoubleScalar(shape.subRows);
    outputs[subColsOutput] = mxCreateDoubleScalar(shape.subCols);
    outputs[nbrIndexOutput] = zerosColumn(entries, "uint32", mxUINT32_CLASS);
    outputs[nbrStartOutput] = zerosColumn(subCount + 1, "uint32", mxUINT32_CLASS);
    outputs[nbrRowOutput] = zerosColumn(entries, "int32", mxINT32_CLASS);
    for (mxArray* output : outputs) {
        if (output != nullptr) continue;
        for (mxArray* made : outputs) {
            if (made != nullptr) mxDestroyArray(made);
        }
        return fail(neighbourMessage::outOfMemory);
    }

    NeighbourOutput out{};
    out.subgrid = mxGetPr(outputs[subgridOutput]);
    out.nbrIndex = static_cast<uint32_t*>(mxGetData(outputs[nbrIndexOutput]));
    out.nbrStart = static_cast<uint32_t*>(mxGetData(outputs[nbrStartOutput]));
    out.nbrRow = static_cast<int32_t*>(mxGetData(outputs[nbrRowOutput]));
    if (!buildNeighbours(grid, shape, out)) {
        for (mxArray* made : outputs) mxDestroyArray(made);
        return fail(neighbourMessage::miscounted);
    }

    // A call with no outputs still fills the first, as ans.
    const int given = nlhs > 0 ? nlhs : 1;
    for (int k = 0; k < neighbourOutputCount; ++k) {
        if (k < given) plhs[k] = outputs[k];
        else mxDestroyArray(outputs[k]);
    }
}
