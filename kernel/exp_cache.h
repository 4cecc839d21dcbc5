// A small cache of std::exp for the exponents of one call, which stands aside when it seldom hits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvanik {

// Exponentials of one call. The same exponent always gives the same result
// bits, so a small direct-mapped cache keyed on the exponent's bits saves most
// of them on images of few grey levels; it watches its own hit rate and stands
// aside for a while when hits are rare, as on images of continuous values.
class ExpCache {
public:
    double operator()(double x) {
        if (resting > 0) {
            --resting;
            return std::exp(x);
        }
        if (!filled) {
            // exp(0) = 1 is a correct pair for every slot to start with.
            for (Slot& slot : table) slot = Slot{0, 1.0};
            filled = true;
        }
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        Slot& slot = table[(bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)];
        if (++looks == window) {
            if (hits < window / 2) resting = restAfterMiss;
            looks = hits = 0;
        }
        if (slot.key == bits) {
            ++hits;
            return slot.value;
        }
        slot = Slot{bits, std::exp(x)};
        return slot.value;
    }

private:
    // Key and value side by side: one cache line for a look-up.
    struct Slot {
        uint64_t key;
        double value;
    };

    static constexpr unsigned slotBits = 12;  // 64 KiB of stack
    static constexpr uint32_t window = 4096;
    static constexpr uint32_t restAfterMiss = 64 * window;

    Slot table[size_t{1} << slotBits];
    bool filled = false;
    uint32_t looks = 0;
    uint32_t hits = 0;
    // The first window goes straight to std::exp: calls with few exponentials
    // never pay for filling the table.
    uint32_t resting = window;
};

}  // namespace tolvanik
