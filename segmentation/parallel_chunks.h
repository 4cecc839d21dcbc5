// The segmentation's work on several threads: a range cut into chunks of a fixed size, whatever the thread count, so that every chunk's result, and any sum over them taken in chunk order, has the same bits for every count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "segment_run.h"
#include "worker_threads.h"

namespace tolvanik {

// Calls work(begin, end, chunk) for each chunk [begin, end) of [0, count),
// chunk c covering [c * size, min((c + 1) * size, count)), on up to threads
// threads (the caller's among them), and returns when all are done. The
// chunks go to whichever thread is free next, so work must write only what
// belongs to its own chunk. work must not throw.
//
// Where stop is given, the caller's thread asks it before each chunk it
// takes (hosts answer from their own interrupt check, on that thread only):
// where it says stop, no thread takes a further chunk once its own is done,
// and the result is false, the chunks' results unfinished. Otherwise true:
// every chunk ran, as without stop.
template <typename Work>
bool forChunks(uint32_t threads, uint64_t count, uint64_t size, const Work& work, StopHook stop = StopHook{}) {
    const uint64_t chunks = size == 0 ? 0 : (count + size - 1) / size;
    const uint64_t useful = std::min<uint64_t>(std::max<uint32_t>(threads, 1), chunks);
    if (useful <= 1) {
        for (uint64_t c = 0; c < chunks; ++c) {
            if (stop.asked()) return false;
            work(c * size, std::min(count, (c + 1) * size), c);
        }
        return true;
    }
    struct Shared {
        const Work& work;
        StopHook stop;
        uint64_t count, size, chunks;
        std::atomic<uint64_t> next{0};
        std::atomic<bool> stopped{false};
    } shared{work, stop, count, size, chunks};
    runBlocks(uint32_t(std::min<uint64_t>(useful, maxWorkerThreads)),
              [](void* context, uint32_t block) {
                  Shared& s = *static_cast<Shared*>(context);
                  while (true) {
                      // Block 0 is the caller's thread, the only one that may ask.
                      if (block == 0 && s.stop.asked()) {
                          s.stopped.store(true);
                          return;
                      }
                      if (s.stopped.load()) return;
                      const uint64_t c = s.next++;
                      if (c >= s.chunks) return;
                      s.work(c * s.size, std::min(s.count, (c + 1) * s.size), c);
                  }
              },
              &shared);
    return !shared.stopped.load();
}

// forChunks with the run's threads and stop, throwing Stopped where the stop
// said stop.
template <typename Work>
void forChunks(const SegmentRun& run, uint64_t count, uint64_t size, const Work& work) {
    if (!forChunks(run.threads, count, size, work, run.stop)) throw Stopped();
}

}  // namespace tolvanik
