// The texts of gateway/messages.h filled in with a segmentation's numbers.
#include "segment_message.h"

#include <cstdio>

#include "messages.h"

namespace tolvanik {

namespace {

// Measures the text with a first snprintf that writes nothing, then prints into a string of that
// size. The values pass through C varargs, so each one's type must match its specifier in format.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
    int length = std::snprintf(nullptr, 0, format, values...);
    // A negative length means an encoding error; the format then comes back with its specifiers
    // unfilled.
    if (length < 0) return format;
    // One char more for the null that snprintf writes at the end: a text of 5 chars gets 6, and
    // pop_back leaves 5.
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, values...);
    text.pop_back();
    return text;
}

}  // namespace

std::string segmentMessageText(SegmentResult result, const SegmentCall& call, const SegmentOutput& out) {
    using unsignedLong = unsigned long long;
    switch (result) {
        case SegmentResult::done:
        case SegmentResult::stopped:
            return std::string();
        case SegmentResult::fewSegments:
            return segmentMessage::segments;
        case SegmentResult::malformedGraph:
            return formatted(segmentMessage::malformedGraph, call.name);
        case SegmentResult::fewPixels:
            // uint64_t is unsigned long on some platforms and unsigned long long on others; the
            // cast lets one specifier serve both.
            return formatted(segmentMessage::fewPixels, call.name, unsignedLong(out.count), unsigned(call.segments));
        case SegmentResult::nanWeights:
            return formatted(segmentMessage::nanWeights, call.name, unsignedLong(out.count));
        case SegmentResult::negativeWeights:
            return formatted(segmentMessage::negativeWeights, call.name, unsignedLong(out.count));
        case SegmentResult::fewJoined:
            return formatted(segmentMessage::fewJoined, call.name, unsignedLong(out.count), unsigned(call.segments));
        case SegmentResult::notConverged:
            return formatted(segmentMessage::notConverged, call.name, unsigned(call.segments), call.sigmaInt,
                             unsignedLong(call.step));
        case SegmentResult::notFinite:
            return formatted(segmentMessage::notFinite, call.name);
        case SegmentResult::outOfMemory:
            return formatted(segmentMessage::outOfMemory, call.name);
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return std::string();
}

}  // namespace tolvanik
