// What every step of a segmentation call is given besides its data: the threads it may use, the stop asked between its parts, and the progress lines it reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Thrown where the stop hook said stop, through the steps and the solvers, to
// the segmentation's entry.
struct Stopped {};

// The columns (or pixels, or rows) that a single-threaded pass goes through
// between two asks of the stop hook: at the graph's densest (radius 8, about
// 200 entries a column) a few milliseconds of work.
constexpr uint64_t askColumns = 65536;

// Asks stop at every askColumns-th step of a pass (the first among them) on
// the caller's thread, and throws Stopped where it says stop.
inline void askEvery(const StopHook& stop, uint64_t step) {
    if (step % askColumns == 0 && stop.asked()) throw Stopped();
}

// v resized to size, new elements value-initialised, a step of 2^20 at a
// time with stop asked before each: the first touch of fresh pages costs
// about a millisecond for each 8 MB, so that a block of hundreds of
// megabytes in one resize would leave the stop unasked for too long.
template <typename T>
void resizeAsking(std::vector<T>& v, uint64_t size, const StopHook& stop) {
    constexpr uint64_t stepElements = uint64_t(1) << 20;
    if (size <= v.size()) {
        v.resize(size);
        return;
    }
    v.reserve(size);
    while (v.size() < size) {
        if (stop.asked()) throw Stopped();
        v.resize(std::min<uint64_t>(size, v.size() + stepElements));
    }
}

struct SegmentRun {
    uint32_t threads = 1;  // at least 1
    StopHook stop{};
    ProgressHook progress{};
    bool exact = false;  // see SegmentInputs::exact
};

}  // namespace tolvanik
