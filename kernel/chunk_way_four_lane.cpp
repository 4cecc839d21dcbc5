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
    const double* image;
    double* value;
    uint32_t count;
    __m256i negative;
    __m256i gaussian;
    // Each entry's centre, for a run of short columns.
    const int* centreQuot;
    const int* centreRem;
    const double* centreValues;
};

// The exponents of four entries, from their negated squared distances, pixels
// and lane masks in the 32-bit lanes of one half of a group; the blend for
// neighbours outside the image is left out when all of the group lie inside.
template <bool last>
__attribute__((target("avx2,fma"), always_inline)) inline void exponentHalf(const FourLaneChunk& c, uint32_t i,
                                                                            __m128i negD2, __m128i at, __m128i inside,
                                                                            __m128i gaussian, __m128i live,
                                                                            int allInside, __m256d centreValue) {
    const double* const image = c.image;
    const __m128d low = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_cvtsi128_si32(at))),
                                     image + static_cast<uint32_t>(_mm_extract_epi32(at, 1)));
    const __m128d high = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_extract_epi32(at, 2))),
                                      image + static_cast<uint32_t>(_mm_extract_epi32(at, 3)));
    const __m256d delta = _mm256_sub_pd(_mm256_set_m128d(high, low), centreValue);
    __m256d x = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(negD2), c.recipDist),
                              _mm256_mul_pd(_mm256_mul_pd(delta, delta), c.recipInt));
    if (allInside == 0) {
        x = _mm256_blendv_pd(_mm256_set1_pd(notANumber), x, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inside)));
    }
    x = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(gaussian)));
    if (last) {
        _mm256_maskstore_pd(c.value + i, _mm256_cvtepi32_epi64(live), x);
    } else {
        _mm256_storeu_pd(c.value + i, x);
    }
}

// The exponents of one group of eight entries, with the same operations as
// the portable exponent pass: 0 for a unit entry, NaN for a neighbour outside the image.
// The integer work is done eight lanes wide, the doubles four. The last group
// of a chunk has its dead lanes masked off; the others use plain loads and
// stores, as masked stores are slow on some processors.
template <bool last, bool perLane>
__attribute__((target("avx2,fma"), always_inline)) inline void exponentGroup(FourLaneChunk& c, uint32_t i) {
    const __m256i live = last ? _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(c.count - i)),
                                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))
                              : _mm256_set1_epi32(-1);
    const __m256i raw = last ? _mm256_maskload_epi32(reinterpret_cast<const int*>(c.index + i), live)
                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.index + i));
    const __m256i n = _mm256_sub_epi32(raw, _mm256_set1_epi32(1));
    c.negative = _mm256_or_si256(c.negative, _mm256_and_si256(n, live));
    // Quotients of the even and of the odd lanes, each a 64-bit product shifted.
    const __m256i qEven = _mm256_srl_epi64(_mm256_mul_epu32(n, c.magic), c.shift);
    const __m256i qOdd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), c.magic), c.shift);
    const __m256i q = _mm256_blend_epi32(qEven, _mm256_slli_epi64(qOdd, 32), 0xAA);
    // A run of short columns has each lane's centre from its column.
    const __m256i cq = !perLane ? c.cq
                       : last   ? _mm256_maskload_epi32(c.centreQuot + i, live)
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.centreQuot + i));
    const __m256i cr = !perLane ? c.cr
                       : last   ? _mm256_maskload_epi32(c.centreRem + i, live)
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.centreRem + i));
    const __m256i dq = _mm256_sub_epi32(q, cq);
    const __m256i dr = _mm256_sub_epi32(_mm256_sub_epi32(n, _mm256_mullo_epi32(q, c.rows)), cr);
    const __m256i d2 = _mm256_add_epi32(_mm256_mullo_epi32(dq, dq), _mm256_mullo_epi32(dr, dr));
    const __m256i gaussian = _mm256_and_si256(_mm256_or_si256(_mm256_cmpgt_epi32(d2, c.limit), c.never), live);
    c.gaussian = _mm256_or_si256(c.gaussian, gaussian);
    // Groups of unit entries alone skip the image.
    if (_mm256_movemask_ps(_mm256_castsi256_ps(gaussian)) == 0) {
        if (last) {
            _mm256_maskstore_pd(c.value + i, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(live)), _mm256_setzero_pd());
            _mm256_maskstore_pd(c.value + i + 4, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(live, 1)),
                                _mm256_setzero_pd());
        } else {
            _mm256_storeu_pd(c.value + i, _mm256_setzero_pd());
            _mm256_storeu_pd(c.value + i + 4, _mm256_setzero_pd());
        }
        return;
    }
    const __m256i inside = _mm256_cmpgt_epi32(c.pixels, _mm256_xor_si256(n, _mm256_set1_epi32(int32Min)));
    const __m256i at = _mm256_and_si256(n, inside);
    const int allInside = _mm256_movemask_ps(_mm256_castsi256_ps(inside)) == 0xff;
    const __m256i negD2 = _mm256_sub_epi32(_mm256_setzero_si256(), d2);
    __m256d lowCentre = c.centreValue, highCentre = c.centreValue;
    if (perLane) {
        // The lanes past the end read as 0 and are never stored.
        lowCentre = last ? _mm256_maskload_pd(c.centreValues + i, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(live)))
                         : _mm256_loadu_pd(c.centreValues + i);
        highCentre = last ? _mm256_maskload_pd(c.centreValues + i + 4,
                                               _mm256_cvtepi32_epi64(_mm256_extracti128_si256(live, 1)))
                          : _mm256_loadu_pd(c.centreValues + i + 4);
    }
    exponentHalf<last>(c, i, _mm256_castsi256_si128(negD2), _mm256_castsi256_si128(at), _mm256_castsi256_si128(inside),
                       _mm256_castsi256_si128(gaussian), _mm256_castsi256_si128(live), allInside, lowCentre);
    exponentHalf<last>(c, i + 4, _mm256_extracti128_si256(negD2, 1), _mm256_extracti128_si256(at, 1),
                       _mm256_extracti128_si256(inside, 1), _mm256_extracti128_si256(gaussian, 1),
                       _mm256_extracti128_si256(live, 1), allInside, highCentre);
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

