// What both entries of tolvanik_segment_graph share beyond the checks: the identifier of each result that ends a call, the progress prefix, the seconds' order, and the one call of the library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "segment.h"
#include "segment_arguments.h"
#include "segment_message.h"

namespace tolvanik {

// The identifiers that tolvanik_segment's own way gives the same faults, so
// that a caller's catch tells them apart whichever way ran.
inline const char* segmentErrorId(SegmentResult result) {
    switch (result) {
        case SegmentResult::fewSegments: return "tolvanik_segment:segments";
        case SegmentResult::malformedGraph: return "tolvanik_segment:graph";
        case SegmentResult::fewPixels:
        case SegmentResult::fewJoined: return "tolvanik_segment:size";
        case SegmentResult::nanWeights: return "tolvanik_segment:nan";
        case SegmentResult::negativeWeights: return "tolvanik_segment:graph";
        case SegmentResult::notConverged:
        case SegmentResult::notFinite: return "tolvanik_segment:eigs";
        case SegmentResult::outOfMemory: return "tolvanik_segment:memory";
        default: return "tolvanik_segment:failed";
    }
}

// A result's message in a buffer of the caller's, cut short where it is
// longer (a name of hundreds of characters), for an entry that may hold
// nothing with a destructor when it ends its call.
struct SegmentText {
    char text[1024];
};
inline void segmentMessageInto(SegmentResult result, const SegmentCall& call, const SegmentOutput& out,
                               SegmentText& into) {
    const std::string text = segmentMessageText(result, call, out);
    const size_t length = text.size() < sizeof into.text - 1 ? text.size() : sizeof into.text - 1;
    for (size_t k = 0; k < length; ++k) into.text[k] = text[k];
    into.text[length] = '\0';
}

// Before each progress line, as tolvanik_segment's own lines have it.
constexpr const char* segmentProgressPrefix = "tolvanik_segment: ";

// The seconds output: a row of the steps' times in this order.
constexpr int segmentSecondsCount = 4;
inline void segmentSecondsRow(const SegmentSeconds& s, double* row) {
    row[0] = s.pieces;
    row[1] = s.eigenvectors;
    row[2] = s.factor;
    row[3] = s.clustering;
}

// One call of the library on a host's compressed columns, into labels as
// doubles (the hosts' class for them). Labels of the library's own width are
// made first in memory of the call's, freed before it returns.
template <typename Index>
SegmentResult segmentIntoDoubles(const Index* colStart, const Index* rowIndex, const double* value,
                                 const SegmentGraphCall& call, StopHook stop, ProgressHook progress, double* labels,
                                 SegmentOutput& out) {
    const uint64_t n = call.subRows * call.subCols;
    int32_t* own = static_cast<int32_t*>(std::malloc((n > 0 ? n : 1) * sizeof(int32_t)));
    if (own == nullptr) return SegmentResult::outOfMemory;
    out.labels = own;
    SegmentInputs<Index> in{};
    in.graph = SegmentGraph<Index>{colStart, rowIndex, value, call.subRows, call.subCols};
    in.segments = call.segments;
    in.threads = call.threads;
    in.stop = stop;
    in.progress = progress;
    const SegmentResult result = segmentGraph<Index>(in, out);
    if (result == SegmentResult::done) {
        for (uint64_t k = 0; k < n; ++k) labels[k] = own[k];
    }
    std::free(own);
    out.labels = nullptr;
    return result;
}

}  // namespace tolvanik
