// The MEX entry point of tolvanik_neighbours: checks the four inputs, makes the six outputs at their exact sizes, fills them once; and the query form ("memory").
#include <cstdint>

#include "affinity_memory.h"
#include "affinity_options.h"
#include "host_mex.h"
#include "messages.h"
#include "neighbours.h"
#include "neighbours_arguments.h"

using namespace tolvanik;

namespace {

// The values double as positions in plhs, so their order is the order in which the caller receives
// the outputs.
enum Output { subgridOutput, subRowsOutput, subColsOutput, nbrIndexOutput, nbrStartOutput, nbrRowOutput };

// Skips null entries, so it also serves a set of which only some arrays could be made.
void destroyAll(mxArray* (&outputs)[neighbourOutputCount]) {
    for (mxArray* made : outputs) {
        if (made != nullptr) mxDestroyArray(made);
    }
}

}  // namespace

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // tolvanik_neighbours ("memory"): the figure of what is left that the
    // modules' own checks take, as tolvanik_affinity answers it, for callers
    // that have this module alone.
    if (nrhs == 1) {
        OptionName first{};
        first.isText = mexHost::shortTextOf(prhs[0], first.text);
        if (isMemoryQuery(nrhs, first)) {
            double bytes = 0;
            if (const char* fault = memoryLeftAnswer(nlhs, bytes)) return mexHost::fail(fault);
            plhs[0] = mxCreateDoubleScalar(bytes);
            if (plhs[0] == nullptr) return mexHost::fail(neighbourMessage::outOfMemory);
            return;
        }
    }
    if (const char* fault = checkNeighbourCounts(nlhs, nrhs)) return mexHost::fail(fault);

    ArrayView args[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) args[slot] = mexHost::viewOf(prhs[slot], slot, neighbourReads);
    NeighbourGrid grid{};
    NeighbourShape shape{};
    if (const char* fault = checkNeighbourArguments(args, grid, shape)) return mexHost::fail(fault);
    if (const char* fault = checkNeighbourRoom(shape)) return mexHost::fail(fault);

    // Each array is made by the host's own zeros; those not asked for are given back.
    const uint64_t subCount = shape.subCount, entries = shape.entries;
    if (!fitsIndex<mwSize>(entries) || !fitsIndex<mwSize>(subCount + 1)) return mexHost::fail(neighbourMessage::outOfMemory);
    mxArray* outputs[neighbourOutputCount] = {};
    outputs[subgridOutput] = mexHost::zerosColumn(subCount, "double", mxDOUBLE_CLASS);
    outputs[subRowsOutput] = mxCreateDoubleScalar(shape.subRows);
    outputs[subColsOutput] = mxCreateDoubleScalar(shape.subCols);
    outputs[nbrIndexOutput] = mexHost::zerosColumn(entries, "uint32", mxUINT32_CLASS);
    outputs[nbrStartOutput] = mexHost::zerosColumn(subCount + 1, "uint32", mxUINT32_CLASS);
    outputs[nbrRowOutput] = mexHost::zerosColumn(entries, "int32", mxINT32_CLASS);
    for (mxArray* output : outputs) {
        if (output != nullptr) continue;
        destroyAll(outputs);
        return mexHost::fail(neighbourMessage::outOfMemory);
    }

    NeighbourOutput out{};
    out.subgrid = mxGetPr(outputs[subgridOutput]);
    out.nbrIndex = static_cast<uint32_t*>(mxGetData(outputs[nbrIndexOutput]));
    out.nbrStart = static_cast<uint32_t*>(mxGetData(outputs[nbrStartOutput]));
    out.nbrRow = static_cast<int32_t*>(mxGetData(outputs[nbrRowOutput]));
    if (!buildNeighbours(grid, shape, out)) {
        destroyAll(outputs);
        return mexHost::fail(neighbourMessage::miscounted);
    }

    // A call with no outputs still fills the first, as ans.
    const int given = nlhs > 0 ? nlhs : 1;
    for (int k = 0; k < neighbourOutputCount; ++k) {
        if (k < given) plhs[k] = outputs[k];
        else mxDestroyArray(outputs[k]);
    }
}
