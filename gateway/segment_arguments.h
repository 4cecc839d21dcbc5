// The argument checks of a tolvanik_segment_graph call (the labels of a graph that tolvanik_affinity made), on the same plain views of the host's arrays as the other functions'.
#pragma once

#include <cstdint>

#include "affinity_options.h"
#include "array_view.h"

namespace tolvanik {

enum SegmentSlot {
    segmentGraphSlot,
    segmentSubRowsSlot,
    segmentSubColsSlot,
    segmentCountSlot,
    segmentNameSlot,
    segmentSigmaIntSlot,
    segmentStepSlot,
    segmentSlotCount
};

// Two options at most after the seven, each a name and its value: "threads", N and "progress", TF.
constexpr int segmentOptionCount = 2;
constexpr int segmentMostInputs = segmentSlotCount + 2 * segmentOptionCount;

// labels, the count of segments made, the seconds of the steps.
constexpr int segmentOutputCount = 3;

namespace segmentArgumentMessage {

constexpr const char* usage =
    "Invalid call to tolvanik_segment_graph.  Correct usage is: [labels, made, seconds] = tolvanik_segment_graph (W, "
    "subRows, subCols, segments, name, sigmaInt, step)";
constexpr const char* graphClass = "W shall be a real sparse matrix of type DOUBLE";
constexpr const char* subgridSize = "SUBROWS and SUBCOLS shall be positive whole numbers whose product is below 2^31";
constexpr const char* graphSize = "W shall be a square matrix of SUBROWS * SUBCOLS rows";
constexpr const char* segmentsLarge = "SEGMENTS shall be below 2^32";
constexpr const char* name = "NAME must be a string";
constexpr const char* optionName = "Options after STEP shall be \"threads\", N and \"progress\", true or false";
constexpr const char* progress = "PROGRESS shall be true or false";

}  // namespace segmentArgumentMessage

// The message for faulty counts, in the order that Octave tests them for an
// m-file (too many inputs, too many outputs, then too few inputs), or nullptr.
const char* checkSegmentCounts(int outputs, int inputs);

// What an adapter reads: the value of the scalars, where they are a real
// number with one element; no slot's data (the entry point takes the graph's
// and the name's itself, once the checks have passed).
extern const ArgumentReads segmentReads;
// And of an option's value: its first element, where it is a real number or
// a logical with one element.
extern const ArgumentReads segmentOptionReads;

// Everything a call needs once its arguments have passed.
struct SegmentGraphCall {
    uint64_t subRows;
    uint64_t subCols;
    uint32_t segments;
    double sigmaInt;
    uint64_t step;
    uint32_t threads;  // 0 where none is given: the caller's default then
    bool progress;
};

// Checks the seven inputs in their order and returns the message of the
// first fault, or nullptr after filling in call. Nothing is allocated.
const char* checkSegmentArguments(const ArrayView (&args)[segmentSlotCount], SegmentGraphCall& call);

// The options after the seven, names[k] and values[k] the k-th pair (of
// inputs - segmentSlotCount slots in all), each name at most once, in any
// case and order. Returns the message of the first fault, written into text
// where it gives the value, or nullptr after setting call's threads and progress.
const char* checkSegmentOptions(int inputs, const OptionName (&names)[segmentOptionCount],
                                const ArrayView (&values)[segmentOptionCount], SegmentGraphCall& call,
                                AffinityText& text);

}  // namespace tolvanik