// A chunk's weights: squared distances by the multiplying divider, limit test
// and exponent in one pass, then the exponentials, or a fill with 1 when no
// entry needs one. Two passes, because one is so long a chain that too few
// groups overlap. Returns bit 31 set when a dividend was negative: the chunk
// must then be done again the slow way.
__attribute__((target("avx2,fma"))) uint32_t vectorWeights(const ChunkCall& call, const uint32_t* index, uint32_t count,
                                                           QuotRem centre, double centreValue, double* value) {
    const Divider& byRows = call.byRows;
    FourLaneChunk c;
    c.cq = _mm256_set1_epi32(centre.quot);
    c.cr = _mm256_set1_epi32(centre.rem);
    c.rows = _mm256_set1_epi32(byRows.divisor);
    c.limit = _mm256_set1_epi32(call.unit.limit);
    c.never = _mm256_set1_epi32(call.unit.never ? -1 : 0);
    c.pixels = _mm256_set1_epi32(static_cast<int>(call.pixels ^ 0x80000000u));
    c.magic = _mm256_set1_epi64x(static_cast<long long>(byRows.magic));
    c.shift = _mm_cvtsi32_si128(static_cast<int>(byRows.shift));
    c.centreValue = _mm256_set1_pd(centreValue);
    c.recipDist = _mm256_set1_pd(call.recipDist);
    c.recipInt = _mm256_set1_pd(call.recipInt);
    c.index = index;
    c.image = call.image;
    c.value = value;
    c.count = count;
    c.negative = _mm256_setzero_si256();
    c.gaussian = _mm256_setzero_si256();
    c.centreQuot = c.centreRem = nullptr;
    c.centreValues = nullptr;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) exponentGroup<false, false>(c, i);
    if (i < count) exponentGroup<true, false>(c, i);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.negative)) != 0) return 0x80000000u;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.gaussian)) != 0) {
        vectorExp(value, count);
    } else {
        for (uint32_t k = 0; k < count; ++k) value[k] = 1.0;
    }
    return 0;
}

}  // namespace

