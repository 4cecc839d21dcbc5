// The weight kernel: unit weights within the distance limit, Gaussian weights beyond it, rebuilt column starts.
#include "no_contraction.h"

#include "weights.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "column_merge.h"
#include "exp_four.h"
#include "int32.h"
#include "vector_exp.h"

namespace tolvanik {

const char* const outsideImageWarning = "badddddd!";

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Copies a chunk's rows after the first, which the caller copies, and tells
// whether any row fails to lie above the one before it. Integer accumulators,
// which the compiler vectorises where a bool would not.
template <typename Index>
uint32_t copyRows(const int32_t* rows, uint32_t count, Index* rowOut) {
    uint32_t disorder = 0;
    for (uint32_t i = 1; i < count; ++i) {
        rowOut[i] = static_cast<Index>(rows[i]);
        disorder |= !RowOrder<Index>::before(rows[i - 1], rows[i]);
    }
    return disorder;
}

// Squared distances of a chunk by the multiplying divider, with the unit
// weight for every entry to begin with. Returns bit 31 set when a dividend was
// negative (the chunk must then be done again by division), bit 0 when an
// entry lies beyond the limit. Where the processor has them, wider vectors do
// the work; integer results are the same.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
uint32_t quickDistances(const uint32_t* index, uint32_t count, QuotRem centre, const Divider& byRows, int32_t limit,
                        uint32_t* dist2, double* value) {
    const uint32_t cq = static_cast<uint32_t>(centre.quot), cr = static_cast<uint32_t>(centre.rem);
    const uint32_t m = static_cast<uint32_t>(byRows.divisor);
    uint32_t negative = 0, far = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = index[i] - 1u;
        negative |= n;
        const uint32_t q = byRows.quotient(n);
        const uint32_t dq = q - cq, dr = n - q * m - cr;
        const uint32_t d2 = dq * dq + dr * dr;
        dist2[i] = d2;
        far |= toSigned(d2) > limit;
        value[i] = 1.0;
    }
    return (negative & 0x80000000u) | (far != 0);
}

// The test d2 <= unitDist2 on the double of an integer d2, as one integer
// comparison: for a finite limit it is d2 <= floor(unitDist2).
struct UnitLimit {
    explicit UnitLimit(double unitDist2)
        : never(!(unitDist2 >= -2147483648.0)),
          limit(unitDist2 >= 2147483647.0 ? int32Max
                : never                   ? int32Min
                                          : static_cast<int32_t>(std::floor(unitDist2))) {}

    bool never;     // NaN, or below every 32-bit value
    int32_t limit;  // with never, a d2 of int32Min would pass: never is checked first
};

struct ExponentInputs {
    const uint32_t* dist2;
    const uint32_t* index;
    const double* image;  // at least one element, read in place of a neighbour outside
    uint32_t pixels;
    double centreValue;
    double recipDist;
    double recipInt;
    UnitLimit unit;
};

// The exponents of a chunk: 0 for a unit entry, NaN for a neighbour outside
// the image. The choices are made with bit masks and the read of a neighbour
// outside the image falls on the first pixel, so that the loop has no
// branches and vectorises, with gathers where the processor has them; the
// arithmetic, and so every result, is the same as entry by entry.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void exponents(const ExponentInputs& e, uint32_t count, double* __restrict x) {
    const uint32_t* __restrict const dist2 = e.dist2;
    const uint32_t* __restrict const index = e.index;
    const double* __restrict const image = e.image;
    const uint32_t pixels = e.pixels;
    const double centre = e.centreValue, recipDist = e.recipDist, recipInt = e.recipInt;
    const int32_t limit = e.unit.limit;
    const uint64_t never = e.unit.never ? ~uint64_t{0} : 0, nanBits = 0x7ff8000000000000ull;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nbr = index[i] - 1u;
        const uint32_t at = nbr < pixels ? nbr : 0u;
        const uint64_t inside = nbr < pixels;
        const double delta = image[at] - centre;
        const double exponent = static_cast<double>(toSigned(0u - dist2[i])) * recipDist - (delta * delta) * recipInt;
        uint64_t bits;
        std::memcpy(&bits, &exponent, sizeof bits);
        bits = (bits & (0 - inside)) | (nanBits & (inside - 1));
        bits &= (0 - static_cast<uint64_t>(toSigned(dist2[i]) > limit)) | never;
        std::memcpy(&x[i], &bits, sizeof bits);
    }
}

#if TOLVANIK_VECTOR_EXP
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
};

