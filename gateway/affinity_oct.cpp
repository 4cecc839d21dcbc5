// The Octave-native entry point of tolvanik_affinity: the same checks and kernels as the MEX module, into arrays that Octave adopts.
#include <cstdint>
#include <cstdlib>

#include "affinity_arguments.h"
#include "affinity_image.h"
#include "affinity_memory.h"
#include "affinity_warnings.h"
#include "affinity_options.h"
#include "affinity_threaded.h"
#include "host_oct.h"
#include "messages.h"
#include "tolvanik_affinity_help.h"

using namespace tolvanik;

// The help text is that of tolvanik_affinity.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik_affinity, args, nargout, TOLVANIK_AFFINITY_HELP)
{
    const char* const name = "tolvanik_affinity";
    const int inputs = args.length();
    // tolvanik_affinity ("memory"): the figure of what is left that a call's
    // own check takes, for the checks of its callers.
    if (inputs == 1) {
        OptionName first{};
        first.isText = octHost::shortTextOf(args(0), first.text);
        if (isMemoryQuery(inputs, first)) {
            double bytes = 0;
            if (const char* fault = memoryLeftAnswer(nargout, bytes)) {
                if (fault == neighbourMessage::tooManyOutputs) octHost::failCall(name, fault);
                octHost::fail(name, fault);
            }
            return octave_value(bytes);
        }
    }
    if (const char* fault = checkAffinityOptionCounts(nargout, inputs)) {
        if (fault == affinityMessage::usage) print_usage();
        octHost::failCall(name, fault);
    }

    octHost::Holders<affinitySlotCount> holders;
    ArrayView views[affinitySlotCount] = {};
    for (int slot = 0; slot < affinitySlotCount; ++slot) {
        views[slot] = octHost::viewOf(args(slot), slot, affinityReads, holders);
    }
    const octave_value& imageArg = args(affinityImageSlot);
    ImageExtent extent{};
    if (views[affinityImageSlot].arrayClass != ArrayClass::other) {
        const octHost::Extent3 e = octHost::extentOf(imageArg);
        extent = ImageExtent{e.first, e.second, e.rest};
    }
    AffinityCall call{};
    AffinityText named;
    if (const char* fault = checkAffinityArguments(views, extent, call, named)) octHost::fail(name, fault);
    // The option after the six: "threads", N.
    OptionName option{};
    ArrayView optionValue{};
    octHost::Holders<1> optionHolders;
    if (inputs > affinitySlotCount) option.isText = octHost::shortTextOf(args(affinitySlotCount), option.text);
    if (inputs > affinitySlotCount + 1) {
        optionValue = octHost::viewOf(args(affinitySlotCount + 1), 0, affinityOptionReads, optionHolders);
    }
    uint32_t threads = 0;
    AffinityText optionText;
    if (const char* fault = checkAffinityOptions(inputs, option, optionValue, threads, optionText)) {
        octHost::fail(name, fault);
    }
    threads = affinityThreads(threads);

    // Everything that the call holds at once, refused before any of it is made.
    const bool converted = !imageArg.is_double_type();
    AffinityText room;
    if (const char* fault = checkAffinityRoom(affinityBytes(call, converted, sizeof(octave_idx_type), 1), room)) {
        octHost::fail(name, fault);
    }
    const uint64_t subCount = call.shape.subCount, entries = call.shape.entries;
    if (!fitsIndex<octave_idx_type>(entries) || !fitsIndex<octave_idx_type>(2 * subCount)) {
        octHost::fail(name, affinityMessage::outOfMemory);
    }
    // Any numeric or logical class as its values, as double takes it, into
    // an array of the module's own on large pages; a double image is shared,
    // not copied.
    const NDArray shared = converted ? NDArray() : imageArg.array_value();
    double* doubles = nullptr;
    if (converted) {
        octHost::withElementsOf<ElementClass>(imageArg, [&](ElementClass elements, const void* data) {
            if (elements != ElementClass::none) doubles = imageAsFreshDoubles(data, elements, call.imageElements);
        });
        if (doubles == nullptr) octHost::fail(name, affinityMessage::outOfMemory);
    }
    const double* const image = converted ? doubles : shared.data();

    octHost::Buffer<octave_idx_type> colStart, rowIndex;
    octHost::Buffer<double> value, subgrid;
    const char* fault = nullptr;
    if (!colStart.allocate(subCount + 1) || !rowIndex.allocate(entries) || !value.allocate(entries) ||
        !subgrid.allocate(2 * subCount)) {
        fault = affinityMessage::outOfMemory;
    }
    // The lists are made and given back inside, either way.
    const WeightOutput<octave_idx_type> out{colStart.data, rowIndex.data, value.data, call.shape.entries};
    octHost::Interrupts interrupts;
    if (fault == nullptr) fault = fillAffinity(call, image, out, subgrid.data, threads, interrupts.hook());
    if (interrupts.caught) {
        std::free(doubles);
        interrupts.raiseCaught();
    }
    if (fault != nullptr) {
        std::free(doubles);
        octHost::fail(name, fault);
    }

    AffinityText warning, nonFinite;
    const char* text = scaleWarning(call, image, value.data, call.shape.entries, warning);
    const char* notFinite = nonFiniteWarning(call, image, out, nonFinite);
    std::free(doubles);
    // The values that are not finite first: the scale is that of the others.
    if (notFinite != nullptr) octHost::warn(name, affinityMessage::nonFiniteWarningId, notFinite);
    if (text != nullptr) octHost::warn(name, affinityMessage::scaleWarningId, text);
    AffinityText spatial;
    if (const char* far = sigmaDistWarning(call, spatial)) {
        octHost::warn(name, affinityMessage::sigmaDistWarningId, far);
    }
    octave_value_list outputs(affinityOutputCount);
    outputs(0) = octHost::adoptSparse(static_cast<octave_idx_type>(subCount), call.shape.entries, value, rowIndex,
                                      colStart);
    outputs(1) = octHost::adoptColumn<NDArray>(subgrid, subCount, 2);
    return outputs;
}
