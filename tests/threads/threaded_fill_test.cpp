// The threaded fill of both weight kernels, bit for bit that of one thread, over columns of uneven lengths; and the worker threads it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "affinity_threaded.h"
#include "colour_weights.h"
#include "float_environment.h"
#include "fused_affinity.h"
#include "group_runs.h"
#include "native_threads.h"
#include "neighbours.h"
#include "threaded_neighbours.h"
#include "threaded_weights.h"
#include "weights.h"
#include "worker_threads.h"
#include "worker_threads_start.h"

using namespace tolvanik;

namespace {

// A call's lists, column by column: each column a count of entries, its
// neighbours drawn from the image around its centre, rising rows unless the
// column is one that shuffles and repeats them (which the kernel sorts and merges).
struct Case {
    const char* name;
    std::vector<uint32_t> counts;  // entries of each column
    uint32_t shuffleEvery;         // every so many columns out of order, 0 for none
    bool centreOutside;            // a few centres outside the image (warnings)
    uint32_t channels;
};

struct Lists {
    int32_t rows = 40, cols = 37;
    uint32_t channels = 1;
    std::vector<double> image, subgrid;
    std::vector<uint32_t> nbrStart, nbrIndex;
    std::vector<int32_t> nbrRow;
};

Lists listsOf(const Case& c) {
    Lists l;
    l.channels = c.channels;
    const int32_t pixels = l.rows * l.cols;
    uint64_t state = 0x243F6A8885A308D3u + c.counts.size();
    auto next = [&state]() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33);
    };
    for (int32_t i = 0; i < pixels * static_cast<int32_t>(c.channels); ++i) {
        l.image.push_back(std::sin(i * 0.37) * 0.5 + (next() % 1000) * 1e-4);
    }
    const uint32_t subCount = static_cast<uint32_t>(c.counts.size());
    l.nbrStart.push_back(0);
    for (uint32_t j = 0; j < subCount; ++j) {
        const uint32_t centre = next() % static_cast<uint32_t>(pixels);
        const bool outside = c.centreOutside && j % 5 == 2;
        l.subgrid.push_back(outside ? (j % 2 ? 0.0 : pixels + 3.0) : centre + 1.0);
        const uint32_t first = static_cast<uint32_t>(l.nbrIndex.size());
        for (uint32_t k = 0; k < c.counts[j]; ++k) {
            // Neighbours spread around the centre, near enough for some unit weights.
            const uint32_t near = (centre + (k % 9) + (k / 9) * static_cast<uint32_t>(l.rows)) % static_cast<uint32_t>(pixels);
            l.nbrIndex.push_back(near + 1);
            l.nbrRow.push_back(static_cast<int32_t>((k * 7 + j) % (subCount + 1 > 1 ? subCount : 1)));
        }
        // Rows rising in the column, as the lists of a subgrid have them ...
        std::vector<int32_t> rows(l.nbrRow.begin() + first, l.nbrRow.end());
        for (uint32_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<int32_t>(k);
        // ... except in the columns that repeat one and swap two.
        if (c.shuffleEvery != 0 && j % c.shuffleEvery == 1 && rows.size() > 3) {
            std::swap(rows[0], rows[2]);
            rows[3] = rows[1];
        }
        std::copy(rows.begin(), rows.end(), l.nbrRow.begin() + first);
        l.nbrStart.push_back(static_cast<uint32_t>(l.nbrIndex.size()));
    }
    return l;
}

WeightInputs inputsOf(const Lists& l) {
    WeightInputs in{};
    in.image = l.image.data();
    in.imageRows = l.rows;
    in.pixelCount = l.rows * l.cols;
    in.subgrid = l.subgrid.data();
    in.subCount = static_cast<int32_t>(l.subgrid.size());
    in.nbrStart = l.nbrStart.data();
    in.nbrIndex = l.nbrIndex.data();
    in.nbrIndexCount = static_cast<uint32_t>(l.nbrIndex.size());
    in.nbrRow = l.nbrRow.data();
    in.nbrRowCount = static_cast<uint32_t>(l.nbrRow.size());
    in.unitDist2 = 2;
    in.sigmaDist = 3;
    in.sigmaInt = 0.2;
    return in;
}

ColourInputs colourInputsOf(const Lists& l) {
    const WeightInputs w = inputsOf(l);
    return ColourInputs{l.image.data(), static_cast<uint32_t>(l.rows), static_cast<uint32_t>(l.rows * l.cols),
                        l.channels, l.subgrid.data(), static_cast<uint32_t>(l.subgrid.size()), l.nbrStart.data(),
                        l.nbrIndex.data(), l.nbrRow.data(), w.unitDist2, w.sigmaDist, w.sigmaInt};
}

// A result with its room filled with a pattern first, so that an entry left
// unwritten, or one written past the capacity, shows. Past the matrix's last
// entry and within the capacity, columns merged in a block leave what the
// blocks after it wrote before they were moved: that room is no part of the
// matrix.
template <typename Index>
struct Result {
    std::vector<Index> colStart, rowIndex;
    std::vector<double> value;
    std::string warnings;

    explicit Result(const Lists& l)
        : colStart(l.subgrid.size() + 1, Index(77)), rowIndex(l.nbrIndex.size() + 1, Index(77)),
          value(l.nbrIndex.size() + 1, -7.5) {}
    WeightOutput<Index> output() {
        return WeightOutput<Index>{colStart.data(), rowIndex.data(), value.data(),
                                   static_cast<uint32_t>(rowIndex.size() - 1)};
    }
    bool sameBits(const Result& o) const {
        if (colStart != o.colStart || warnings != o.warnings) return false;
        const size_t used = colStart.empty() ? 0 : static_cast<size_t>(colStart.back());
        const size_t past = rowIndex.size() - 1;
        return used <= past && std::equal(rowIndex.begin(), rowIndex.begin() + used, o.rowIndex.begin()) &&
               std::memcmp(value.data(), o.value.data(), used * sizeof(double)) == 0 && rowIndex[past] == Index(77) &&
               o.rowIndex[past] == Index(77) && value[past] == -7.5 && o.value[past] == -7.5;
    }
};

