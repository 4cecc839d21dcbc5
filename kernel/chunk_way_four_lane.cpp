// The four-lane way of a chunk: distances, limit tests and exponents eight lanes wide, exponentials four at a time.
#include "no_contraction.h"

#include "exp_four_lane.h"

#if TOLVANIK_VECTOR_EXP

#include <immintrin.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "chunk_way_portable.h"
#include "column_merge.h"
#include "weights.h"

namespace tolvanik {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// What every group of eight in a chunk shares, in registers.
struct FourLaneChunk {
    __m256i cq, cr, rows, limit, never, pixels, magic;
    __m128i shift;
    __m256d centreValue, recipDist, recipInt;
    const uint32_t* index;
    // A run's centres, entry by entry, in place of cq, cr and centreValue.
    const int32_t* runQuot;
    const int32_t* runRem;
    const double* runCentre;
    const double* image;
    double* value;
    uint32_t count;
    __m256i negative;
    __m256i gaussian;
};

// The exponents of four entries, from their negated squared distances, pixels
// and lane masks in the 32-bit lanes of one half of a group; the blend for
// neighbours outside the image is left out when all of the group lie inside.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d exponentHalf(const FourLaneChunk& c, __m256d centre,
                                                                               __m128i negD2, __m128i at,
                                                                               __m128i inside, __m128i gaussian,
                                                                               int allInside) {
    const double* const image = c.image;
    const __m128d low = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_cvtsi128_si32(at))),
                                     image + static_cast<uint32_t>(_mm_extract_epi32(at, 1)));
    const __m128d high = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_extract_epi32(at, 2))),
                                      image + static_cast<uint32_t>(_mm_extract_epi32(at, 3)));
    const __m256d delta = _mm256_sub_pd(_mm256_set_m128d(high, low), centre);
    __m256d x = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(negD2), c.recipDist),
                              _mm256_mul_pd(_mm256_mul_pd(delta, delta), c.recipInt));
    if (allInside == 0) {
        x = _mm256_blendv_pd(_mm256_set1_pd(notANumber), x, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inside)));
    }
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(gaussian)));
}

// The exponents of one group of eight entries into low and high, with the
// same operations as the portable exponent pass: 0 for a unit entry, NaN for
// a neighbour outside the image, 0 in the dead lanes of the last group of a
// chunk. The integer work is done eight lanes wide, the doubles four. The
// last group reads its indices through a mask; the others use plain loads.
// Returns false, with both halves 0, for a group of unit entries alone,
// which skips the image. In a run the centres are read entry by entry.
template <bool last, bool run>
__attribute__((target("avx2,fma"), always_inline)) inline bool groupExponents(FourLaneChunk& c, uint32_t i,
                                                                              __m256i live, __m256d& lowX,
                                                                              __m256d& highX) {
    const __m256i cq = run ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.runQuot + i)) : c.cq;
    const __m256i cr = run ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.runRem + i)) : c.cr;
    const __m256i raw = last ? _mm256_maskload_epi32(reinterpret_cast<const int*>(c.index + i), live)
                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.index + i));
    const __m256i n = _mm256_sub_epi32(raw, _mm256_set1_epi32(1));
    c.negative = _mm256_or_si256(c.negative, _mm256_and_si256(n, live));
    // Quotients of the even and of the odd lanes, each a 64-bit product shifted.
    const __m256i qEven = _mm256_srl_epi64(_mm256_mul_epu32(n, c.magic), c.shift);
    const __m256i qOdd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), c.magic), c.shift);
    const __m256i q = _mm256_blend_epi32(qEven, _mm256_slli_epi64(qOdd, 32), 0xAA);
    const __m256i dq = _mm256_sub_epi32(q, cq);
    const __m256i dr = _mm256_sub_epi32(_mm256_sub_epi32(n, _mm256_mullo_epi32(q, c.rows)), cr);
    const __m256i d2 = _mm256_add_epi32(_mm256_mullo_epi32(dq, dq), _mm256_mullo_epi32(dr, dr));
    const __m256i gaussian = _mm256_and_si256(_mm256_or_si256(_mm256_cmpgt_epi32(d2, c.limit), c.never), live);
    c.gaussian = _mm256_or_si256(c.gaussian, gaussian);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(gaussian)) == 0) {
        lowX = highX = _mm256_setzero_pd();
        return false;
    }
    const __m256i inside = _mm256_cmpgt_epi32(c.pixels, _mm256_xor_si256(n, _mm256_set1_epi32(int32Min)));
    const __m256i at = _mm256_and_si256(n, inside);
    const int allInside = _mm256_movemask_ps(_mm256_castsi256_ps(inside)) == 0xff;
    const __m256i negD2 = _mm256_sub_epi32(_mm256_setzero_si256(), d2);
    const __m256d lowCentre = run ? _mm256_loadu_pd(c.runCentre + i) : c.centreValue;
    const __m256d highCentre = run ? _mm256_loadu_pd(c.runCentre + i + 4) : c.centreValue;
    lowX = exponentHalf(c, lowCentre, _mm256_castsi256_si128(negD2), _mm256_castsi256_si128(at),
                        _mm256_castsi256_si128(inside), _mm256_castsi256_si128(gaussian), allInside);
    highX = exponentHalf(c, highCentre, _mm256_extracti128_si256(negD2, 1), _mm256_extracti128_si256(at, 1),
                         _mm256_extracti128_si256(inside, 1), _mm256_extracti128_si256(gaussian, 1), allInside);
    return true;
}

