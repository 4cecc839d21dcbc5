// The host-free work of a tolvanik_affinity call on several threads: its lists on pages fit for a fresh fill, and its weights in blocks, one thread a block.
#pragma once

#include <cstdint>

#include "affinity_arguments.h"
#include "affinity_image.h"
#include "affinity_lists.h"
#include "fused_affinity.h"
#include "huge_pages.h"
#include "messages.h"
#include "threaded_weights.h"

namespace tolvanik {

// What AffinityLists::make does, on up to threads threads (runs of subgrid
// columns, the caller's own thread among them), with large pages asked for
// under each list before it is first written, so that the first touch of a
// fresh list costs one fault per 2 MiB rather than per 4 KiB. drop() gives
// them back as make's. The message where memory runs out or the lists come
// out other than counted, or nullptr.
const char* makeAffinityLists(AffinityLists& lists, const AffinityCall& call, uint32_t threads);

// Copies count elements of the class at data into a fresh array of doubles on
// large pages, given back by free; null where memory runs out.
double* imageAsFreshDoubles(const void* data, ElementClass elementClass, uint64_t count);

// What buildAffinity writes, bit for bit, with the weights filled on up to
// threads threads (one a block of columns of about equal work, the caller's
// own among them; calls too small for that many stay on fewer). Nothing here
// calls the host: an adapter calls this on its own thread, with threads from
// affinityThreads, and reports what the call found after it returns.
template <typename Index>
void buildAffinityThreaded(const AffinityCall& call, const AffinityLists& lists, const double* image,
                           const WeightOutput<Index>& out, double* subgridOut, uint32_t threads) {
    const uint32_t subCount = call.shape.subCount, rows = call.grid.imageRows;
    const Threading threading = threadingOf(threads);
    if (call.channels == 1) {
        const WeightInputs in = weightInputsOf(call, lists, image, 0, subCount);
        // Every centre of these lists lies in the image: the hook is never called.
        buildWeightsThreaded(in, out, WarningHook{[](void*, const char*) {}, nullptr}, threading);
    } else {
        const ColourInputs in = colourInputsOf(call, lists, image, 0, subCount);
        buildColourWeightsThreaded(in, out, threading);
    }
    for (uint32_t j = 0; j < subCount; ++j) {
        const uint32_t pixel = static_cast<uint32_t>(lists.subgrid[j]) - 1u;
        subgridOut[j] = static_cast<double>(pixel % rows + 1);
        subgridOut[subCount + j] = static_cast<double>(pixel / rows + 1);
    }
}

// The weights of a call into out (capacity the lists' entries) and its
// subgrid into subgridOut (S x 2), bit for bit buildAffinity's, on up to
// threads threads: straight from the grid, a few subgrid columns' lists at a
// time in each thread's own buffer, or, where one subgrid column's lists are
// too long for that, from whole lists made first (on large pages). The
// message where memory runs out or the lists come out other than counted, or
// nullptr. Nothing here calls the host. stop is asked between groups of
// subgrid columns on the caller's thread (not on the way through whole
// lists, which only a disc of millions of entries a column takes); where it
// said stop, out is unfinished and nullptr is returned: the host knows from
// its own hook.
template <typename Index>
const char* fillAffinity(const AffinityCall& call, const double* image, const WeightOutput<Index>& out,
                         double* subgridOut, uint32_t threads, StopHook stop = StopHook{}) {
    const GridWeightInputs in{call.grid,      call.shape,     image,         call.channels,
                              call.unitDist2, call.sigmaDist, call.sigmaInt, stop};
    switch (buildGridWeights(in, out, subgridOut, threads, defaultMinBlockEntries)) {
        case GridWeightResult::done: return nullptr;
        case GridWeightResult::stopped: return nullptr;
        case GridWeightResult::outOfMemory: return affinityMessage::outOfMemory;
        case GridWeightResult::miscounted: return neighbourMessage::miscounted;
        case GridWeightResult::tooLong: break;
    }
    AffinityLists lists;
    const char* fault = makeAffinityLists(lists, call, threads);
    if (fault == nullptr) buildAffinityThreaded(call, lists, image, out, subgridOut, threads);
    lists.drop();
    return fault;
}

}  // namespace tolvanik