void collect(void* context, const char* text) {
    // The hook is the host's print: the caller's thread alone may call it.
    static const std::thread::id caller = std::this_thread::get_id();
    EXPECT_EQ(std::this_thread::get_id(), caller);
    *static_cast<std::string*>(context) += text;
}

template <typename Index>
Result<Index> alone(const Lists& l) {
    Result<Index> r(l);
    if (l.channels == 1) buildWeights(inputsOf(l), r.output(), WarningHook{collect, &r.warnings});
    else buildColourWeights(colourInputsOf(l), r.output());
    return r;
}

template <typename Index>
Result<Index> threaded(const Lists& l, uint32_t threads) {
    Result<Index> r(l);
    const Threading t{threads, 1};
    if (l.channels == 1) buildWeightsThreaded(inputsOf(l), r.output(), WarningHook{collect, &r.warnings}, t);
    else buildColourWeightsThreaded(colourInputsOf(l), r.output(), t);
    return r;
}

std::vector<uint32_t> repeat(uint32_t columns, uint32_t count) { return std::vector<uint32_t>(columns, count); }

std::vector<uint32_t> join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Case cases[] = {
    {"even columns", repeat(300, 21), 0, false, 1},
    {"empty columns among full ones", join(join(repeat(40, 0), repeat(50, 30)), join(repeat(90, 0), repeat(3, 17))), 0,
     false, 1},
    {"every column empty", repeat(25, 0), 0, false, 1},
    {"one huge column first", join({6000}, repeat(60, 5)), 0, false, 1},
    {"one huge column in the middle", join(join(repeat(30, 4), {9000}), repeat(30, 4)), 0, false, 1},
    {"one huge column last", join(repeat(80, 3), {7000}), 0, false, 1},
    {"fewer columns than threads", {13, 0, 400}, 0, false, 1},
    {"one column", {50}, 0, false, 1},
    {"no columns", {}, 0, false, 1},
    {"rows sorted and merged in some columns", join(repeat(100, 12), repeat(100, 40)), 7, false, 1},
    {"every column merged", repeat(64, 9), 1, false, 1},
    {"centres outside the image", repeat(120, 10), 0, true, 1},
    {"everything at once", join(join({0, 3000, 0}, repeat(70, 11)), {0, 0, 2500}), 3, true, 1},
    {"three channels, uneven", join(join(repeat(30, 0), {5000}), repeat(90, 13)), 0, false, 3},
    {"two channels, fewer columns than threads", {700, 0, 9}, 0, false, 2},
};

const uint32_t threadCounts[] = {1, 2, 3, 7};

template <typename Index>
class ThreadedFillTest : public ::testing::Test {};

using IndexTypes = ::testing::Types<int32_t, int64_t>;
TYPED_TEST_SUITE(ThreadedFillTest, IndexTypes);

}  // namespace

TYPED_TEST(ThreadedFillTest, SameBitsAsOneThreadForEveryCount) {
    for (const Case& c : cases) {
        const Lists l = listsOf(c);
        const Result<TypeParam> one = alone<TypeParam>(l);
        if (c.centreOutside) ASSERT_FALSE(one.warnings.empty()) << c.name;
        for (uint32_t threads : threadCounts) {
            EXPECT_TRUE(threaded<TypeParam>(l, threads).sameBits(one)) << c.name << ", " << threads << " threads";
        }
    }
}

// A caller's rounding is the workers' too: the weights under it are those of one thread under it.
TYPED_TEST(ThreadedFillTest, SameBitsUnderTheCallersRounding) {
    const Lists l = listsOf(cases[9]);
    const Lists colour = listsOf(cases[13]);
    for (int mode : {FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const Result<TypeParam> one = alone<TypeParam>(l), oneColour = alone<TypeParam>(colour);
        const bool same = threaded<TypeParam>(l, 7).sameBits(one);
        const bool sameColour = threaded<TypeParam>(colour, 3).sameBits(oneColour);
        std::fesetround(FE_TONEAREST);
        EXPECT_TRUE(same) << "rounding " << mode;
        EXPECT_TRUE(sameColour) << "rounding " << mode;
    }
}

// The columns of a call too small for its threads stay on the caller's thread.
TEST(ThreadedFill, SmallCallsStayOnTheCallersThread) {
    const Lists l = listsOf(cases[0]);
    Result<int64_t> r(l), one = alone<int64_t>(l);
    buildWeightsThreaded(inputsOf(l), r.output(), WarningHook{collect, &r.warnings}, threadingOf(8));
    EXPECT_TRUE(r.sameBits(one));
}

TEST(WorkerThreads, EachBlockOnceEachOnAThreadOfItsOwnWithTheCallersRounding) {
    struct Seen {
        std::mutex lock;
        std::vector<int> runs = std::vector<int>(9, 0);
        std::set<std::thread::id> threads;
        std::vector<int> rounding = std::vector<int>(9, -1);
    } seen;
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    runBlocks(9,
              [](void* context, uint32_t b) {
                  Seen& s = *static_cast<Seen*>(context);
                  std::lock_guard<std::mutex> hold(s.lock);
                  ++s.runs[b];
                  s.threads.insert(std::this_thread::get_id());
                  s.rounding[b] = std::fegetround();
              },
              &seen);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(seen.runs, std::vector<int>(9, 1));
    EXPECT_EQ(seen.threads.size(), 9u);
    EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 1u);
    EXPECT_EQ(seen.rounding, std::vector<int>(9, FE_DOWNWARD));
}

