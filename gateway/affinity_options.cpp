// The "threads", N option of tolvanik_affinity: its counts, its name, its value.
#include "affinity_options.h"

#include <cmath>
#include <cstdio>

#include "messages.h"
#include "neighbours_arguments.h"
#include "thread_count.h"
#include "worker_threads.h"

namespace tolvanik {

namespace {

bool namesThreads(const OptionName& name) { return namesOption(name, "threads"); }

}  // namespace

// With seven inputs, a usage fault from the shared count check is dropped here, and
// checkAffinityOptions then refuses the name that lacks its value.
const char* checkAffinityOptionCounts(int outputs, int inputs) {
    if (const char* fault = checkCallCounts(outputs, inputs, affinityMostInputs, affinityOutputCount,
                                            affinityMessage::usage)) {
        // Six or more inputs are not too few here.
        if (fault != affinityMessage::usage || inputs < affinitySlotCount) return fault;
    }
    return nullptr;
}

// The slot number is ignored, so the entry points pass 0 for the option's value although it is the
// eighth input.
const ArgumentReads affinityOptionReads{[](int, const ArrayView&) { return false; },
                                        [](int, const ArrayView& a) { return readsNeighbourScalar(a); }};

const char* checkAffinityOptions(int inputs, const OptionName& name, const ArrayView& value, uint32_t& threads,
                                 AffinityText& text) {
    threads = 0;
    if (inputs <= affinitySlotCount) return nullptr;
    // The count is tested first, so seven inputs are refused whatever the name says, and value is
    // read only when it was given.
    if (inputs != affinityMostInputs || !namesThreads(name)) return affinityOptionMessage::name;
    return checkThreadCount(value, threads, text);
}

const char* checkThreadCount(const ArrayView& value, uint32_t& threads, AffinityText& text) {
    threads = 0;
    const double x = value.first;
    // Written as !(x >= 1) so that NaN is refused along with 0 and -3; infinity needs its own test
    // because it equals its own trunc.
    if (!readsNeighbourScalar(value) || !(x >= 1) || std::isinf(x) || x != std::trunc(x)) {
        if (!readsNeighbourScalar(value)) return affinityOptionMessage::threads;
        // As Octave prints them: NaN, Inf, -Inf, and numbers to six digits.
        if (std::isnan(x)) std::snprintf(text.text, sizeof text.text, "%s, not NaN", affinityOptionMessage::threads);
        else if (std::isinf(x)) {
            std::snprintf(text.text, sizeof text.text, "%s, not %sInf", affinityOptionMessage::threads, x < 0 ? "-" : "");
        } else std::snprintf(text.text, sizeof text.text, "%s, not %g", affinityOptionMessage::threads, x);
        return text.text;
    }
    // Compared as a double before the cast, since converting a value such as 1e10 to uint32_t
    // would be undefined.
    threads = x > maxWorkerThreads ? maxWorkerThreads : static_cast<uint32_t>(x);
    return nullptr;
}

// Zero can stand for no option because checkThreadCount accepts nothing below 1.
uint32_t affinityThreads(uint32_t given) { return given != 0 ? given : defaultThreadCount(); }

}  // namespace tolvanik