// The exponents of four entries, from their negated squared distances, pixels
// and lane masks in the 32-bit lanes of one half of a group; the blend for
// neighbours outside the image is left out when all of the group lie inside.
template <bool last>
__attribute__((target("avx2,fma"), always_inline)) inline void exponentHalf(const FourLaneChunk& c, uint32_t i,
                                                                            __m128i negD2, __m128i at, __m128i inside,
                                                                            __m128i gaussian, __m128i live,
                                                                            int allInside) {
    const double* const image = c.image;
    const __m128d low = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_cvtsi128_si32(at))),
                                     image + static_cast<uint32_t>(_mm_extract_epi32(at, 1)));
    const __m128d high = _mm_loadh_pd(_mm_load_sd(image + static_cast<uint32_t>(_mm_extract_epi32(at, 2))),
                                      image + static_cast<uint32_t>(_mm_extract_epi32(at, 3)));
    const __m256d delta = _mm256_sub_pd(_mm256_set_m128d(high, low), c.centreValue);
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
// the loops above: 0 for a unit entry, NaN for a neighbour outside the image.
// The integer work is done eight lanes wide, the doubles four. The last group
// of a chunk has its dead lanes masked off; the others use plain loads and
// stores, as masked stores are slow on some processors.
template <bool last>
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
    const __m256i dq = _mm256_sub_epi32(q, c.cq);
    const __m256i dr = _mm256_sub_epi32(_mm256_sub_epi32(n, _mm256_mullo_epi32(q, c.rows)), c.cr);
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
    exponentHalf<last>(c, i, _mm256_castsi256_si128(negD2), _mm256_castsi256_si128(at), _mm256_castsi256_si128(inside),
                       _mm256_castsi256_si128(gaussian), _mm256_castsi256_si128(live), allInside);
    exponentHalf<last>(c, i + 4, _mm256_extracti128_si256(negD2, 1), _mm256_extracti128_si256(at, 1),
                       _mm256_extracti128_si256(inside, 1), _mm256_extracti128_si256(gaussian, 1),
                       _mm256_extracti128_si256(live, 1), allInside);
}

// Eight rows stored as the host's index type.
__attribute__((target("avx2,fma"), always_inline)) inline void storeRows(int* out, __m256i r) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
}
__attribute__((target("avx2,fma"), always_inline)) inline void storeRows(unsigned* out, __m256i r) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
}
template <typename Wide>
__attribute__((target("avx2,fma"), always_inline)) inline void storeRows(Wide* out, __m256i r) {
    static_assert(sizeof(Wide) == 8, "a 64-bit index");
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(r)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(r, 1)));
}

// copyRows eight at a time with AVX2, which the four-lane path has anyway.
// Unsigned index types order rows as unsigned numbers.
template <typename Index>
__attribute__((target("avx2,fma"))) uint32_t copyRowsVector(const int32_t* rows, uint32_t count, Index* rowOut) {
    const __m256i flip = _mm256_set1_epi32(std::is_signed<Index>::value ? 0 : int32Min);
    __m256i unordered = _mm256_setzero_si256();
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
__attribute__((target("avx2,fma"))) uint32_t vectorWeights(const ExponentInputs& e, const uint32_t* index,
                                                           uint32_t count, QuotRem centre, const Divider& byRows,
                                                           double* value) {
    FourLaneChunk c;
    c.cq = _mm256_set1_epi32(centre.quot);
    c.cr = _mm256_set1_epi32(centre.rem);
    c.rows = _mm256_set1_epi32(byRows.divisor);
    c.limit = _mm256_set1_epi32(e.unit.limit);
    c.never = _mm256_set1_epi32(e.unit.never ? -1 : 0);
    c.pixels = _mm256_set1_epi32(static_cast<int>(e.pixels ^ 0x80000000u));
    c.magic = _mm256_set1_epi64x(static_cast<long long>(byRows.magic));
    c.shift = _mm_cvtsi32_si128(static_cast<int>(byRows.shift));
    c.centreValue = _mm256_set1_pd(e.centreValue);
    c.recipDist = _mm256_set1_pd(e.recipDist);
    c.recipInt = _mm256_set1_pd(e.recipInt);
    c.index = index;
    c.image = e.image;
    c.value = value;
    c.count = count;
    c.negative = _mm256_setzero_si256();
    c.gaussian = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) exponentGroup<false>(c, i);
    if (i < count) exponentGroup<true>(c, i);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.negative)) != 0) return 0x80000000u;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(c.gaussian)) != 0) {
        vectorExp(value, count);
    } else {
        for (uint32_t k = 0; k < count; ++k) value[k] = 1.0;
    }
    return 0;
}
#endif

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

}  // namespace

