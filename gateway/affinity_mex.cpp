// The MEX entry point of tolvanik_affinity: checks the six inputs, makes the neighbour lists inside, the matrix and the subgrid for the host.
#include <cstdint>
#include <cstdlib>

#include "affinity_arguments.h"
#include "host_mex.h"
#include "messages.h"

using namespace tolvanik;

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const char* fault = checkAffinityCounts(nlhs, nrhs)) return mexHost::fail(fault);

    ArrayView args[affinitySlotCount] = {};
    for (int slot = 0; slot < affinitySlotCount; ++slot) args[slot] = mexHost::viewOf(prhs[slot], slot, affinityReads);
    // The extent is asked only of an array that may be an image.
    ImageExtent extent{};
    const ElementClass elements = mexHost::elementClassOf<ElementClass>(prhs[affinityImageSlot]);
    if (elements != ElementClass::none) {
        const mexHost::Extent3 e = mexHost::extentOf(prhs[affinityImageSlot]);
        extent = ImageExtent{e.first, e.second, e.rest};
    }
    AffinityCall call{};
    AffinityText named;
    if (const char* fault = checkAffinityArguments(args, extent, call, named)) return mexHost::fail(fault);

    // Everything that the call holds at once, refused before any of it is
    // made; Octave copies the matrix once on its way back.
    const bool converted = elements != ElementClass::float64;
    AffinityText room;
    if (const char* fault = checkAffinityRoom(affinityBytes(call, converted, sizeof(mwIndex), 2), room)) {
        return mexHost::fail(fault);
    }
    const uint64_t subCount = call.shape.subCount, entries = call.shape.entries;
    if (!fitsIndex<mwSize>(entries) || !fitsIndex<mwSize>(2 * subCount)) return mexHost::fail(affinityMessage::outOfMemory);

    const void* data = mxGetData(prhs[affinityImageSlot]);
    double* doubles = nullptr;
    const double* image = static_cast<const double*>(data);
    if (converted) {
        doubles = allocateArray<double>(call.imageElements);
        if (doubles == nullptr) return mexHost::fail(affinityMessage::outOfMemory);
        imageAsDoubles(data, elements, call.imageElements, doubles);
        image = doubles;
    }
    // The host's error routine does not return, so what the call holds is
    // given back before it ends.
    AffinityLists lists;
    mxArray* matrix = nullptr;
    mxArray* subgrid = nullptr;
    auto failHolding = [&](const char* fault) {
        lists.drop();
        std::free(doubles);
        if (matrix != nullptr) mxDestroyArray(matrix);
        if (subgrid != nullptr) mxDestroyArray(subgrid);
        mexHost::fail(fault);
    };
    if (const char* fault = lists.make(call)) return failHolding(fault);

    const mwSize order = static_cast<mwSize>(subCount);
    matrix = mxCreateSparse(order, order, static_cast<mwSize>(entries), mxREAL);
    if (matrix == nullptr) return failHolding(affinityMessage::outOfMemory);
    if (mexHost::roomOf(matrix, call.shape.entries) < call.shape.entries) {
        return failHolding(affinityMessage::outOfMemory);
    }
    subgrid = mexHost::zerosArray(subCount, 2, "double", mxDOUBLE_CLASS);
    if (subgrid == nullptr) return failHolding(affinityMessage::outOfMemory);
    WeightOutput<mwIndex> out{};
    out.value = mxGetPr(matrix);
    out.rowIndex = mxGetIr(matrix);
    out.colStart = mxGetJc(matrix);
    out.capacity = call.shape.entries;
    buildAffinity(call, lists, image, out, mxGetPr(subgrid));

    lists.drop();
    AffinityText warning;
    const char* text = scaleWarning(call, image, out.value, call.shape.entries, warning);
    std::free(doubles);
    if (text != nullptr) mexHost::warn(affinityMessage::scaleWarningId, text);
    AffinityText spatial;
    if (const char* far = sigmaDistWarning(call, spatial)) mexHost::warn(affinityMessage::sigmaDistWarningId, far);
    plhs[0] = matrix;
    if (nlhs > 1) plhs[1] = subgrid;
    else mxDestroyArray(subgrid);
}