namespace {

// A start that refuses every refuseEvery-th thread of a call, from its
// first (0: none), as a system short of threads would; it runs on the
// caller's thread alone.
uint32_t startCalls = 0, refuseEvery = 0;

bool refusingStart(NativeThread& thread, void (*run)(void*), void* argument) {
    const uint32_t call = startCalls++;
    if (refuseEvery != 0 && call % refuseEvery == 0) return false;
    return startThread(thread, run, argument);
}

// The caller's environment put back by the test itself, not through the
// code under test.
void restoreFloatEnvironment(const FloatEnvironment& e) {
    std::fesetenv(&e.environment);
    setSseControlWord(e.sseControl);
}

// Windows starts a thread in the default floating-point environment, not in
// its creator's: a start that does so on every system.
bool defaultEnvironmentStart(NativeThread& thread, void (*run)(void*), void* argument) {
    FloatEnvironment caller;
    takeFloatEnvironment(caller);
    std::fesetenv(FE_DFL_ENV);
    setSseControlWord(0x1F80);  // the SSE unit's state at a thread's start: nearest, every exception masked
    const bool started = startThread(thread, run, argument);
    restoreFloatEnvironment(caller);
    return started;
}

// What each block of a call saw: how often it ran, on which thread, and
// the floating-point environment it ran in.
struct BlocksSeen {
    std::mutex lock;
    std::vector<int> runs, rounding;
    std::vector<uint32_t> sseControl;
    std::vector<std::thread::id> thread;

    explicit BlocksSeen(uint32_t count) : runs(count, 0), rounding(count, -1), sseControl(count, 0), thread(count) {}

    static void record(void* context, uint32_t b) {
        BlocksSeen& s = *static_cast<BlocksSeen*>(context);
        const int rounding = std::fegetround();
        const uint32_t sse = sseControlWord() & ~0x3Fu;
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.runs[b];
        s.rounding[b] = rounding;
        s.sseControl[b] = sse;
        s.thread[b] = std::this_thread::get_id();
    }
};

}  // namespace

// A block whose thread the system refuses runs all the same, once, on the
// caller's thread; the others each on a thread of its own. None refused,
// every other one, and all of them.
TEST(WorkerThreads, ABlockWhoseThreadIsRefusedRunsOnceOnTheCallersThread) {
    for (const uint32_t every : {0u, 2u, 1u}) {
        for (const uint32_t count : {2u, 9u}) {
            const std::string where = "every " + std::to_string(every) + " refused, " + std::to_string(count) + " blocks";
            BlocksSeen seen(count);
            startCalls = 0;
            refuseEvery = every;
            runBlocksStartedBy(refusingStart, count, BlocksSeen::record, &seen);
            EXPECT_EQ(startCalls, count - 1) << where;
            EXPECT_EQ(seen.runs, std::vector<int>(count, 1)) << where;
            std::set<std::thread::id> others;
            for (uint32_t b = 0; b < count; ++b) {
                const bool refused = b == 0 || (every != 0 && (b - 1) % every == 0);
                EXPECT_EQ(seen.thread[b] == std::this_thread::get_id(), refused) << where << ", block " << b;
                if (!refused) others.insert(seen.thread[b]);
            }
            const uint32_t refusedCount = every == 0 ? 0 : (count - 2) / every + 1;
            EXPECT_EQ(others.size(), count - 1 - refusedCount) << where;
        }
    }
}

// Each worker computes in the caller's environment even where a thread
// starts in the default one: the caller's rounding, and the SSE unit's own
// rounding and flush-to-zero bits set there alone (as a host may set them;
// MinGW's fenv does not hold them).
TEST(WorkerThreads, TheCallersEnvironmentWhereThreadsStartInTheDefaultOne) {
    FloatEnvironment saved;
    takeFloatEnvironment(saved);
    const struct {
        const char* name;
        int rounding;
        uint32_t sseBits;  // rounding and flush-to-zero of the SSE unit alone, 0 for none
    } modes[] = {
        {"downward", FE_DOWNWARD, 0},
        {"toward zero", FE_TOWARDZERO, 0},
        {"upward and flushing in the SSE unit alone", FE_TONEAREST, 0x4000u | 0x8000u},
    };
    for (const auto& mode : modes) {
        if (mode.sseBits != 0 && !TOLVANIK_SSE_CONTROL) continue;
        ASSERT_EQ(std::fesetround(mode.rounding), 0) << mode.name;
        if (mode.sseBits != 0) setSseControlWord((sseControlWord() & ~0xE000u) | mode.sseBits);
        const int rounding = std::fegetround();
        const uint32_t sse = sseControlWord() & ~0x3Fu;
        BlocksSeen seen(5);
        runBlocksStartedBy(defaultEnvironmentStart, 5, BlocksSeen::record, &seen);
        restoreFloatEnvironment(saved);
        EXPECT_EQ(seen.runs, std::vector<int>(5, 1)) << mode.name;
        EXPECT_EQ(seen.rounding, std::vector<int>(5, rounding)) << mode.name;
        EXPECT_EQ(seen.sseControl, std::vector<uint32_t>(5, sse)) << mode.name;
    }
}

