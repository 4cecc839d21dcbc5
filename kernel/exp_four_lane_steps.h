// Four exponentials in AVX2 registers by the steps of glibc's exp: the inside of the four-lane exponential.
#pragma once

#include <cmath>
#include <cstdint>

#include "exp_four_lane.h"

#if TOLVANIK_VECTOR_EXP
#include <immintrin.h>
#endif

namespace tolvanik {
namespace fourLane {

// glibc's exp (since 2.28, in its FMA build, which it chooses on processors
// with AVX2 and FMA) writes exp(x) = 2^(k/128) * exp(r) with r in
// [-ln2/256, ln2/256]: k from x * 128/ln2 rounded by adding 1.5 * 2^52, r from
// x less k * ln2/128 in two parts, 2^(k/128) from a table of 128 pairs (a
// correction and the scale's bits less (i << 45)), and exp(r) - 1 from a
// polynomial of degree 5. The same operations in the same order, with the
// same fused multiply-adds and the same constants, give the same bits. It
// sends |x| >= 512, infinities and NaN to a slower path; so do we, to std::exp
// where it is glibc's, to stepsExp elsewhere.
// Constants are given by their bits, as the library holds them.
constexpr uint64_t invLn2NBits = 0x40671547652b82feu;    // 128 / ln 2
constexpr uint64_t negLn2HiNBits = 0xbf762e42fefa0000u;  // -ln 2 / 128, leading part
constexpr uint64_t negLn2LoNBits = 0xbd0cf79abc9e3b3au;  // -ln 2 / 128, trailing part
constexpr uint64_t shiftBits = 0x4338000000000000u;      // 1.5 * 2^52
constexpr uint64_t c2Bits = 0x3fdffffffffffdbdu;
constexpr uint64_t c3Bits = 0x3fc555555555543cu;
constexpr uint64_t c4Bits = 0x3fa55555cf172b91u;
constexpr uint64_t c5Bits = 0x3f81111167a4d017u;
constexpr uint64_t largeBits = 0x4080000000000000u;      // 512
constexpr uint64_t absMask = 0x7fffffffffffffffu;

// 2^(i/128) for i from 0 to 127, as (correction, scale bits less (i << 45)).
extern const uint64_t scaleTable[256];

#if TOLVANIK_VECTOR_EXP

__attribute__((target("avx2,fma"))) inline __m256d broadcast(uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

__attribute__((target("avx2,fma"))) inline __m128i pairAt(uint64_t i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(scaleTable + 2 * i));
}

// Four exponentials; returns a lane mask of the lanes that std::exp must do.
// The library answers |x| < 2^-54 with 1 + x; with rounding to nearest the
// steps below give the same (k is 0, the scale 1, and every correction to x
// lies below half its last place), so those lanes need no path of their own.
__attribute__((target("avx2,fma"))) inline int expFour(__m256d x, __m256d& y) {
    const __m256d ax = _mm256_and_pd(x, broadcast(absMask));
    const __m256d handled = _mm256_cmp_pd(ax, broadcast(largeBits), _CMP_LT_OQ);  // false for NaN
    const __m256d shift = broadcast(shiftBits);
    const __m256d kShifted = _mm256_fmadd_pd(x, broadcast(invLn2NBits), shift);
    const __m256i k = _mm256_castpd_si256(kShifted);
    const __m256d kd = _mm256_sub_pd(kShifted, shift);
    __m256d r = _mm256_fmadd_pd(kd, broadcast(negLn2HiNBits), x);
    r = _mm256_fmadd_pd(kd, broadcast(negLn2LoNBits), r);
    // The table's pairs by four plain loads, which are quicker than gathers
    // on the processors measured.
    // An unaligned store: GCC cannot align the stack to 32 bytes on 64-bit Windows.
    uint64_t at[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_and_si256(k, _mm256_set1_epi64x(127)));
    const __m256i pairs02 = _mm256_inserti128_si256(_mm256_castsi128_si256(pairAt(at[0])), pairAt(at[2]), 1);
    const __m256i pairs13 = _mm256_inserti128_si256(_mm256_castsi128_si256(pairAt(at[1])), pairAt(at[3]), 1);
    const __m256d tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(pairs02, pairs13));
    const __m256i scaleBits = _mm256_add_epi64(_mm256_unpackhi_epi64(pairs02, pairs13), _mm256_slli_epi64(k, 45));
    const __m256d p23 = _mm256_fmadd_pd(r, broadcast(c3Bits), broadcast(c2Bits));
    const __m256d tailR = _mm256_add_pd(r, tail);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p45 = _mm256_fmadd_pd(r, broadcast(c5Bits), broadcast(c4Bits));
    const __m256d low = _mm256_fmadd_pd(p23, r2, tailR);
    const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, low);
    const __m256d scale = _mm256_castsi256_pd(scaleBits);
    y = _mm256_fmadd_pd(scale, tmp, scale);
    return ~_mm256_movemask_pd(handled) & 0xf;
}


// The lanes that expFour leaves to the slower path, written over its results.
__attribute__((target("avx2,fma"))) inline void slowLanes(double* x, __m256d original, int lanes) {
    double in[4];
    _mm256_storeu_pd(in, original);
    for (; lanes != 0; lanes &= lanes - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(lanes));
        x[lane] = TOLVANIK_VECTOR_EXP_IS_LIBRARY ? std::exp(in[lane]) : stepsExp(in[lane]);
    }
}

#endif

}  // namespace fourLane
}  // namespace tolvanik