// The live lanes of the last group of a chunk, whose count - i entries are 1 to 8.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i liveLanes(uint32_t left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(left)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Four doubles at out; in the last group of a chunk only the lanes that live
// (in 32-bit lanes) marks, elsewhere a plain store, as masked stores are slow
// on some processors.
template <bool last>
__attribute__((target("avx2,fma"), always_inline)) inline void storeFour(double* out, __m256d x, __m128i live) {
    if (last) {
        _mm256_maskstore_pd(out, _mm256_cvtepi32_epi64(live), x);
    } else {
        _mm256_storeu_pd(out, x);
    }
}

// The first pass of a chunk or of a run: a group's exponents, stored.
template <bool last, bool run>
__attribute__((target("avx2,fma"), always_inline)) inline void exponentGroup(FourLaneChunk& c, uint32_t i) {
    const __m256i live = last ? liveLanes(c.count - i) : _mm256_set1_epi32(-1);
    __m256d lowX, highX;
    groupExponents<last, run>(c, i, live, lowX, highX);
    storeFour<last>(c.value + i, lowX, _mm256_castsi256_si128(live));
    storeFour<last>(c.value + i + 4, highX, _mm256_extracti128_si256(live, 1));
}

// Eight rows stored as the host's index type: as they are at 32 bits (long
// is one of those on Windows), widened at 64.
template <typename Index>
__attribute__((target("avx2,fma"), always_inline)) inline void storeRows(Index* out, __m256i r) {
    static_assert(sizeof(Index) == 4 || sizeof(Index) == 8, "a 32- or 64-bit index");
    if (sizeof(Index) == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(r)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4),
                            _mm256_cvtepi32_epi64(_mm256_extracti128_si256(r, 1)));
    }
}

// copyRows eight at a time with AVX2, which the four-lane path has anyway.
// Unsigned index types order rows as unsigned numbers.
template <typename Index>
__attribute__((target("avx2,fma"))) uint32_t copyRowsVector(const int32_t* rows, uint32_t count, Index* rowOut) {
    const __m256i flip = _mm256_set1_epi32(std::is_signed<Index>::value ? 0 : int32Min);
    __m256i unordered = _mm256_setzero_si256();
    rowOut[0] = static_cast<Index>(rows[0]);
    uint32_t i = 1;
    for (; i + 8 <= count; i += 8) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i));
        const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i - 1));
        storeRows(rowOut + i, cur);
        unordered = _mm256_or_si256(unordered, _mm256_cmpgt_epi32(_mm256_xor_si256(prev, flip),
                                                                   _mm256_xor_si256(cur, flip)));
        unordered = _mm256_or_si256(unordered, _mm256_cmpeq_epi32(prev, cur));
    }
    uint32_t disorder = _mm256_movemask_ps(_mm256_castsi256_ps(unordered)) != 0;
    for (; i < count; ++i) {
        rowOut[i] = static_cast<Index>(rows[i]);
        disorder |= !RowOrder<Index>::before(rows[i - 1], rows[i]);
    }
    return disorder;
}

// What every chunk and run of a call shares, put in registers for one of them.
__attribute__((target("avx2,fma"), always_inline)) inline void startChunk(FourLaneChunk& c, const ChunkCall& call,
                                                                          const uint32_t* index, uint32_t count,
                                                                          double* value) {
    const Divider& byRows = call.byRows;
    c.rows = _mm256_set1_epi32(byRows.divisor);
    c.limit = _mm256_set1_epi32(call.unit.limit);
    c.never = _mm256_set1_epi32(call.unit.never ? -1 : 0);
    c.pixels = _mm256_set1_epi32(static_cast<int>(call.pixels ^ 0x80000000u));
    c.magic = _mm256_set1_epi64x(static_cast<long long>(byRows.magic));
    c.shift = _mm_cvtsi32_si128(static_cast<int>(byRows.shift));
    c.recipDist = _mm256_set1_pd(call.recipDist);
    c.recipInt = _mm256_set1_pd(call.recipInt);
    c.index = index;
    c.image = call.image;
    c.value = value;
    c.count = count;
    c.negative = _mm256_setzero_si256();
    c.gaussian = _mm256_setzero_si256();
}