// Groups split into runs and taken on one thread: each group once, a run's
// own groups from its front in rising order, then the back of whichever run
// has most left; fewer groups than runs, and none.
TEST(ThreadGroupRuns, EachGroupOnceOwnRunFirstThenTheBackOfTheLongest) {
    const struct {
        uint32_t runs, groups;
    } cases[] = {{1, 0}, {1, 5}, {2, 5}, {3, 7}, {7, 3}, {4, 1000}};
    for (const auto& c : cases) {
        GroupRun runs[8];
        splitGroups(runs, c.runs, c.groups);
        std::vector<uint32_t> taken;
        uint32_t g;
        while (takeGroup(runs, c.runs, 0, g)) taken.push_back(g);
        const std::string where = std::to_string(c.runs) + " runs, " + std::to_string(c.groups) + " groups";
        std::vector<uint32_t> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint32_t> all(c.groups);
        for (uint32_t k = 0; k < c.groups; ++k) all[k] = k;
        EXPECT_EQ(sorted, all) << where;
        const uint32_t own = c.groups / c.runs;
        for (uint32_t k = 0; k < own && k < taken.size(); ++k) EXPECT_EQ(taken[k], k) << where;
        if (c.runs > 1 && taken.size() > own) {
            // Run 0's first helping hand: the last group of the longest other run.
            uint32_t longest = 1;
            for (uint32_t r = 2; r < c.runs; ++r) {
                const uint64_t size = uint64_t{c.groups} * (r + 1) / c.runs - uint64_t{c.groups} * r / c.runs;
                const uint64_t best = uint64_t{c.groups} * (longest + 1) / c.runs - uint64_t{c.groups} * longest / c.runs;
                if (size > best) longest = r;
            }
            EXPECT_EQ(taken[own], static_cast<uint32_t>(uint64_t{c.groups} * (longest + 1) / c.runs - 1)) << where;
        }
        for (uint32_t r = 0; r < c.runs; ++r) EXPECT_EQ(runs[r].left(), 0u) << where;
    }
}

