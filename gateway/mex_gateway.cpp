// The MEX entry point of tolvanik: checks the argument list, makes the host's sparse matrix, runs the kernel once.
#include <cstdint>
#include <initializer_list>

#include "mex.h"

#include "checks.h"
#include "int32.h"
#include "messages.h"
#include "weights.h"

#if defined(_WIN32)
#define TOLVANIK_EXPORT __declspec(dllexport)
#else
#define TOLVANIK_EXPORT __attribute__((visibility("default")))
#endif

using namespace tolvanik;

namespace {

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

// Ends the call through the host, whose error routine does not return. Callers
// still return right after it, so that no host could let a faulty call go on.
void fail(const char* text) { mexErrMsgTxt(text); }

// rows times columns as a 32-bit host would count them.
int32_t count32(const mxArray* a) { return wrapMul(wrapCount(mxGetM(a)), wrapCount(mxGetN(a))); }

// Whether the true element count fits a 32-bit signed index.
bool fitsInt32(const mxArray* a) {
    const uint64_t m = mxGetM(a), n = mxGetN(a);
    return n == 0 || m <= static_cast<uint64_t>(int32Max) / n;
}

bool isRealFull(const mxArray* a) { return !mxIsComplex(a) && !mxIsSparse(a); }

bool isDimension(const mxArray* a) { return mxIsNumeric(a) && isRealFull(a) && !mxIsEmpty(a); }

// The first element of a subgrid dimension, as a double, converted to an integer.
int32_t dimension(const mxArray* a) {
    const double first = mxIsDouble(a) ? *static_cast<const double*>(mxGetData(a)) : mxGetScalar(a);
    return toInt32(first);
}

void printWarning(void*, const char* text) { mexPrintf("%s", text); }

}  // namespace

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < slotCount) return fail(message::inputCount);
    if (nlhs > 1) return fail(message::outputCount);

    const mxArray* image = prhs[imageSlot];
    const mxArray* nbrIndex = prhs[nbrIndexSlot];
    const mxArray* nbrStart = prhs[nbrStartSlot];
    const mxArray* subgrid = prhs[subgridSlot];
    const mxArray* nbrRow = prhs[nbrRowSlot];

    const int32_t imageRows = wrapCount(mxGetM(image));
    const int32_t pixelCount = wrapMul(imageRows, wrapCount(mxGetN(image)));
    const mxArray* subRows = prhs[subRowsSlot];
    const mxArray* subCols = prhs[subColsSlot];
    if (!isDimension(subRows) || !isDimension(subCols)) return fail(message::subgridDimensions);
    const int32_t subCount = wrapMul(dimension(subRows), dimension(subCols));

    if (subCount != count32(subgrid)) return fail(message::subgridSize);
    const bool indexIsUint32 = mxIsUint32(nbrIndex);
    const bool startIsUint32 = mxIsUint32(nbrStart);
    if (!indexIsUint32 || !startIsUint32) return fail(message::indexClass);
    if (count32(nbrStart) != wrapAdd(subCount, 1)) return fail(message::indexRepresentation);

    if (!mxIsDouble(image) || !isRealFull(image)) return fail(message::imageClass);
    if (!mxIsDouble(subgrid) || !isRealFull(subgrid)) return fail(message::subgridClass);
    if (!(mxIsInt32(nbrRow) || mxIsUint32(nbrRow)) || !isRealFull(nbrRow)) return fail(message::rowClass);
    for (Slot slot : {unitDist2Slot, sigmaDistSlot, sigmaIntSlot}) {
        if (!mxIsNumeric(prhs[slot]) || mxIsEmpty(prhs[slot])) return fail(message::scalarClass);
    }
    for (const mxArray* a : {image, subgrid, nbrIndex, nbrStart, nbrRow}) {
        if (!fitsInt32(a)) return fail(message::arraySize);
    }
    if (imageRows == 0 && subCount > 0) return fail(message::emptyImage);

    WeightInputs in{};
    in.image = mxGetPr(image);
    in.imageRows = imageRows;
    in.pixelCount = pixelCount;
    in.subgrid = static_cast<const double*>(mxGetData(subgrid));
    in.subCount = subCount;
    in.nbrStart = static_cast<const uint32_t*>(mxGetData(nbrStart));
    in.nbrIndex = static_cast<const uint32_t*>(mxGetData(nbrIndex));
    in.nbrIndexCount = static_cast<uint32_t>(count32(nbrIndex));
    in.nbrRow = static_cast<const int32_t*>(mxGetData(nbrRow));
    in.nbrRowCount = static_cast<uint32_t>(count32(nbrRow));
    if (const char* fault = checkNeighbourLists(in.nbrStart, subCount, in.nbrIndexCount, in.nbrRow,
                                                in.nbrRowCount)) {
        return fail(fault);
    }

    const uint32_t capacity = in.nbrStart[subCount];
    plhs[0] = mxCreateSparse(static_cast<mwSize>(subCount), static_cast<mwSize>(subCount),
                             static_cast<mwSize>(capacity), mxREAL);
    if (plhs[0] == nullptr) return fail(message::outOfMemory);

    WeightOutput<mwIndex> out{};
    out.value = mxGetPr(plhs[0]);
    out.rowIndex = mxGetIr(plhs[0]);
    out.colStart = mxGetJc(plhs[0]);
    out.capacity = capacity;

    in.unitDist2 = mxGetScalar(prhs[unitDist2Slot]);
    in.sigmaDist = mxGetScalar(prhs[sigmaDistSlot]);
    in.sigmaInt = mxGetScalar(prhs[sigmaIntSlot]);

    buildWeights(in, out, WarningHook{printWarning, nullptr});
}