// A run's rows, copied as copyRowsVector does, with the order checked
// within each column only: the first entry of a column (where starts is -1)
// is not compared with the last of the one before.
template <typename Index>
__attribute__((target("avx2,fma"))) uint32_t copyRunRows(const int32_t* rows, const int32_t* starts, uint32_t count,
                                                         Index* rowOut) {
    const __m256i flip = _mm256_set1_epi32(std::is_signed<Index>::value ? 0 : int32Min);
    __m256i unordered = _mm256_setzero_si256();
    rowOut[0] = static_cast<Index>(rows[0]);
    uint32_t i = 1;
    for (; i + 8 <= count; i += 8) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i));
        const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i - 1));
        const __m256i start = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts + i));
        storeRows(rowOut + i, cur);
        const __m256i wrong = _mm256_or_si256(
            _mm256_cmpgt_epi32(_mm256_xor_si256(prev, flip), _mm256_xor_si256(cur, flip)), _mm256_cmpeq_epi32(prev, cur));
        unordered = _mm256_or_si256(unordered, _mm256_andnot_si256(start, wrong));
    }
    uint32_t disorder = _mm256_movemask_ps(_mm256_castsi256_ps(unordered)) != 0;
    for (; i < count; ++i) {
        rowOut[i] = static_cast<Index>(rows[i]);
        disorder |= starts[i] == 0 && !RowOrder<Index>::before(rows[i - 1], rows[i]);
    }
    return disorder;
}

// The second pass: the exponentials of the stored exponents, or a fill with 1
// where every entry is within the limit.
__attribute__((target("avx2,fma"), always_inline)) inline void exponentials(const FourLaneChunk& c) {
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.gaussian)) != 0) {
        vectorExp(c.value, c.count);
    } else {
        for (uint32_t k = 0; k < c.count; ++k) c.value[k] = 1.0;
    }
}

// A chunk's weights: squared distances by the multiplying divider, limit test
// and exponent in one pass, then the exponentials, or a fill with 1 when no
// entry needs one. Two passes, because one is so long a chain that too few
// groups overlap (on runs and short chunks too). Returns bit 31 set when a
// dividend was negative: the chunk must then be done again the slow way.
__attribute__((target("avx2,fma"))) uint32_t vectorWeights(const ChunkCall& call, const uint32_t* index, uint32_t count,
                                                           QuotRem centre, double centreValue, double* value) {
    FourLaneChunk c;
    startChunk(c, call, index, count, value);
    c.cq = _mm256_set1_epi32(centre.quot);
    c.cr = _mm256_set1_epi32(centre.rem);
    c.centreValue = _mm256_set1_pd(centreValue);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) exponentGroup<false, false>(c, i);
    if (i < count) exponentGroup<true, false>(c, i);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.negative)) != 0) return 0x80000000u;
    exponentials(c);
    return 0;
}

}  // namespace

// Chunks with a negative zero-based neighbour (an index of 0, or above 2^31),
// or an image of no rows, take the portable passes to their exponents.
template <typename Index>
bool fourLaneChunk(const ChunkCall& call, const Chunk<Index>& c, ChunkScratch& scratch) {
    const bool disorder = copyRowsVector(c.rows, c.count, c.rowOut) != 0;
    if (call.byRows.multiplies() &&
        vectorWeights(call, c.index, c.count, c.centre, c.centreValue, c.valueOut) == 0) {
        return disorder;
    }
    if (exponentsOfChunk(call, c.index, c.count, c.centre, c.centreValue, scratch.dist2, c.valueOut)) {
        vectorExp(c.valueOut, c.count);
    }
    return disorder;
}

// A run of short columns as one stretch of entries, a group of eight at a
// time across the columns' bounds, each entry with its own column's centre
// from the scratch: a column of five entries would otherwise fill five of a
// group's eight lanes and pay for a chunk of its own.
template <typename Index>
__attribute__((target("avx2,fma"))) bool fourLaneRun(const ChunkCall& call, const Run<Index>& r,
                                                     ChunkScratch& scratch) {
    if (!call.byRows.multiplies()) return true;
    const uint32_t disorder = copyRunRows(r.rows, scratch.runStarts, r.count, r.rowOut);
    FourLaneChunk c;
    startChunk(c, call, r.index, r.count, r.valueOut);
    c.runQuot = scratch.runQuot;
    c.runRem = scratch.runRem;
    c.runCentre = scratch.runCentre;
    uint32_t i = 0;
    for (; i + 8 <= r.count; i += 8) exponentGroup<false, true>(c, i);
    if (i < r.count) exponentGroup<true, true>(c, i);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.negative)) != 0) return true;
    exponentials(c);
    return disorder != 0;
}

#define TOLVANIK_DEFINE(T)                                                            \
    template bool fourLaneChunk<T>(const ChunkCall&, const Chunk<T>&, ChunkScratch&); \
    template bool fourLaneRun<T>(const ChunkCall&, const Run<T>&, ChunkScratch&);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik

#endif
