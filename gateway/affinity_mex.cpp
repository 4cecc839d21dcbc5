// The MEX entry point of tolvanik_affinity: checks the six inputs, makes the neighbour lists inside, the matrix and the subgrid for the host.
#include <cstdint>
#include <cstdlib>

#include "affinity_arguments.h"
#include "affinity_image.h"
#include "affinity_memory.h"
#include "affinity_warnings.h"
#include "affinity_options.h"
#include "affinity_threaded.h"
#include "host_mex.h"
#include "messages.h"

using namespace tolvanik;

extern "C" TOLVANIK_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // tolvanik_affinity ("memory"): the figure of what is left that a call's
    // own check takes, for the checks of its callers.
    if (nrhs == 1) {
        OptionName first{};
        first.isText = mexHost::shortTextOf(prhs[0], first.text);
        if (isMemoryQuery(nrhs, first)) {
            double bytes = 0;
            if (const char* fault = memoryLeftAnswer(nlhs, bytes)) return mexHost::fail(fault);
            plhs[0] = mxCreateDoubleScalar(bytes);
            if (plhs[0] == nullptr) return mexHost::fail(affinityMessage::outOfMemory);
            return;
        }
    }
    if (const char* fault = checkAffinityOptionCounts(nlhs, nrhs)) return mexHost::fail(fault);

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
    // The option after the six: "threads", N.
    OptionName option{};
    ArrayView optionValue{};
    if (nrhs > affinitySlotCount) option.isText = mexHost::shortTextOf(prhs[affinitySlotCount], option.text);
    if (nrhs > affinitySlotCount + 1) optionValue = mexHost::viewOf(prhs[affinitySlotCount + 1], 0, affinityOptionReads);
    uint32_t threads = 0;
    AffinityText optionText;
    if (const char* fault = checkAffinityOptions(nrhs, option, optionValue, threads, optionText)) {
        return mexHost::fail(fault);
    }
    threads = affinityThreads(threads);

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
        doubles = imageAsFreshDoubles(data, elements, call.imageElements);
        if (doubles == nullptr) return mexHost::fail(affinityMessage::outOfMemory);
        image = doubles;
    }
    // The host's error routine does not return, so what the call holds is
    // given back before it ends.
    mxArray* matrix = nullptr;
    mxArray* subgrid = nullptr;
    auto failHolding = [&](const char* fault) {
        std::free(doubles);
        if (matrix != nullptr) mxDestroyArray(matrix);
        if (subgrid != nullptr) mxDestroyArray(subgrid);
        mexHost::fail(fault);
    };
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
    // The host's fresh arrays, untouched yet where it did not clear them: large
    // pages under them make their first writes cheaper.
    adviseHugePages(out.value, size_t{call.shape.entries} * sizeof(double));
    adviseHugePages(out.rowIndex, size_t{call.shape.entries} * sizeof(mwIndex));
    // The lists are made and given back inside, either way.
    if (const char* fault = fillAffinity(call, image, out, mxGetPr(subgrid), threads)) return failHolding(fault);

    AffinityText warning, nonFinite;
    const char* text = scaleWarning(call, image, out.value, call.shape.entries, warning);
    const char* notFinite = nonFiniteWarning(call, image, out, nonFinite);
    std::free(doubles);
    // The values that are not finite first: the scale is that of the others.
    if (notFinite != nullptr) mexHost::warn(affinityMessage::nonFiniteWarningId, notFinite);
    if (text != nullptr) mexHost::warn(affinityMessage::scaleWarningId, text);
    AffinityText spatial;
    if (const char* far = sigmaDistWarning(call, spatial)) mexHost::warn(affinityMessage::sigmaDistWarningId, far);
    plhs[0] = matrix;
    if (nlhs > 1) plhs[1] = subgrid;
    else mxDestroyArray(subgrid);
}
