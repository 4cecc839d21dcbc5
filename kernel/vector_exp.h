// Exponentials of a run of doubles, four at a time, bit for bit those of std::exp where that is shown.
#pragma once

#include <cstdint>

namespace tolvanik {

// Whether vectorExp gives this process's std::exp bit for bit: the processor
// has AVX2 and FMA, the C library is glibc 2.28 or later (whose exp on such a
// processor vectorExp repeats step by step), rounding is to nearest, and a
// fixed set of exponents gives the same bits both ways. It keeps nothing:
// every call checks afresh.
bool vectorExpMatches();

// x[i] = std::exp(x[i]) for each i < count. Only valid when vectorExpMatches().
void vectorExp(double* x, uint32_t count);

}  // namespace tolvanik
