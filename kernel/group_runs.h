// Groups of work in runs, one run a thread, where a thread that has done its own run takes groups from the end of another's.
#pragma once

#include <atomic>
#include <cstdint>

namespace tolvanik {

// One run's groups still to do, [front, back), held in one word so that its
// owner (from the front) and a thread that has run out of its own (from the
// back) each take a group once. The owner walks forward through its part of
// the result and a helper starts at the far end, so the two write the same
// fresh pages only where they meet.
class GroupRun {
public:
    void reset(uint32_t first, uint32_t end) { word.store(pack(first, end), std::memory_order_relaxed); }

    bool takeFront(uint32_t& group) {
        uint64_t w = word.load(std::memory_order_relaxed);
        while (front(w) < back(w)) {
            if (word.compare_exchange_weak(w, pack(front(w) + 1, back(w)), std::memory_order_relaxed)) {
                group = front(w);
                return true;
            }
        }
        return false;
    }

    bool takeBack(uint32_t& group) {
        uint64_t w = word.load(std::memory_order_relaxed);
        while (front(w) < back(w)) {
            if (word.compare_exchange_weak(w, pack(front(w), back(w) - 1), std::memory_order_relaxed)) {
                group = back(w) - 1;
                return true;
            }
        }
        return false;
    }

    uint32_t left() const {
        const uint64_t w = word.load(std::memory_order_relaxed);
        return front(w) < back(w) ? back(w) - front(w) : 0;
    }

private:
    static uint64_t pack(uint32_t f, uint32_t b) { return uint64_t{b} << 32 | f; }
    static uint32_t front(uint64_t w) { return static_cast<uint32_t>(w); }
    static uint32_t back(uint64_t w) { return static_cast<uint32_t>(w >> 32); }

    // A cache line of its own: owners take often, and a neighbour's taking
    // should not slow them.
    alignas(64) std::atomic<uint64_t> word{0};
};

// Splits groups [0, groups) into count runs, as evenly as whole groups allow,
// run r's before run r + 1's.
inline void splitGroups(GroupRun* runs, uint32_t count, uint32_t groups) {
    for (uint32_t r = 0; r < count; ++r) {
        runs[r].reset(static_cast<uint32_t>(uint64_t{groups} * r / count),
                      static_cast<uint32_t>(uint64_t{groups} * (r + 1) / count));
    }
}

// The next group for the thread of run r: the front of its own run while it
// has any, then the back of whichever run has most left (a thread slowed by
// the machine, or by more fresh pages, is helped rather than waited for).
// False once no run has any left.
inline bool takeGroup(GroupRun* runs, uint32_t count, uint32_t r, uint32_t& group) {
    if (runs[r].takeFront(group)) return true;
    for (;;) {
        uint32_t most = 0, from = count;
        for (uint32_t v = 0; v < count; ++v) {
            const uint32_t left = runs[v].left();
            if (left > most) {
                most = left;
                from = v;
            }
        }
        if (from == count) return false;
        if (runs[from].takeBack(group)) return true;
    }
}

}  // namespace tolvanik
