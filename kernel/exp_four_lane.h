// Exponentials of a run of doubles, four at a time, bit for bit those of std::exp where that is shown.
#pragma once

#include <cstdint>

// Whether this build has the four-lane exponential: x86-64 with glibc, whose
// exp it repeats, and a compiler that takes AVX2 code in one function of an
// otherwise portable build. TOLVANIK_NO_VECTOR_EXP leaves it out, as other
// platforms have it, so that the tests can check that build on this machine too.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__GLIBC__) && !defined(TOLVANIK_NO_VECTOR_EXP)
#define TOLVANIK_VECTOR_EXP 1
#else
#define TOLVANIK_VECTOR_EXP 0
#endif

namespace tolvanik {

// Whether vectorExp gives this process's std::exp bit for bit: the processor
// has AVX2 and FMA, the C library is glibc 2.28 or later (whose exp on such a
// processor vectorExp repeats step by step), rounding is to nearest, and a
// fixed set of exponents gives the same bits both ways. It keeps nothing:
// every call checks afresh.
bool vectorExpMatches();

// x[i] = std::exp(x[i]) for each i < count. Only valid when vectorExpMatches();
// in a build without the four-lane exponential it is std::exp itself.
void vectorExp(double* x, uint32_t count);

}  // namespace tolvanik
