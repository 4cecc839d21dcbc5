// Holds the x87 unit at its full precision while a call computes, on Windows builds with GCC, whose exp works on it.
#pragma once

#include <cstdint>

namespace tolvanik {

// MinGW-w64's exp computes on the x87 unit, whose results follow the precision
// that its control word sets: MinGW programs start at 64 bits, programs built
// by Microsoft's compiler (as a host is) at 53, and the last bits of about one
// exponential in six differ between the two. So that a call gives the same
// weights whatever its host set, the unit is at 64 bits while the kernel runs,
// and the host's setting is put back after. Elsewhere the exponential does not
// use the x87 unit, and these do nothing.
//
// A pair of calls rather than an object with a destructor: a destructor would
// bring exception tables, and with them much of the C++ runtime, into a module
// that has no use for them.
#if defined(_WIN32) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
inline uint16_t holdFullX87Precision() {
    uint16_t saved;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    const uint16_t full = saved | 0x0300;  // precision control: 64 bits
    __asm__ __volatile__("fldcw %0" : : "m"(full));
    return saved;
}

inline void restoreX87Precision(uint16_t saved) { __asm__ __volatile__("fldcw %0" : : "m"(saved)); }
#else
inline uint16_t holdFullX87Precision() { return 0; }
inline void restoreX87Precision(uint16_t) {}
#endif

}  // namespace tolvanik
