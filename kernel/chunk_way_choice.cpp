// The one place where a call's way of computing chunks is chosen, for this platform and this processor.
#include "chunk_way.h"

#include "chunk_way_portable.h"
#include "exp_four_lane.h"
#include "weights.h"

namespace tolvanik {

#if TOLVANIK_VECTOR_EXP
// In chunk_way_four_lane.cpp, built only where the four-lane exponential is.
template <typename Index>
bool fourLaneChunk(const ChunkCall& call, const Chunk<Index>& chunk, ChunkScratch& scratch);
template <typename Index>
bool fourLaneRun(const ChunkCall& call, const Run<Index>& run, ChunkScratch& scratch);
#endif

// The four-lane way only where its exponentials are shown, at the start of
// this call, to give glibc's bits (those of this process's std::exp under
// glibc); the portable way everywhere else, which takes columns one by one.
template <typename Index>
ChunkWays<Index> chooseChunkWays() {
#if TOLVANIK_VECTOR_EXP
    if (vectorExpMatches()) return {fourLaneChunk<Index>, fourLaneRun<Index>};
#endif
    return {portableChunk<Index>, nullptr};
}

#define TOLVANIK_DEFINE(T) template ChunkWays<T> chooseChunkWays<T>();
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
