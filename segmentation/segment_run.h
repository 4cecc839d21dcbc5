// What every step of a segmentation call is given besides its data: the threads it may use, the stop asked between its parts, and the progress lines it reports.
#pragma once

#include <cstdint>

#include "stop_hook.h"

namespace tolvanik {

// A host's way of showing where a long call is: a line of text for each step
// done (what it was and its time), on the caller's thread; a null line shows
// nothing.
struct ProgressHook {
    void (*line)(void* context, const char* text) = nullptr;
    void* context = nullptr;

    void say(const char* text) const {
        if (line != nullptr) line(context, text);
    }
};

struct SegmentRun {
    uint32_t threads = 1;  // at least 1
    StopHook stop{};
    ProgressHook progress{};
    bool exact = false;  // see SegmentInputs::exact
};

}  // namespace tolvanik