// On threads: a run whose thread takes nothing until every group is taken
// has all its groups done by the others, and no group is taken twice.
TEST(ThreadGroupRuns, ARunWhoseThreadWaitsIsDoneByTheOthers) {
    constexpr uint32_t runCount = 4, groups = 4000;
    GroupRun runs[runCount];
    splitGroups(runs, runCount, groups);
    std::vector<std::atomic<uint32_t>> times(groups);
    for (auto& t : times) t.store(0);
    std::atomic<uint32_t> takenAll{0};
    std::vector<uint32_t> takenBy(runCount, 0);
    auto take = [&](uint32_t r) {
        if (r == 0) {
            while (takenAll.load() < groups) std::this_thread::yield();
        }
        uint32_t g;
        while (takeGroup(runs, runCount, r, g)) {
            times[g].fetch_add(1);
            takenAll.fetch_add(1);
            ++takenBy[r];
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t r = 0; r < runCount; ++r) threads.emplace_back(take, r);
    for (std::thread& t : threads) t.join();
    for (uint32_t g = 0; g < groups; ++g) ASSERT_EQ(times[g].load(), 1u) << "group " << g;
    EXPECT_EQ(takenBy[0], 0u);
    EXPECT_EQ(takenBy[1] + takenBy[2] + takenBy[3], groups);
}

// A short run taken from both ends at once, many times over: its owner from
// the front while seven threads, their own runs empty, take from its back,
// all eight let go at the same moment each round. Each group is taken by one
// thread exactly once; the taker writes its number into the group's entry
// without an atomic step, as a fill writes its entries, so that a group taken
// twice is also a race that ThreadSanitizer reports.
TEST(ThreadGroupRuns, AShortRunTakenFromBothEndsAtOnceEachGroupOnce) {
    constexpr uint32_t runCount = 8, rounds = 80000;
    GroupRun runs[runCount];
    splitGroups(runs, runCount, 0);
    std::atomic<uint32_t> times[3];
    uint32_t takenBy[3] = {};
    std::atomic<uint32_t> round{0}, done{0};
    constexpr uint32_t quit = ~uint32_t{0};
    // Spins at first, so that the eight start within a few instructions of each other.
    auto waitFor = [](auto until) {
        for (uint32_t spins = 0; !until(); ++spins) {
            if (spins >= 2000) std::this_thread::yield();
        }
    };
    auto take = [&](uint32_t r) {
        for (uint32_t seen = 0;;) {
            waitFor([&] { return round.load(std::memory_order_acquire) != seen; });
            seen = round.load(std::memory_order_acquire);
            if (seen == quit) return;
            // The owner starts a little later from round to round, so that
            // over the rounds its steps meet the helpers' at every offset.
            if (r == 0) {
                for (volatile uint32_t spin = 0; spin < seen % 61 * 4; spin = spin + 1) {
                }
            }
            uint32_t g;
            while (takeGroup(runs, runCount, r, g)) {
                times[g].fetch_add(1, std::memory_order_relaxed);
                takenBy[g] = r;
            }
            done.fetch_add(1, std::memory_order_release);
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t r = 0; r < runCount; ++r) threads.emplace_back(take, r);
    uint32_t twice = 0, never = 0, played = 0;
    const auto start = std::chrono::steady_clock::now();
    // At most two seconds on a loaded machine or under the sanitizer.
    for (; played < rounds && std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ++played) {
        const uint32_t groups = 2 + played % 2;
        for (auto& t : times) t.store(0, std::memory_order_relaxed);
        runs[0].reset(0, groups);
        round.store(played + 1, std::memory_order_release);
        waitFor([&] { return done.load(std::memory_order_acquire) == runCount * (played + 1); });
        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t n = times[g].load(std::memory_order_relaxed);
            twice += n > 1;
            never += n == 0;
            EXPECT_LT(takenBy[g], runCount);
        }
    }
    round.store(quit, std::memory_order_release);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(twice, 0u) << "groups taken more than once in " << played << " rounds";
    EXPECT_EQ(never, 0u) << "groups never taken in " << played << " rounds";
    EXPECT_GE(played, 10u);
}

namespace {

struct Lists2 {
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrIndex, nbrStart;
    std::vector<int32_t> nbrRow;
    bool filled = false;

    bool operator==(const Lists2& o) const {
        return filled == o.filled && subgrid == o.subgrid && nbrIndex == o.nbrIndex && nbrStart == o.nbrStart &&
               nbrRow == o.nbrRow;
    }
};

Lists2 neighbourLists(const NeighbourGrid& grid, uint32_t threads) {
    NeighbourShape shape{};
    EXPECT_TRUE(shapeOfNeighbours(grid, shape));
    Lists2 l;
    // One more of each, with a pattern, so that a write past the lists shows.
    l.subgrid.assign(shape.subCount + 1, -1.0);
    l.nbrIndex.assign(uint64_t{shape.entries} + 1, 7u);
    l.nbrStart.assign(uint64_t{shape.subCount} + 2, 7u);
    l.nbrRow.assign(uint64_t{shape.entries} + 1, 7);
    const NeighbourOutput out{l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()};
    l.filled = threads == 0 ? buildNeighbours(grid, shape, out) : buildNeighboursThreaded(grid, shape, out, threads, 1);
    return l;
}

}  // namespace

// The lists in runs of subgrid columns, each on a thread of its own: those of
// one thread, on subgrids whose pixels meet the edges or not, with fewer
// columns than threads, and discs wider than the subgrid.
TEST(ThreadedNeighbours, TheListsOfOneThreadForEveryCount) {
    const NeighbourGrid grids[] = {
        {80, 66, 2, 5},  {40, 33, 1, 5},  {3, 90, 2, 6},  {119, 12, 1, 117.51595636338071},
        {1, 1, 1, 0},    {7, 5, 1, 0},    {200, 3, 1, 2}, {50, 50, 3, 1.5},
        {64, 64, 1, 40}, {9, 300, 1, 1},  {300, 9, 1, 1}, {33, 47, 4, 2.9},
    };
    for (const NeighbourGrid& grid : grids) {
        const Lists2 one = neighbourLists(grid, 0);
        ASSERT_TRUE(one.filled);
        for (uint32_t threads : threadCounts) {
            EXPECT_TRUE(neighbourLists(grid, threads) == one)
                << grid.imageRows << " x " << grid.imageCols << " step " << grid.step << " radius " << grid.radius
                << ", " << threads << " threads";
        }
    }
}

// The lists made a run of subgrid columns at a time, as a host that answers
// Ctrl-C between runs makes them: runs of one column, of uneven lengths, and
// one of all, each on 1, 2, 3 and 7 threads, give the lists of one call.
TEST(ThreadedNeighbours, RunAfterRunTheListsOfOneCall) {
    const NeighbourGrid grids[] = {{80, 66, 2, 5}, {40, 33, 1, 5}, {3, 90, 2, 6}, {300, 9, 1, 1}, {7, 5, 1, 0}};
    for (const NeighbourGrid& grid : grids) {
        const Lists2 one = neighbourLists(grid, 0);
        NeighbourShape shape{};
        ASSERT_TRUE(shapeOfNeighbours(grid, shape));
        for (uint32_t runColumns : {1u, 2u, 5u, shape.subCols}) {
            for (uint32_t threads : {1u, 2u, 3u, 7u}) {
                Lists2 l;
                l.subgrid.assign(shape.subCount + 1, -1.0);
                l.nbrIndex.assign(uint64_t{shape.entries} + 1, 7u);
                l.nbrStart.assign(uint64_t{shape.subCount} + 2, 7u);
                l.nbrRow.assign(uint64_t{shape.entries} + 1, 7);
                const NeighbourOutput out{l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()};
                l.filled = true;
                // Lengths of runColumns, then one more column, then runColumns again.
                for (uint32_t first = 0, k = 0; first < shape.subCols; ++k) {
                    const uint32_t length = k % 2 == 1 ? 1 : runColumns;
                    const uint32_t end = shape.subCols - first > length ? first + length : shape.subCols;
                    l.filled = l.filled && buildNeighbourRunThreaded(grid, shape, out, first, end, threads, 1);
                    first = end;
                }
                l.nbrStart[shape.subCount] = shape.entries;
                EXPECT_TRUE(l == one) << grid.imageRows << " x " << grid.imageCols << " step " << grid.step
                                      << " radius " << grid.radius << ", runs of " << runColumns << ", " << threads
                                      << " threads";
            }
        }
    }
}

// A count that disagrees with the lists, as a count spoilt between counting
// and filling would: lists that end before the counted end, or run past it,
// are no lists, on every thread count and for a run of columns alone as for
// the whole call. The arrays have room for the longer of the two.
TEST(ThreadedNeighbours, ListsOtherThanCountedAreRefused) {
    const NeighbourGrid grids[] = {{40, 33, 1, 5}, {300, 9, 1, 1}, {3, 90, 2, 6}};
    for (const NeighbourGrid& grid : grids) {
        NeighbourShape counted{};
        ASSERT_TRUE(shapeOfNeighbours(grid, counted));
        for (const int32_t off : {3, 1, -1, -3}) {
            NeighbourShape shape = counted;
            shape.entries = counted.entries + static_cast<uint32_t>(off);
            const uint64_t room = uint64_t{counted.entries} + 3;
            std::vector<double> subgrid(shape.subCount);
            std::vector<uint32_t> nbrIndex(room), nbrStart(uint64_t{shape.subCount} + 1);
            std::vector<int32_t> nbrRow(room);
            const NeighbourOutput out{subgrid.data(), nbrIndex.data(), nbrStart.data(), nbrRow.data()};
            for (uint32_t threads : threadCounts) {
                const std::string where = std::to_string(grid.imageRows) + " x " + std::to_string(grid.imageCols) +
                                          ", " + std::to_string(off) + " counted over, " + std::to_string(threads) +
                                          " threads";
                EXPECT_FALSE(buildNeighboursThreaded(grid, shape, out, threads, 1)) << where;
                // The last run of columns alone, which ends at the counted end.
                const uint32_t first = shape.subCols / 2;
                EXPECT_FALSE(buildNeighbourRunThreaded(grid, shape, out, first, shape.subCols, threads, 1)) << where;
            }
        }
    }
}

namespace {

// The weights and the subgrid of a grid as tolvanik_affinity makes them:
// through whole lists and the one-thread kernels, or straight from the grid.
struct GridResult {
    std::vector<int64_t> colStart, rowIndex;
    std::vector<double> value, subgrid;
    bool ok = false;

    bool sameBits(const GridResult& o) const {
        return ok == o.ok && colStart == o.colStart && rowIndex == o.rowIndex && subgrid == o.subgrid &&
               value.size() == o.value.size() &&
               std::memcmp(value.data(), o.value.data(), value.size() * sizeof(double)) == 0;
    }
};

GridWeightInputs gridInputs(const NeighbourGrid& grid, uint32_t channels, std::vector<double>& image) {
    GridWeightInputs in{};
    in.grid = grid;
    EXPECT_TRUE(shapeOfNeighbours(grid, in.shape));
    const uint64_t pixels = uint64_t{grid.imageRows} * grid.imageCols;
    image.resize(pixels * channels);
    for (uint64_t k = 0; k < image.size(); ++k) image[k] = std::sin(k * 0.61) * 0.4 + static_cast<double>(k % 7) * 0.01;
    in.image = image.data();
    in.channels = channels;
    in.unitDist2 = 1;
    in.sigmaDist = 2.5;
    in.sigmaInt = 0.3;
    return in;
}

GridResult gridAlone(const GridWeightInputs& in) {
    const NeighbourShape& shape = in.shape;
    std::vector<double> sub(shape.subCount);
    std::vector<uint32_t> index(shape.entries), start(uint64_t{shape.subCount} + 1);
    std::vector<int32_t> rows(shape.entries);
    EXPECT_TRUE(buildNeighbours(in.grid, shape, {sub.data(), index.data(), start.data(), rows.data()}));
    GridResult r;
    r.colStart.assign(uint64_t{shape.subCount} + 1, -1);
    r.rowIndex.assign(shape.entries, -1);
    r.value.assign(shape.entries, -1);
    const WeightOutput<int64_t> out{r.colStart.data(), r.rowIndex.data(), r.value.data(), shape.entries};
    const uint32_t pixels = in.grid.imageRows * in.grid.imageCols;
    if (in.channels == 1) {
        const WeightInputs w{in.image, static_cast<int32_t>(in.grid.imageRows), static_cast<int32_t>(pixels),
                             sub.data(), static_cast<int32_t>(shape.subCount), start.data(), index.data(),
                             shape.entries, rows.data(), shape.entries, in.unitDist2, in.sigmaDist, in.sigmaInt};
        buildWeights(w, out, WarningHook{collect, nullptr});
    } else {
        const ColourInputs c{in.image,      in.grid.imageRows, pixels,      in.channels,
                             sub.data(),    shape.subCount,    start.data(), index.data(),
                             rows.data(),   in.unitDist2,      in.sigmaDist, in.sigmaInt};
        buildColourWeights(c, out);
    }
    for (double p : sub) r.subgrid.push_back(static_cast<double>((static_cast<uint32_t>(p) - 1) % in.grid.imageRows + 1));
    for (double p : sub) r.subgrid.push_back(static_cast<double>((static_cast<uint32_t>(p) - 1) / in.grid.imageRows + 1));
    r.ok = true;
    return r;
}

// At the host's index type Index, widened to 64 bits for the comparison.
template <typename Index = int64_t>
GridResult gridThreaded(const GridWeightInputs& in, uint32_t threads, GridWeightResult& result) {
    const NeighbourShape& shape = in.shape;
    GridResult r;
    std::vector<Index> colStart(uint64_t{shape.subCount} + 1, static_cast<Index>(-1));
    std::vector<Index> rowIndex(shape.entries, static_cast<Index>(-1));
    r.value.assign(shape.entries, -1);
    r.subgrid.assign(2 * uint64_t{shape.subCount}, -1);
    const WeightOutput<Index> out{colStart.data(), rowIndex.data(), r.value.data(), shape.entries};
    result = buildGridWeights(in, out, r.subgrid.data(), threads, 1);
    r.colStart.assign(colStart.begin(), colStart.end());
    r.rowIndex.assign(rowIndex.begin(), rowIndex.end());
    r.ok = result == GridWeightResult::done;
    return r;
}

}  // namespace

// Straight from the grid, a few subgrid columns at a time in each thread's
// buffer: the weights and subgrid of whole lists and one thread, one channel
// or several, buffers of one subgrid column and of many, fewer columns than threads.
TEST(ThreadedGridWeights, TheBitsOfWholeListsAndOneThread) {
    const struct {
        NeighbourGrid grid;
        uint32_t channels;
    } cases[] = {
        {{80, 66, 2, 5}, 1},    {{80, 66, 2, 5}, 3},   {{3, 90, 2, 6}, 1},    {{119, 12, 1, 11.5}, 1},
        {{1, 1, 1, 0}, 1},      {{1, 1, 1, 0}, 2},     {{200, 3, 1, 2}, 1},   {{50, 50, 3, 1.5}, 2},
        {{64, 64, 1, 40}, 1},   {{9, 300, 1, 1}, 1},   {{300, 9, 1, 1}, 3},   {{33, 47, 4, 2.9}, 1},
        {{4000, 7, 1, 3}, 1},   {{300, 300, 1, 1}, 1},
    };
    for (const auto& c : cases) {
        std::vector<double> image;
        const GridWeightInputs in = gridInputs(c.grid, c.channels, image);
        const GridResult one = gridAlone(in);
        for (uint32_t threads : threadCounts) {
            GridWeightResult result;
            EXPECT_TRUE(gridThreaded(in, threads, result).sameBits(one))
                << c.grid.imageRows << " x " << c.grid.imageCols << " x " << c.channels << " step " << c.grid.step
                << " radius " << c.grid.radius << ", " << threads << " threads, result " << static_cast<int>(result);
        }
    }
}

// A disc of fewer than 16 entries a list is filled straight from the grid,
// without lists: the bits of whole lists through the one-thread kernel, at
// every radius up to the last short one and the first that is not, on
// subgrids whose every pixel meets an edge, steps of 1 to beyond the image,
// limits that make every weight a unit one or none, NaN and infinite
// pixels, several channels, and under upward rounding (where the four-lane
// exponentials, and with them this way, are not used).
TEST(ThreadedGridWeights, ShortDiscsStraightFromTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    enum Pixels { smooth, odd, flat };  // odd: NaN and infinite pixels among them; flat: all 0
    const struct {
        NeighbourGrid grid;
        uint32_t channels;
        double unitDist2;
        Pixels pixels;
        bool upward;
        double sigmaDist;  // 0: gridInputs' own
    } cases[] = {
        {{40, 37, 1, 0}, 1, 1, smooth, false, 0},     {{40, 37, 1, 1}, 1, 1, smooth, false, 0},
        {{40, 37, 1, 1.5}, 1, 1, smooth, false, 0},   {{40, 37, 1, 2}, 1, 1, smooth, false, 0},
        {{40, 37, 2, 2.2}, 1, 1, smooth, false, 0},   {{40, 37, 2, 2.3}, 1, 1, smooth, false, 0},
        {{41, 38, 3, 1}, 1, 0, smooth, false, 0},     {{41, 38, 3, 1.5}, 1, 9, smooth, false, 0},
        {{1, 1, 1, 1}, 1, 1, smooth, false, 0},       {{1, 60, 1, 2}, 1, 1, smooth, false, 0},
        {{60, 1, 1, 2}, 1, 1, smooth, false, 0},      {{2, 2, 1, 1.5}, 1, 1, smooth, false, 0},
        {{3, 3, 1, 1}, 1, 1, smooth, false, 0},       {{5, 4, 1, 2}, 1, 0, smooth, false, 0},
        {{4, 50, 5, 1}, 1, 1, smooth, false, 0},      {{50, 4, 5, 1.5}, 1, 1, smooth, false, 0},
        {{7, 9, 1000, 2}, 1, 1, smooth, false, 0},    {{30, 30, 1, 2}, 1, 1e9, smooth, false, 0},
        {{30, 30, 1, 2}, 1, nan, smooth, false, 0},   {{30, 30, 1, 1.5}, 1, -1, smooth, false, 0},
        {{30, 31, 1, 1}, 1, 1, odd, false, 0},        {{30, 31, 2, 2}, 3, 1, smooth, false, 0},
        {{600, 5, 1, 1}, 1, 1, smooth, false, 0},
        // Short only because the subgrid cuts a wide disc (15 entries of a
        // radius of 100); and a step whose square wraps to a d2 of 0.
        {{1, 8, 1, 100}, 1, 4, smooth, false, 0},     {{65537, 2, 65536, 1}, 1, -1, smooth, false, 0},
        // A step whose squared distance wraps at 32 bits to a positive
        // exponent, whose exponential rounds up to 1 + 2^-52 under upward
        // rounding: there the kernel keeps to std::exp, and so must this.
        {{1, 46342, 46341, 1}, 1, -3e9, flat, false, 5e13}, {{1, 46342, 46341, 1}, 1, -3e9, flat, true, 5e13},
        {{30, 31, 1, 1}, 1, 1, smooth, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> image;
        GridWeightInputs in = gridInputs(c.grid, c.channels, image);
        in.unitDist2 = c.unitDist2;
        if (c.sigmaDist != 0) in.sigmaDist = c.sigmaDist;
        for (size_t k = 0; k < image.size(); ++k) {
            if (c.pixels == flat) image[k] = 0;
            if (c.pixels == odd && k % 11 == 0) image[k] = k % 2 ? nan : (k % 3 ? inf : -inf);
        }
        const int rounding = std::fegetround();
        if (c.upward) std::fesetround(FE_UPWARD);
        const GridResult one = gridAlone(in);
        for (uint32_t threads : threadCounts) {
            GridWeightResult result;
            const std::string where = std::to_string(c.grid.imageRows) + " x " + std::to_string(c.grid.imageCols) +
                                      " x " + std::to_string(c.channels) + " step " + std::to_string(c.grid.step) +
                                      " radius " + std::to_string(c.grid.radius) + " limit " +
                                      std::to_string(c.unitDist2) + " pixels " + std::to_string(c.pixels) +
                                      (c.upward ? ", upward, " : ", ") + std::to_string(threads) + " threads";
            EXPECT_TRUE(gridThreaded(in, threads, result).sameBits(one)) << where << ", result " << static_cast<int>(result);
            // A 32-bit index, as 32-bit hosts have, unsigned or not.
            EXPECT_TRUE(gridThreaded<int32_t>(in, threads, result).sameBits(one)) << where << ", int32_t";
            EXPECT_TRUE(gridThreaded<uint32_t>(in, threads, result).sameBits(one)) << where << ", uint32_t";
        }
        std::fesetround(rounding);
    }
}

// Lists that come out longer than counted stop at the end of the result,
// short disc or not: the call says so and writes nothing past it.
TEST(ThreadedGridWeights, ListsLongerThanCountedStopAtTheResultsEnd) {
    for (const double radius : {1.0, 2.0, 3.0}) {
        for (uint32_t threads : threadCounts) {
            std::vector<double> image;
            GridWeightInputs in = gridInputs(NeighbourGrid{30, 20, 1, radius}, 1, image);
            in.shape.entries -= 3;
            GridWeightResult result;
            gridThreaded(in, threads, result);
            EXPECT_EQ(result, GridWeightResult::miscounted) << "radius " << radius << ", " << threads << " threads";
        }
    }
}

// A count far below the lists, so that the later runs start past the end of
// the result: the call says so and writes nothing at or past its end, short
// disc (radius 1) or lists (radius 3). The arrays are longer than the
// capacity given, with a pattern, so that such a write shows.
TEST(ThreadedGridWeights, CountsFarBelowTheListsWriteNothingPastTheResult) {
    for (const double radius : {1.0, 3.0}) {
        for (uint32_t threads : threadCounts) {
            for (const uint32_t kept : {0u, 10u, 700u}) {
                std::vector<double> image;
                GridWeightInputs in = gridInputs(NeighbourGrid{30, 20, 1, radius}, 1, image);
                const uint32_t listed = in.shape.entries;
                in.shape.entries = kept;
                std::vector<int64_t> colStart(uint64_t{in.shape.subCount} + 1, -1), rowIndex(listed, -1);
                std::vector<double> value(listed, -1), subgrid(2 * uint64_t{in.shape.subCount}, -1);
                const WeightOutput<int64_t> out{colStart.data(), rowIndex.data(), value.data(), kept};
                const GridWeightResult result = buildGridWeights(in, out, subgrid.data(), threads, 1);
                const std::string where = "radius " + std::to_string(radius) + ", " + std::to_string(threads) +
                                          " threads, " + std::to_string(kept) + " kept";
                EXPECT_EQ(result, GridWeightResult::miscounted) << where;
                EXPECT_TRUE(std::all_of(rowIndex.begin() + kept, rowIndex.end(), [](int64_t r) { return r == -1; }))
                    << where;
                EXPECT_TRUE(std::all_of(value.begin() + kept, value.end(), [](double v) { return v == -1; })) << where;
            }
        }
    }
}

// A stop hook: asked only on the caller's thread, between groups of subgrid
// columns; where it says stop, every thread stops at its next group and the
// call says so; where it never does, the bits are those without one.
struct CountedStop {
    std::thread::id caller = std::this_thread::get_id();
    uint32_t asks = 0, stopAt = 0;  // 0: never
    bool offThread = false;

    static bool ask(void* self) {
        CountedStop& stop = *static_cast<CountedStop*>(self);
        stop.offThread = stop.offThread || std::this_thread::get_id() != stop.caller;
        return ++stop.asks == stop.stopAt;
    }
};

TEST(ThreadedGridWeights, AStopHookAskedOnTheCallersThreadAlone) {
    // Buffers of a few subgrid columns each: many groups a run; and radius 1,
    // a short disc, whose groups need no buffer.
    for (const double radius : {3.0, 1.0}) {
        std::vector<double> image;
        GridWeightInputs in = gridInputs(NeighbourGrid{300, 300, 1, radius}, 1, image);
        const GridResult one = gridAlone(in);
        for (uint32_t threads : threadCounts) {
            for (uint32_t stopAt : {0u, 1u, 2u}) {
                CountedStop stop;
                stop.stopAt = stopAt;
                in.stop = StopHook{CountedStop::ask, &stop};
                GridWeightResult result;
                const GridResult r = gridThreaded(in, threads, result);
                const std::string where = "radius " + std::to_string(radius) + ", " + std::to_string(threads) + " threads";
                EXPECT_FALSE(stop.offThread) << where;
                EXPECT_GE(stop.asks, threads == 1 && stopAt != 1 ? 2u : 1u) << where;
                // The caller asks before each group it takes; where the other
                // threads took the groups left first, it finds none and the
                // call ends unstopped before a later ask.
                if (stopAt == 0 || (stopAt > 1 && result == GridWeightResult::done)) {
                    EXPECT_EQ(result, GridWeightResult::done) << where;
                    EXPECT_TRUE(r.sameBits(one)) << where;
                    if (stopAt > 1) EXPECT_LT(stop.asks, stopAt) << where << ": asked to stop, yet done";
                } else {
                    EXPECT_EQ(result, GridWeightResult::stopped) << where << ", stop at ask " << stopAt;
                    EXPECT_EQ(stop.asks, stopAt) << where << ": asked again after it said stop";
                }
            }
        }
    }
}

// A caller's thread held up at its first group (here by its stop hook, as a
// host's interrupt check or a busy core may): the other threads take its
// groups from the back, with the same bits.
TEST(ThreadedGridWeights, TheGroupsOfAHeldUpThreadTakenByTheOthers) {
    std::vector<double> image;
    GridWeightInputs in = gridInputs(NeighbourGrid{300, 300, 1, 3}, 1, image);
    const GridResult one = gridAlone(in);
    for (uint32_t threads : {2u, 3u, 7u}) {
        struct Hold {
            uint32_t asks = 0;
            static bool ask(void* self) {
                if (static_cast<Hold*>(self)->asks++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                return false;
            }
        } hold;
        in.stop = StopHook{Hold::ask, &hold};
        GridWeightResult result;
        EXPECT_TRUE(gridThreaded(in, threads, result).sameBits(one)) << threads << " threads";
        EXPECT_EQ(result, GridWeightResult::done) << threads << " threads";
    }
}

// Lists of one subgrid column too long for a buffer are left to whole lists,
// through which tolvanik_affinity's fill then goes, with the same bits.
TEST(ThreadedGridWeights, ColumnsTooLongForABufferGoThroughWholeLists) {
    std::vector<double> image;
    const GridWeightInputs in = gridInputs(NeighbourGrid{100000, 3, 1, 4}, 1, image);
    GridWeightResult result;
    gridThreaded(in, 3, result);
    EXPECT_EQ(result, GridWeightResult::tooLong);

    AffinityCall call{};
    call.grid = in.grid;
    call.shape = in.shape;
    call.channels = 1;
    call.imageElements = image.size();
    call.unitDist2 = in.unitDist2;
    call.sigmaDist = in.sigmaDist;
    call.sigmaInt = in.sigmaInt;
    const GridResult one = gridAlone(in);
    for (uint32_t threads : {1u, 3u}) {
        GridResult r;
        r.colStart.assign(uint64_t{in.shape.subCount} + 1, -1);
        r.rowIndex.assign(in.shape.entries, -1);
        r.value.assign(in.shape.entries, -1);
        r.subgrid.assign(2 * uint64_t{in.shape.subCount}, -1);
        const WeightOutput<int64_t> out{r.colStart.data(), r.rowIndex.data(), r.value.data(), in.shape.entries};
        r.ok = fillAffinity(call, image.data(), out, r.subgrid.data(), threads) == nullptr;
        EXPECT_TRUE(r.sameBits(one)) << threads << " threads";
    }
}
