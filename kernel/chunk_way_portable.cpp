// The portable way of computing a chunk: short loops that the compiler vectorises, and std::exp through a cache.
#include "no_contraction.h"

#include "chunk_way_portable.h"

#include <cstring>

#include "column_merge.h"
#include "weights.h"

// On Linux x86-64 the loops are built twice, for AVX2 and for the baseline,
// and the loader picks one; the integer results and the arithmetic are the
// same either way. Only there: the choice needs the ELF loader's indirect
// functions, which Windows lacks, and other processors have other vectors.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define TOLVANIK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TOLVANIK_CLONES
#endif

namespace tolvanik {

namespace {

// Squared distances of a chunk by the multiplying divider, with the unit
// weight for every entry to begin with. Returns bit 31 set when a dividend was
// negative (the chunk must then be done again by division), bit 0 when an
// entry lies beyond the limit.
TOLVANIK_CLONES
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

// The same by signed division, for any divisor and any dividend; returns
// whether an entry lies beyond the limit.
uint32_t dividedDistances(const uint32_t* index, uint32_t count, QuotRem centre, const Divider& byRows,
                          int32_t limit, uint32_t* dist2, double* value) {
    uint32_t far = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QuotRem np = byRows(toSigned(index[i] - 1u));
        const uint32_t dq = static_cast<uint32_t>(np.quot) - static_cast<uint32_t>(centre.quot);
        const uint32_t dr = static_cast<uint32_t>(np.rem) - static_cast<uint32_t>(centre.rem);
        dist2[i] = dq * dq + dr * dr;
        far |= toSigned(dist2[i]) > limit;
        value[i] = 1.0;
    }
    return far;
}

// The exponents of a chunk: 0 for a unit entry, NaN for a neighbour outside
// the image. The choices are made with bit masks and the read of a neighbour
// outside the image falls on the first pixel, so that the loop has no
// branches and vectorises, with gathers where the processor has them; the
// arithmetic, and so every result, is the same as entry by entry.
TOLVANIK_CLONES
void exponents(const ChunkCall& call, const uint32_t* __restrict index, uint32_t count, double centre,
               const uint32_t* __restrict dist2, double* __restrict x) {
    const double* __restrict const image = call.image;
    const uint32_t pixels = call.pixels;
    const double recipDist = call.recipDist, recipInt = call.recipInt;
    const int32_t limit = call.unit.limit;
    const uint64_t never = call.unit.never ? ~uint64_t{0} : 0, nanBits = 0x7ff8000000000000ull;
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

}  // namespace

// Integer accumulators, which the compiler vectorises where a bool would not.
template <typename Index>
bool copyRows(const int32_t* rows, uint32_t count, Index* rowOut) {
    rowOut[0] = static_cast<Index>(rows[0]);
    uint32_t disorder = 0;
    for (uint32_t i = 1; i < count; ++i) {
        rowOut[i] = static_cast<Index>(rows[i]);
        disorder |= !RowOrder<Index>::before(rows[i - 1], rows[i]);
    }
    return disorder != 0;
}

bool exponentsOfChunk(const ChunkCall& call, const uint32_t* index, uint32_t count, QuotRem centre,
                      double centreValue, uint32_t* dist2, double* value) {
    const int32_t limit = call.unit.limit;
    uint32_t far = 0;
    uint32_t flags = 0x80000000u;
    if (call.byRows.multiplies()) flags = quickDistances(index, count, centre, call.byRows, limit, dist2, value);
    if (flags & 0x80000000u) {
        far = dividedDistances(index, count, centre, call.byRows, limit, dist2, value);
    } else {
        far = flags & 1u;
    }
    if (far == 0 && !call.unit.never) return false;
    exponents(call, index, count, centreValue, dist2, value);
    return true;
}

template <typename Index>
bool portableChunk(const ChunkCall& call, const Chunk<Index>& c, ChunkScratch& scratch) {
    const bool disorder = copyRows(c.rows, c.count, c.rowOut);
    if (exponentsOfChunk(call, c.index, c.count, c.centre, c.centreValue, scratch.dist2, c.valueOut)) {
        // An exponent of 0 (or -0) gives exactly 1 without a call.
        double* __restrict const value = c.valueOut;
        for (uint32_t i = 0; i < c.count; ++i) {
            const double x = value[i];
            value[i] = x == 0.0 ? 1.0 : scratch.exps(x);
        }
    }
    return disorder;
}

#define TOLVANIK_DEFINE(T)                                                     \
    template bool copyRows<T>(const int32_t*, uint32_t, T*);                    \
    template bool portableChunk<T>(const ChunkCall&, const Chunk<T>&, ChunkScratch&);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
