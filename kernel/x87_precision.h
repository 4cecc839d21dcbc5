// Holds the x87 unit at its full precision while a call computes, on Windows builds with GCC, whose exp works on it.
#pragma once

namespace tolvanik {

// MinGW-w64's exp computes on the x87 unit, whose results follow the precision
// that its control word sets: MinGW programs start at 64 bits, programs built
// by Microsoft's compiler (as a host is) at 53, and the last bits of about one
// exponential in six differ between the two. So that a call gives the same
// weights whatever its host set, the unit is at 64 bits while the kernel runs,
// and the host's setting is put back after. Elsewhere the exponential does not
// use the x87 unit, and this does nothing.
#if defined(_WIN32) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
class FullX87Precision {
public:
    FullX87Precision() {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved));
        const unsigned short full = saved | 0x0300;  // precision control: 64 bits
        __asm__ __volatile__("fldcw %0" : : "m"(full));
    }
    ~FullX87Precision() { __asm__ __volatile__("fldcw %0" : : "m"(saved)); }
    FullX87Precision(const FullX87Precision&) = delete;
    FullX87Precision& operator=(const FullX87Precision&) = delete;

private:
    unsigned short saved;
};
#else
class FullX87Precision {
public:
    FullX87Precision() {}
};
#endif

}  // namespace tolvanik
