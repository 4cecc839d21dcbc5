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
bool fourLaneShortRun(const ChunkCall& call, const uint32_t* index, uint32_t count, const ShortRunCentres& centres,
                      double* value);
template <typename Index>
void fourLaneDiscBlock(const double* image, uint32_t centre, uint32_t firstList, const DiscBlock& block,
                       uint32_t count, double recipInt, Index* rowOut, double* valueOut);
#endif

// The four-lane way only where its exponentials are shown, at the start of
// this call, to give glibc's bits (those of this process's std::exp under
// glibc); the portable way everywhere else.
template <typename Index>
ChunkWay<Index> chooseChunkWay() {
#if TOLVANIK_VECTOR_EXP
    if (vectorExpMatches()) return fourLaneChunk<Index>;
#endif
    return portableChunk<Index>;
}

// Runs of short columns only with the four-lane way, whose exponentials they share.
template <typename Index>
ShortRunWay shortRunWayFor(ChunkWay<Index> way) {
#if TOLVANIK_VECTOR_EXP
    if (way == fourLaneChunk<Index>) return fourLaneShortRun;
#endif
    (void)way;
    return nullptr;
}

// Blocks of whole short discs likewise.
template <typename Index>
DiscBlockWay<Index> discBlockWayFor(ChunkWay<Index> way) {
#if TOLVANIK_VECTOR_EXP
    if (way == fourLaneChunk<Index>) return fourLaneDiscBlock<Index>;
#endif
    (void)way;
    return nullptr;
}

#define TOLVANIK_DEFINE(T)                                        \
    template ChunkWay<T> chooseChunkWay<T>();                     \
    template ShortRunWay shortRunWayFor<T>(ChunkWay<T>);          \
    template DiscBlockWay<T> discBlockWayFor<T>(ChunkWay<T>);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
