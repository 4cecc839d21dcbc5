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

// Columns of up to this many entries (a disc of radius 2 has 13) go, where
// the way allows, into runs of consecutive columns of up to chunkSize entries
// in all, computed as one stretch: at a small radius the work of a column,
// not of an entry, would otherwise decide the time.
constexpr uint32_t shortColumn = 16;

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

// A run: count entries, 1 to chunkSize, of consecutive short columns, whose
// centres are staged entry by entry in the scratch.
template <typename Index>
struct Run {
    const uint32_t* index;  // one-based neighbour pixels
    const int32_t* rows;    // their rows, as listed
    uint32_t count;
    Index* rowOut;
    double* valueOut;
};

// Room on the column loop's stack that a way may use for the length of a call.
struct ChunkScratch {
    uint32_t dist2[chunkSize];
    ExpCache exps;
    // A run's entries' centres: the column and row in the image, the value
    // (NaN outside it), and -1 where an entry is the first of its column, 0
    // elsewhere. A column's are written in whole groups of eight, past its own
    // entries where it has fewer, so there is room for that after the run;
    // they start as zeros, so that nothing read past a run is undefined.
    int32_t runQuot[chunkSize + shortColumn] = {};
    int32_t runRem[chunkSize + shortColumn] = {};
    double runCentre[chunkSize + shortColumn] = {};
    int32_t runStarts[chunkSize + shortColumn] = {};
};

// A way of computing a chunk: it writes the chunk's rows and weights and
// tells whether a row fails to lie above the one before it in the chunk.
template <typename Index>
using ChunkWay = bool (*)(const ChunkCall& call, const Chunk<Index>& chunk, ChunkScratch& scratch);

// A way of computing a run: it writes the run's rows and weights, and
// tells whether the run must be done again column by column instead: a row
// that fails to lie above the one before it in its column, or a neighbour
// that the way leaves to the chunk way.
template <typename Index>
using RunWay = bool (*)(const ChunkCall& call, const Run<Index>& run, ChunkScratch& scratch);

// The ways of one call: run is nullptr where the chunk way has no run way,
// and the column loop then takes short columns one by one.
template <typename Index>
struct ChunkWays {
    ChunkWay<Index> chunk;
    RunWay<Index> run;
};

// The ways for this call, on this processor and with this C library: asked
// once per call, before its first chunk, as the choice costs a little.
template <typename Index>
ChunkWays<Index> chooseChunkWays();

}  // namespace tolvanik
