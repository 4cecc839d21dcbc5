// Whether a whole number n lies within radius^2, exactly: the tests' own way, by the exact product of two doubles.
//
// The square of a double is the sum of the rounded product and its rounding
// error, both doubles (Dekker's product, exact when rounding to nearest). The
// comparison of n with that sum is made without rounding. Include
// no_contraction.h before this: a fused multiply-add would spoil the split.
#pragma once

#include <cmath>
#include <cstdint>

namespace exactdisc {

// a * a = product + error exactly, for 1 <= a < 2^32.
inline void exactSquare(double a, double& product, double& error) {
    const double split = 134217729.0 * a;  // 2^27 + 1
    const double high = split - (split - a), low = a - high;
    product = a * a;
    error = ((high * high - product) + 2 * high * low) + low * low;
}

// Whether the whole number d (|d| below 2^63) is at most the double e.
inline bool atMost(int64_t d, double e) {
    if (d >= (int64_t{1} << 53) || d <= -(int64_t{1} << 53)) return d < 0;  // |e| stays far smaller
    return static_cast<double>(d) <= e;
}

// n <= radius^2, for n below 2^63 - 2^9 and a finite radius of at least 0.
inline bool within(uint64_t n, double radius) {
    if (n == 0) return true;
    if (radius < 1) return false;                   // radius^2 < 1 <= n
    if (radius >= 4294967296.0) return true;        // radius^2 >= 2^64
    double product, error;
    exactSquare(radius, product, error);
    const double two53 = 9007199254740992.0, two63 = 9223372036854775808.0;
    if (product >= two63) return true;              // radius^2 >= 2^63 - 2^9, above every n the tests ask
    if (product >= two53) {
        // product is a whole number here; n - product is exact in integers.
        return atMost(static_cast<int64_t>(n) - static_cast<int64_t>(product), error);
    }
    if (n >= uint64_t{1} << 53) return false;       // radius^2 < 2^53
    const double x = static_cast<double>(n);
    if (x < product / 2) return true;
    if (x > 2 * product) return false;
    return x - product <= error;                    // exact between the halves
}

}  // namespace exactdisc
