// The chunks of the segmentation's threaded loops with a stop: every chunk once where nothing stops, and none taken after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "parallel_chunks.h"

namespace {

using tolvanik::forChunks;
using tolvanik::StopHook;

// Says stop at its given ask (never where that is 0); notes the chunks
// started by then.
struct StopAt {
    uint64_t at = 0;
    std::atomic<uint64_t>* started = nullptr;
    uint64_t asks = 0, startedAtStop = 0;
    static bool stopNow(void* context) {
        auto* self = static_cast<StopAt*>(context);
        if (++self->asks != self->at) return false;
        self->startedAtStop = self->started->load();
        return true;
    }
};

TEST(ForChunks, EveryChunkOnceWhereNothingStops) {
    for (uint32_t threads : {1u, 5u}) {
        SCOPED_TRACE(threads);
        std::vector<int> runs(999, 0);  // 9990 in chunks of 10
        std::atomic<uint64_t> started{0};
        StopAt never{0, &started};
        EXPECT_TRUE(forChunks(
            threads, 9990, 10,
            [&](uint64_t begin, uint64_t end, uint64_t chunk) {
                ++started;
                if (begin == chunk * 10 && end == std::min<uint64_t>(9990, begin + 10)) ++runs[chunk];
            },
            StopHook{StopAt::stopNow, &never}));
        EXPECT_EQ(runs, std::vector<int>(999, 1)) << "each chunk once, with its range";
        // The caller's thread asks before each of its chunks: all of them on one thread.
        if (threads == 1) EXPECT_EQ(never.asks, 999u);
        EXPECT_GE(never.asks, 1u);
    }
}

TEST(ForChunks, NoChunkTakenAfterAStop) {
    for (uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::atomic<uint64_t> started{0};
        StopAt hook{3, &started};
        const bool finished = forChunks(
            threads, 100000, 1,
            [&](uint64_t, uint64_t, uint64_t) {
                ++started;
                // A little work, so that the other threads cannot take all
                // the chunks before the caller's thread asks again.
                volatile double sum = 0;
                for (int i = 0; i < 2000; ++i) sum = sum + i;
            },
            StopHook{StopAt::stopNow, &hook});
        EXPECT_FALSE(finished);
        EXPECT_EQ(hook.asks, 3u);
        // Each other thread may have passed its last look at the stop and
        // start one chunk more; none starts a second.
        EXPECT_LE(started.load(), hook.startedAtStop + (threads - 1));
        if (threads == 1) EXPECT_EQ(started.load(), 2u);
    }
}

}  // namespace