template <typename Index>
void buildWeights(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn) {
    static_assert(std::is_integral<Index>::value && (sizeof(Index) == 4 || sizeof(Index) == 8),
                  "the host's sparse index is a 32- or 64-bit integer");
    if (in.subCount < 0) return;

    // Everything in locals: the output stores could otherwise alias the records.
    const double* const image = in.image;
    const double* const subgrid = in.subgrid;
    const uint32_t* const nbrStart = in.nbrStart;
    const uint32_t* const nbrIndex = in.nbrIndex;
    const int32_t* const nbrRow = in.nbrRow;
    const int32_t subCount = in.subCount;
    Index* const colStart = out.colStart;
    Index* const rowIndex = out.rowIndex;
    double* const value = out.value;
    const uint32_t capacity = out.capacity;

    const double recipDist = 1.0 / (in.sigmaDist * in.sigmaDist);
    const double recipInt = 1.0 / (in.sigmaInt * in.sigmaInt);
    const Divider byRows(in.imageRows);
    const UnitLimit unit(in.unitDist2);
    const int32_t lastPixel = wrapSub(in.pixelCount, 1);
    const uint32_t readable = in.nbrIndexCount < in.nbrRowCount ? in.nbrIndexCount : in.nbrRowCount;
    const uint32_t pixels = in.pixelCount > 0 ? static_cast<uint32_t>(in.pixelCount) : 0u;
    // An empty image has no pixel to read in place of one outside it.
    static const double noPixel = notANumber;
    const double* const readableImage = pixels > 0 ? image : &noPixel;

    // A column's entries go in chunks through a few simple loops, most of which
    // the compiler vectorises; dist2 holds the chunk's squared distances.
    constexpr uint32_t chunkSize = 256;
    uint32_t dist2[chunkSize];
    ExpCache exps;
    // Whether the four-lane paths agree with std::exp here, asked on the first
    // chunk, so that calls without entries never ask.
    enum class ExpWay { undecided, vector, library } expWay = ExpWay::undecided;

    uint32_t written = 0;
    for (int32_t j = 0; j < subCount; ++j) {
        const int32_t centre = wrapSub(toInt32(subgrid[j]), 1);
        if (centre < 0 || centre > lastPixel) warn.print(warn.context, outsideImageWarning);
        // A centre outside the image carries NaN into its Gaussian weights: they are undefined.
        const double centreValue = static_cast<uint32_t>(centre) < pixels ? image[centre] : notANumber;
        colStart[j] = static_cast<Index>(written);

        const QuotRem cp = byRows(centre);
        const uint32_t first = nbrStart[j];
        uint32_t end = nbrStart[j + 1];
        // Positions past the lists, and entries past the capacity, do not exist.
        if (end > readable) end = readable;
        if (first < end && end - first > capacity - written) end = first + (capacity - written);

        const uint32_t columnStart = written;
        bool ordered = true;
        for (uint32_t base = first; base < end;) {
            const uint32_t count = end - base < chunkSize ? end - base : chunkSize;
            const uint32_t* const index = nbrIndex + base;
            Index* const rowOut = rowIndex + written;
            double* const valueOut = value + written;

            if (expWay == ExpWay::undecided) expWay = vectorExpMatches() ? ExpWay::vector : ExpWay::library;
            const int32_t* const rows = nbrRow + base;
            rowOut[0] = static_cast<Index>(rows[0]);
            const uint32_t disorder =
#if TOLVANIK_VECTOR_EXP
                expWay == ExpWay::vector ? copyRowsVector(rows, count, rowOut) :
#endif
                                         copyRows(rows, count, rowOut);
            ordered &= disorder == 0 && !(written > columnStart && !(rowOut[-1] < rowOut[0]));

            const ExponentInputs exponentInputs{dist2, index, readableImage, pixels, centreValue,
                                                recipDist, recipInt, unit};
#if TOLVANIK_VECTOR_EXP
            if (expWay == ExpWay::vector && byRows.multiplies() &&
                vectorWeights(exponentInputs, index, count, cp, byRows, valueOut) == 0) {
                written += count;
                base += count;
                continue;
            }
#endif
            uint32_t negative = 0;
            uint32_t gaussian = unit.never;
            if (byRows.multiplies()) {
                const uint32_t flags = quickDistances(index, count, cp, byRows, unit.limit, dist2, valueOut);
                negative = flags & 0x80000000u;
                gaussian |= flags & 1u;
            }
            if (!byRows.multiplies() || negative) {
                gaussian = unit.never;
                for (uint32_t i = 0; i < count; ++i) {
                    const QuotRem np = byRows(toSigned(index[i] - 1u));
                    const uint32_t dq = static_cast<uint32_t>(np.quot) - static_cast<uint32_t>(cp.quot);
                    const uint32_t dr = static_cast<uint32_t>(np.rem) - static_cast<uint32_t>(cp.rem);
                    dist2[i] = dq * dq + dr * dr;
                    gaussian |= toSigned(dist2[i]) > unit.limit;
                    valueOut[i] = 1.0;
                }
            }

            // Every entry has the unit weight now; the others get theirs here.
            if (gaussian != 0) {
                // Exponents first, then the exponentials, where an exponent of
                // 0 (or -0) gives exactly 1.
                exponents(exponentInputs, count, valueOut);
                if (expWay == ExpWay::vector) {
                    vectorExp(valueOut, count);
                } else {
                    for (uint32_t i = 0; i < count; ++i) {
                        const double x = valueOut[i];
                        valueOut[i] = x == 0.0 ? 1.0 : exps(x);
                    }
                }
            }
            written += count;
            base += count;
        }
        if (!ordered) {
            written = columnStart + static_cast<uint32_t>(sortAndMerge(nbrRow + first, rowIndex + columnStart,
                                                                       value + columnStart, written - columnStart));
        }
    }
    colStart[subCount] = static_cast<Index>(written);
}

#define TOLVANIK_DEFINE(T) \
    template void buildWeights<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
