// Exponentials of a run of doubles, four at a time, bit for bit those of std::exp where that is shown.
#pragma once

#include <cstdint>

// Whether this build has the four-lane exponential, which needs a compiler
// that takes AVX2 code in one function of an otherwise portable build:
// - on x86-64 with glibc it repeats the library's own exp, and is used where
//   a check shows the same bits (TOLVANIK_VECTOR_EXP_IS_LIBRARY);
// - on x86 Windows with GCC it stands in for MinGW-w64's exp, which is slow
//   and gives other bits, so that the weights there are those of Linux; on
//   32-bit Windows only with SSE2 arithmetic (-mfpmath=sse), as the steps'
//   doubles must not be rounded as x87 extended values.
// TOLVANIK_NO_VECTOR_EXP leaves it out, as other platforms have it, so that
// the tests can check that build on these machines too.
#if defined(__GNUC__) && !defined(TOLVANIK_NO_VECTOR_EXP) && defined(__x86_64__) && defined(__GLIBC__)
#define TOLVANIK_VECTOR_EXP 1
#define TOLVANIK_VECTOR_EXP_IS_LIBRARY 1
#elif defined(__GNUC__) && !defined(TOLVANIK_NO_VECTOR_EXP) && defined(_WIN32) && \
    (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2_MATH__)))
#define TOLVANIK_VECTOR_EXP 1
#define TOLVANIK_VECTOR_EXP_IS_LIBRARY 0
#else
#define TOLVANIK_VECTOR_EXP 0
#define TOLVANIK_VECTOR_EXP_IS_LIBRARY 0
#endif

namespace tolvanik {

// Whether a call may use vectorExp: the processor has AVX2 and FMA, rounding
// is to nearest, and a fixed set of exponents gives the same bits as the
// reference, which is std::exp where the C library is glibc 2.28 or later
// (whose exp on such a processor vectorExp repeats step by step) and stepsExp
// on Windows. It keeps nothing: every call checks afresh.
bool vectorExpMatches();

// Whether a glibc of this version string (what gnu_get_libc_version gives)
// has the exp that vectorExp repeats: 2.28 or later. Only a string that starts
// with a major and a minor number in decimal digits, joined by a point, is
// taken; what follows them (as in a development version, "2.28.9000") is not
// read. Anything else is refused, so the kernel keeps to std::exp.
bool glibcRepeated(const char* version);

// x[i] = exp(x[i]) for each i < count, bit for bit glibc's exp. Only valid
// when vectorExpMatches(); in a build without the four-lane exponential it is
// std::exp itself.
void vectorExp(double* x, uint32_t count);

// The same steps one at a time, special cases included: glibc's exp, under
// rounding to nearest, wherever the processor's fused multiply-add is used or
// the library's std::fma is rounded once (MinGW-w64's is not). The reference
// of the four-lane exponential on Windows and in the tests.
double stepsExp(double x);

}  // namespace tolvanik
