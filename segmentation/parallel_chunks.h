// The segmentation's work on several threads: a range cut into chunks of a fixed size, whatever the thread count, so that every chunk's result, and any sum over them taken in chunk order, has the same bits for every count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "worker_threads.h"

namespace tolvanik {

// Calls work(begin, end, chunk) for each chunk [begin, end) of [0, count),
// chunk c covering [c * size, min((c + 1) * size, count)), on up to threads
// threads (the caller's among them), and returns when all are done. The
// chunks go to whichever thread is free next, so work must write only what
// belongs to its own chunk. work must not throw.
template <typename Work>
void forChunks(uint32_t threads, uint64_t count, uint64_t size, const Work& work) {
    const uint64_t chunks = size == 0 ? 0 : (count + size - 1) / size;
    const uint64_t useful = std::min<uint64_t>(std::max<uint32_t>(threads, 1), chunks);
    if (useful <= 1) {
        for (uint64_t c = 0; c < chunks; ++c) work(c * size, std::min(count, (c + 1) * size), c);
        return;
    }
    struct Shared {
        const Work& work;
        uint64_t count, size, chunks;
        std::atomic<uint64_t> next{0};
    } shared{work, count, size, chunks};
    runBlocks(uint32_t(std::min<uint64_t>(useful, maxWorkerThreads)),
              [](void* context, uint32_t) {
                  Shared& s = *static_cast<Shared*>(context);
                  for (uint64_t c = s.next++; c < s.chunks; c = s.next++) {
                      s.work(c * s.size, std::min(s.count, (c + 1) * s.size), c);
                  }
              },
              &shared);
}

}  // namespace tolvanik