__attribute__((target("avx2,fma"))) bool fourLaneShortRun(const ChunkCall& call, const uint32_t* index, uint32_t count,
                                                          const ShortRunCentres& centres, double* value) {
    const Divider& byRows = call.byRows;
    if (!byRows.multiplies()) return false;
    FourLaneChunk c;
    c.cq = c.cr = _mm256_setzero_si256();
    c.rows = _mm256_set1_epi32(byRows.divisor);
    c.limit = _mm256_set1_epi32(call.unit.limit);
    c.never = _mm256_set1_epi32(call.unit.never ? -1 : 0);
    c.pixels = _mm256_set1_epi32(static_cast<int>(call.pixels ^ 0x80000000u));
    c.magic = _mm256_set1_epi64x(static_cast<long long>(byRows.magic));
    c.shift = _mm_cvtsi32_si128(static_cast<int>(byRows.shift));
    c.centreValue = _mm256_setzero_pd();
    c.recipDist = _mm256_set1_pd(call.recipDist);
    c.recipInt = _mm256_set1_pd(call.recipInt);
    c.index = index;
    c.image = call.image;
    c.value = value;
    c.count = count;
    c.negative = _mm256_setzero_si256();
    c.gaussian = _mm256_setzero_si256();
    c.centreQuot = centres.quot;
    c.centreRem = centres.rem;
    c.centreValues = centres.value;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) exponentGroup<false, true>(c, i);
    if (i < count) exponentGroup<true, true>(c, i);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.negative)) != 0) return false;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.gaussian)) != 0) {
        vectorExp(value, count);
    } else {
        for (uint32_t k = 0; k < count; ++k) value[k] = 1.0;
    }
    return true;
}

namespace {

// Four pixels of the image, at the zero-based pixels in the lanes of at.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d fourPixels(const double* image, __m128i at) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_cvtsi128_si32(at))),
                                     image + static_cast<uint32_t>(_mm_extract_epi32(at, 1)));
    const __m128d high = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_extract_epi32(at, 2))),
                                      image + static_cast<uint32_t>(_mm_extract_epi32(at, 3)));
    return _mm256_set_m128d(high, low);
}

// Four rows as the host's index type.
template <typename Index>
__attribute__((target("avx2,fma"), always_inline)) inline void storeFourRows(Index* out, __m128i r) {
    if (sizeof(Index) == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(r));
    }
}

}  // namespace

// The exponent of each entry as the chunk's ways make it, (-d2) / sigmaDist^2
// less delta^2 / sigmaInt^2, with the first term given; 0 for a unit entry.
template <typename Index>
__attribute__((target("avx2,fma"))) void fourLaneDiscBlock(const double* image, uint32_t centre, uint32_t firstList,
                                                           const DiscBlock& block, uint32_t count, double recipInt,
                                                           Index* rowOut, double* valueOut) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(centre));
    const __m128i list = _mm_set1_epi32(static_cast<int>(firstList));
    const __m256d recip = _mm256_set1_pd(recipInt);
    uint32_t e = 0;
    for (; e + 4 <= count; e += 4) {
        const __m128i at = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.pixel + e)), c);
        const __m128i from = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.centre + e)), c);
        const __m256d delta = _mm256_sub_pd(fourPixels(image, at), fourPixels(image, from));
        __m256d x = _mm256_sub_pd(_mm256_loadu_pd(block.distTerm + e), _mm256_mul_pd(_mm256_mul_pd(delta, delta), recip));
        x = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.gaussian + e))));
        _mm256_storeu_pd(valueOut + e, x);
        storeFourRows(rowOut + e,
                      _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.row + e)), list));
    }
    for (; e < count; ++e) {
        rowOut[e] = static_cast<Index>(firstList + block.row[e]);
        const double delta = image[centre + block.pixel[e]] - image[centre + block.centre[e]];
        const double x = block.distTerm[e] - (delta * delta) * recipInt;
        valueOut[e] = block.gaussian[e] != 0 ? x : 0.0;
    }
}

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

#define TOLVANIK_DEFINE(T)                                                                                  \
    template bool fourLaneChunk<T>(const ChunkCall&, const Chunk<T>&, ChunkScratch&);                        \
    template void fourLaneDiscBlock<T>(const double*, uint32_t, uint32_t, const DiscBlock&, uint32_t, double, T*, \
                                       double*);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik

#endif
