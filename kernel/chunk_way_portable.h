// The portable way of computing a chunk, and its passes that the four-lane way falls back on.
#pragma once

#include <cstdint>

#include "chunk_way.h"

namespace tolvanik {

// Copies a chunk's rows and tells whether a row fails to lie above the one
// before it.
template <typename Index>
bool copyRows(const int32_t* rows, uint32_t count, Index* rowOut);

// The squared distances of a chunk's entries into dist2, then its values: 1
// for every entry, and false returned, when none lies beyond the limit;
// otherwise each entry's exponent (0 for an entry within the limit, NaN for
// a neighbour or a centre outside the image), and true returned.
bool exponentsOfChunk(const ChunkCall& call, const uint32_t* index, uint32_t count, QuotRem centre,
                      double centreValue, uint32_t* dist2, double* value);

// The whole chunk with those passes and std::exp, through the cache.
template <typename Index>
bool portableChunk(const ChunkCall& call, const Chunk<Index>& chunk, ChunkScratch& scratch);

}  // namespace tolvanik
