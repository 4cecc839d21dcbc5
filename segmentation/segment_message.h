// The text of a segmentation's result that is not a segmentation, for a host to end its call with.
#pragma once

#include <cstdint>
#include <string>

#include "segment.h"

namespace tolvanik {

// What a message names beside the result's own count.
struct SegmentCall {
    const char* name;  // the image's name, "the image" by default
    uint32_t segments;
    double sigmaInt;
    uint64_t step;
};

// The message of result for the call, with out's count; fixed English, no
// trailing punctuation. None for done, nor for stopped, which the host answers
// with its own interrupt.
std::string segmentMessageText(SegmentResult result, const SegmentCall& call, const SegmentOutput& out);

}  // namespace tolvanik
