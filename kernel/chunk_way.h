// How the column loop hands a chunk of a column's entries to a way of computing them, and the one choice of the way.
#pragma once

#include <cmath>
#include <cstdint>

#include "exp_cache.h"
#include "int32_arithmetic.h"

namespace tolvanik {

// A column's entries go through a way in chunks of at most this many, so
// that a way's passes over a chunk stay in the first-level cache.
constexpr uint32_t chunkSize = 256;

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

// What every chunk of one call shares.
struct ChunkCall {
    const double* image;  // at least one element, read in place of a neighbour outside
    uint32_t pixels;      // neighbours at zero-based pixels from this on lie outside the image
    double recipDist;
    double recipInt;
    UnitLimit unit;
    Divider byRows;
};

// One chunk: count entries, 1 to chunkSize, of the column of one centre.
template <typename Index>
struct Chunk {
    const uint32_t* index;  // one-based neighbour pixels
    const int32_t* rows;    // their rows, as listed
    uint32_t count;
    QuotRem centre;      // the centre's column and row in the image
    double centreValue;  // NaN for a centre outside the image
    Index* rowOut;
    double* valueOut;
};

// Each entry's centre in a run of short columns: its column's centre's
// column (quot) and row (rem) in the image, and its value.
struct ShortRunCentres {
    const int32_t* quot;
    const int32_t* rem;
    const double* value;
};

// Room on the column loop's stack that a way may use for the length of a call.
struct ChunkScratch {
    uint32_t dist2[chunkSize];
    ExpCache exps;
    int32_t runQuot[chunkSize];
    int32_t runRem[chunkSize];
    double runCentre[chunkSize];
};

// A way of computing a chunk: it writes the chunk's rows and weights and
// tells whether a row fails to lie above the one before it in the chunk.
template <typename Index>
using ChunkWay = bool (*)(const ChunkCall& call, const Chunk<Index>& chunk, ChunkScratch& scratch);

// The way for this call, on this processor and with this C library: asked
// once per call, before its first chunk, as the choice costs a little.
template <typename Index>
ChunkWay<Index> chooseChunkWay();

// Columns of fewer entries than this go into runs of several columns where
// the call's way has a way for such runs: their set-up is then paid once a
// run rather than once a column.
constexpr uint32_t shortColumn = 16;

// The weights of count entries, 1 to chunkSize, of a run of short columns,
// each entry with its column's centre: false, with nothing usable written,
// where the run must go column by column instead.
using ShortRunWay = bool (*)(const ChunkCall& call, const uint32_t* index, uint32_t count,
                             const ShortRunCentres& centres, double* value);

// The way for runs of short columns that goes with a call's way, or null.
template <typename Index>
ShortRunWay shortRunWayFor(ChunkWay<Index> way);

// Whole short discs of pixels one below another, as tolvanik_affinity's fill
// lays them out without lists: for each entry, its neighbour's and its
// centre's pixel from the block's first centre (32-bit patterns that wrap to
// them), its row from the first pixel's list, its distance term (-d2) times
// 1 / sigmaDist^2, and all bits set where its weight is Gaussian, none where
// it is 1.
struct DiscBlock {
    const uint32_t* pixel;
    const uint32_t* centre;
    const uint32_t* row;
    const double* distTerm;
    const uint64_t* gaussian;
};

// The rows and exponents of a block's first count entries, the first centre
// at zero-based pixel centre and its list at firstList: what a way writes
// for those lists, the exponentials still to be taken (by vectorExp).
template <typename Index>
using DiscBlockWay = void (*)(const double* image, uint32_t centre, uint32_t firstList, const DiscBlock& block,
                              uint32_t count, double recipInt, Index* rowOut, double* valueOut);

// The way for blocks of whole short discs that goes with a call's way (one
// whose exponentials are vectorExp's), or null.
template <typename Index>
DiscBlockWay<Index> discBlockWayFor(ChunkWay<Index> way);

}  // namespace tolvanik
