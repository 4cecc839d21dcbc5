// The argument checks of a tolvanik_segment_graph call, in the order of its inputs, then its options.
#include "segment_arguments.h"

#include <cmath>

#include "messages.h"
#include "neighbours_arguments.h"

namespace tolvanik {

namespace {

// True for a finite whole number of at least least. NaN fails the first comparison; infinity needs
// its own test because it equals its own truncation. Callers may convert a.first to an integer
// only after this and an upper bound.
bool isWholeAtLeast(const ArrayView& a, double least) {
    const double x = a.first;
    return readsNeighbourScalar(a) && x >= least && !std::isinf(x) && x == std::trunc(x);
}

// NaN fails the comparison with 0, so only infinity is tested apart.
bool isPositiveFinite(const ArrayView& a) {
    return readsNeighbourScalar(a) && a.first > 0 && !std::isinf(a.first);
}

}  // namespace

// Lets 8 or 10 inputs through too: an option name without its value is refused later, by
// checkSegmentOptions.
const char* checkSegmentCounts(int outputs, int inputs) {
    if (inputs > segmentMostInputs) return neighbourMessage::tooManyInputs;
    if (outputs > segmentOutputCount) return neighbourMessage::tooManyOutputs;
    if (inputs < segmentSlotCount) return segmentArgumentMessage::usage;
    return nullptr;
}

const ArgumentReads segmentReads{[](int, const ArrayView&) { return false; },
                                 [](int slot, const ArrayView& a) {
                                     return slot != segmentGraphSlot && slot != segmentNameSlot &&
                                            readsNeighbourScalar(a);
                                 }};

// The slot is ignored because the two options may come in either order, so a value's position does
// not tell its kind.
const ArgumentReads segmentOptionReads{[](int, const ArrayView&) { return false; },
                                       [](int, const ArrayView& a) {
                                           return (readsNeighbourScalar(a) ||
                                                   (a.arrayClass == ArrayClass::logicalClass && a.rows == 1 &&
                                                    a.cols == 1)) &&
                                                  !a.complex;
                                       }};

// Fills call as it goes, so after a fault it is only partly set and must not be used.
const char* checkSegmentArguments(const ArrayView (&args)[segmentSlotCount], SegmentGraphCall& call) {
    const ArrayView& graph = args[segmentGraphSlot];
    // A sparse logical or complex matrix, or a full one of any class, is not
    // the graph that tolvanik_affinity makes.
    if (graph.arrayClass != ArrayClass::doubleClass || !graph.sparse || graph.complex || graph.dimensions != 2) {
        return segmentArgumentMessage::graphClass;
    }
    const ArrayView &rows = args[segmentSubRowsSlot], &cols = args[segmentSubColsSlot];
    const double limit = 2147483647.0;
    // Compared as doubles before any conversion, so nothing can overflow. 46340 by 46340 gives
    // 2147395600 and passes; 46341 by 46341 gives 2147488281 and is refused.
    if (!isWholeAtLeast(rows, 1) || !isWholeAtLeast(cols, 1) || rows.first > limit || cols.first > limit ||
        rows.first * cols.first > limit) {
        return segmentArgumentMessage::subgridSize;
    }
    call.subRows = static_cast<uint64_t>(rows.first);
    call.subCols = static_cast<uint64_t>(cols.first);
    const uint64_t n = call.subRows * call.subCols;
    // One row and one column for each subgrid pixel: a 3 by 4 subgrid needs a 12 by 12 graph.
    if (graph.rows != n || graph.cols != n) return segmentArgumentMessage::graphSize;
    const ArrayView& segments = args[segmentCountSlot];
    if (!isWholeAtLeast(segments, 2)) return segmentMessage::segments;
    // The largest uint32_t. A larger double has no defined conversion to that type, so this test
    // must come before the cast.
    if (segments.first > 4294967295.0) return segmentArgumentMessage::segmentsLarge;
    call.segments = static_cast<uint32_t>(segments.first);
    const ArrayView& name = args[segmentNameSlot];
    // A row of characters, or none at all.
    const bool emptyText = name.rows * name.cols == 0;
    // A 1 by 5 or 0 by 0 char array passes, a 5 by 1 column does not.
    if (name.arrayClass != ArrayClass::charClass || name.dimensions != 2 || (name.rows != 1 && !emptyText)) {
        return segmentArgumentMessage::name;
    }
    const ArrayView& sigmaInt = args[segmentSigmaIntSlot];
    if (!isPositiveFinite(sigmaInt)) return affinityMessage::sigmaInt;
    call.sigmaInt = sigmaInt.first;
    const ArrayView& step = args[segmentStepSlot];
    if (!isWholeAtLeast(step, 1)) return neighbourMessage::step;
    // A huge step is capped, not refused: 1e12 becomes 4294967295. The cap also keeps the
    // conversion in range.
    call.step = step.first < 4294967295.0 ? static_cast<uint64_t>(step.first) : 4294967295u;
    call.threads = 0;
    call.progress = false;
    return nullptr;
}

// Relies on checkSegmentCounts having passed. With seven inputs it returns at once with the
// defaults set here.
const char* checkSegmentOptions(int inputs, const OptionName (&names)[segmentOptionCount],
                                const ArrayView (&values)[segmentOptionCount], SegmentGraphCall& call,
                                AffinityText& text) {
    call.threads = 0;
    call.progress = false;
    const int given = inputs - segmentSlotCount;
    if (given <= 0) return nullptr;
    // The upper bound keeps k inside names and values: 11 inputs give 4 slots, so two pairs.
    if (given % 2 != 0 || given > 2 * segmentOptionCount) return segmentArgumentMessage::optionName;
    bool seenThreads = false, seenProgress = false;
    for (int k = 0; k < given / 2; ++k) {
        // A repeated name fails its seen test, matches no other branch and ends in the optionName
        // fault.
        if (namesOption(names[k], "threads") && !seenThreads) {
            seenThreads = true;
            // The message may lie in text, so the caller must keep text until it has reported the
            // fault.
            if (const char* fault = checkThreadCount(values[k], call.threads, text)) return fault;
        } else if (namesOption(names[k], "progress") && !seenProgress) {
            seenProgress = true;
            // true or false, as a logical or a number that is 0 or 1.
            const ArrayView& v = values[k];
            const bool scalar = v.rows == 1 && v.cols == 1 && v.dimensions == 2 && !v.complex && !v.sparse;
            const bool numberLike = v.arrayClass == ArrayClass::logicalClass || v.arrayClass == ArrayClass::doubleClass ||
                                    v.arrayClass == ArrayClass::uint32Class || v.arrayClass == ArrayClass::int32Class ||
                                    v.arrayClass == ArrayClass::otherNumeric;
            // Written as a negated match so that NaN, equal to neither 0 nor 1, is refused as 2
            // is.
            if (!scalar || !numberLike || !(v.first == 0 || v.first == 1)) return segmentArgumentMessage::progress;
            call.progress = v.first == 1;
        } else {
            return segmentArgumentMessage::optionName;
        }
    }
    return nullptr;
}

}  // namespace tolvanik
