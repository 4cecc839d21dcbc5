// The option that may follow tolvanik_affinity's six arguments, "threads", N, and its checks, on the same plain views as the arguments'; and the name of its query form, ("memory").
#pragma once

#include <cctype>
#include <cstdint>

#include "affinity_arguments.h"
#include "array_view.h"

namespace tolvanik {

// The name and the value of one option.
constexpr int affinityOptionSlots = 2;
constexpr int affinityMostInputs = affinitySlotCount + affinityOptionSlots;

namespace affinityOptionMessage {

// For an option name that is not "threads", and for a name without its value.
constexpr const char* name = "Options after SIGMAINT shall be \"threads\", N";
// Followed by the value where it is a real number: ", not 2.5".
constexpr const char* threads = "THREADS shall be a positive whole number";

}  // namespace affinityOptionMessage

// The counts as checkAffinityCounts takes them, with room for the option:
// more than eight inputs are too many.
const char* checkAffinityOptionCounts(int outputs, int inputs);

// What an adapter reads of the option's value: its first element, where it is a
// real number with one element.
extern const ArgumentReads affinityOptionReads;

// An option's name as its host gives it: the characters of a character row
// of at most 15 of them, or isText false for anything else (a longer text is
// no option's name either).
struct OptionName {
    bool isText;
    char text[16];
};

// Whether name is the option want (in lower case), as Octave's own functions
// take option names: in any case.
inline bool namesOption(const OptionName& name, const char* want) {
    if (!name.isText) return false;
    int k = 0;
    for (; want[k] != '\0'; ++k) {
        if (std::tolower(static_cast<unsigned char>(name.text[k])) != want[k]) return false;
    }
    return name.text[k] == '\0';
}

// Whether a call is the query of the memory left, tolvanik_affinity
// ("memory") or tolvanik_neighbours ("memory"): one input, that name in any
// case. Any other call of one input is a call of too few. Here in the header,
// so that tolvanik_neighbours takes it without the options' thread counts.
inline bool isMemoryQuery(int inputs, const OptionName& first) { return inputs == 1 && namesOption(first, "memory"); }

// Checks the options of a call with inputs arguments in all, after its six
// have passed: threads is 0 where none is given (the caller's default then),
// otherwise the given count, of which more than maxWorkerThreads are taken as
// that many. names and values hold the options' slots from the seventh on.
// Returns the message of the first fault, written into text where it gives
// the value, or nullptr.
const char* checkAffinityOptions(int inputs, const OptionName& name, const ArrayView& value, uint32_t& threads,
                                 AffinityText& text);

// The value of a thread count alone (Python's threads=, say): threads set
// from a positive whole number (more than maxWorkerThreads taken as that
// many), or the message, written into text where it gives the value.
const char* checkThreadCount(const ArrayView& value, uint32_t& threads, AffinityText& text);

// The thread count of a call: the one given, or the default (OMP_NUM_THREADS,
// or the process's cores up to the bandwidth limit), read on the caller's thread.
uint32_t affinityThreads(uint32_t given);

}  // namespace tolvanik
