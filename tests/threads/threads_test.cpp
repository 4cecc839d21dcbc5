// Calls of both functions' kernels and checks from many threads at once, on different inputs and on the same ones: each result bit for bit that of a call alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "messages.h"
#include "neighbours.h"
#include "neighbours_arguments.h"
#include "weights.h"
#include "weights_arguments.h"
#include "workload.h"

using namespace tolvanik;

namespace {

// Larger than the number of inputs in the tests below, four or five, so even the round on
// "different" inputs has some of them shared: with four, threads 0 and 4 both take input 0.
constexpr int threadCount = 8;
constexpr int roundsPerThread = 20;

// One call's inputs: an image with disc neighbourhoods on a subgrid, some
// columns with rows out of order and repeated (the sort), and one centre
// outside the image (the warning).
Workload smallWorkload(uint32_t seed) {
    Workload w;
    w.nbrStart = {0};
    w.unitDist2 = 1;
    w.sigmaDist = 2;
    w.sigmaInt = 0.1;
    w.rows = 30 + static_cast<int32_t>(seed % 7);
    w.cols = 25 + static_cast<int32_t>(seed % 5);
    // Unsigned 64-bit arithmetic wraps by definition, so a seed gives the same image wherever it
    // runs. The + 1 makes the state of seed 0 start at 1.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    for (int32_t i = 0; i < w.rows * w.cols; ++i) w.image.push_back(std::sin(i * 0.03 * (seed + 1)) + (next() % 100) * 1e-3);
    const int32_t subRows = w.rows / 2, subCols = w.cols / 2;
    for (int32_t q = 0; q < subCols; ++q) {
        for (int32_t r = 0; r < subRows; ++r) {
            const int32_t j = r + q * subRows;
            // Centres are 1-based, column-major positions in the image, taken at every second row
            // and column. With 30 rows, r = 2 and q = 1 give 1 + 4 + 60 = 65. The 0.0 of centre 7
            // lies below the first valid position; its neighbour list is built as usual.
            w.subgrid.push_back(j == 7 ? 0.0 : 1 + 2 * r + 2 * q * w.rows);
            const size_t first = w.nbrIndex.size();
            for (int32_t dq = -3; dq <= 3; ++dq) {
                for (int32_t dr = -3; dr <= 3; ++dr) {
                    const int32_t nr = r + dr, nq = q + dq;
                    if (dq * dq + dr * dr > 9 || nr < 0 || nq < 0 || nr >= subRows || nq >= subCols) continue;
                    // The same neighbour is recorded twice: 1-based in the full image here, and
                    // 0-based in the subgrid on the next line. The two arrays must grow together,
                    // since one nbrStart offset serves both.
                    w.nbrIndex.push_back(static_cast<uint32_t>(1 + 2 * nr + 2 * nq * w.rows));
                    w.nbrRow.push_back(nr + nq * subRows);
                }
            }
            // The loops give ascending rows, so disorder has to be made by hand. Centre 3 starts
            // with rows 0, 1, 2, which become 1, 0, 1: out of order and with a duplicate. The test
            // on the size keeps the writes inside this centre's own list.
            if (j % 5 == 3 && w.nbrRow.size() - first > 2) {
                std::swap(w.nbrRow[first], w.nbrRow[first + 1]);
                w.nbrRow[first + 2] = w.nbrRow[first];
            }
            // One offset is added per centre after the initial 0, so nbrStart ends with one
            // element more than subgrid, and its last element is the total number of neighbours.
            w.nbrStart.push_back(static_cast<uint32_t>(w.nbrIndex.size()));
        }
    }
    return w;
}

template <typename Index>
struct Output {
    std::vector<Index> colStart, rowIndex;
    std::vector<double> value;
    std::string warnings;

    // The values are compared as bytes, since == on doubles would take 0.0 and -0.0 as equal and a
    // NaN as different from itself. The sizes are compared first, so that memcmp stays within both
    // buffers.
    bool operator==(const Output& o) const {
        return colStart == o.colStart && rowIndex == o.rowIndex && warnings == o.warnings &&
               value.size() == o.value.size() &&
               std::memcmp(value.data(), o.value.data(), value.size() * sizeof(double)) == 0;
    }
};

// The context is the warnings string of the caller's own Output, so concurrent calls append to
// separate strings and need no lock.
void collect(void* context, const char* text) { *static_cast<std::string*>(context) += text; }

template <typename Index>
Output<Index> run(const Workload& w) {
    Output<Index> out;
    // Room for one entry per listed neighbour. The last colStart then tells how many entries the
    // matrix holds, and the tails beyond it are cut off before anything is compared.
    out.colStart.assign(w.subgrid.size() + 1, 0);
    out.rowIndex.assign(w.nbrIndex.size(), 0);
    out.value.assign(w.nbrIndex.size(), 0.0);
    const WeightOutput<Index> o{out.colStart.data(), out.rowIndex.data(), out.value.data(),
                                static_cast<uint32_t>(w.nbrIndex.size())};
    buildWeights(w.inputs(), o, WarningHook{collect, &out.warnings});
    out.rowIndex.resize(static_cast<size_t>(out.colStart.back()));
    out.value.resize(static_cast<size_t>(out.colStart.back()));
    return out;
}

// The views that a gateway would make of the call's eleven arguments; a
// faulty kind spoils the subgrid's class.
struct Views {
    ArrayView args[slotCount] = {};
    double subRows, subCols;
};

Views viewsOf(const Workload& w, bool faulty) {
    Views v;
    auto view = [](ArrayClass c, uint64_t rows, uint64_t cols, const void* data, double first) {
        ArrayView a{};
        a.arrayClass = c;
        a.rows = rows;
        a.cols = cols;
        a.dimensions = 2;
        a.data = data;
        a.first = first;
        return a;
    };
    const uint64_t subCount = w.subgrid.size();
    v.args[imageSlot] = view(ArrayClass::doubleClass, w.rows, w.cols, w.image.data(), w.image[0]);
    v.args[nbrIndexSlot] = view(ArrayClass::uint32Class, 1, w.nbrIndex.size(), w.nbrIndex.data(), 0);
    v.args[nbrStartSlot] = view(ArrayClass::uint32Class, w.nbrStart.size(), 1, w.nbrStart.data(), 0);
    // Scalars have no data pointer; their value travels in first.
    v.args[unitDist2Slot] = view(ArrayClass::doubleClass, 1, 1, nullptr, w.unitDist2);
    v.args[sigmaDistSlot] = view(ArrayClass::doubleClass, 1, 1, nullptr, w.sigmaDist);
    v.args[sigmaIntSlot] = view(ArrayClass::doubleClass, 1, 1, nullptr, w.sigmaInt);
    v.args[subgridSlot] = view(faulty ? ArrayClass::int32Class : ArrayClass::doubleClass, subCount, 1,
                               w.subgrid.data(), w.subgrid[0]);
    // The centres are described as a single column, subCount by 1, to agree with the shape given
    // to the subgrid view. Seed 0 has 15 * 12 centres, hence 180 by 1.
    v.args[subRowsSlot] = view(ArrayClass::doubleClass, 1, 1, nullptr, static_cast<double>(subCount));
    v.args[subColsSlot] = view(ArrayClass::doubleClass, 1, 1, nullptr, 1);
    v.args[nbrRowSlot] = view(ArrayClass::int32Class, 1, w.nbrRow.size(), w.nbrRow.data(), 0);
    return v;
}

struct Checked {
    std::string message;
    WeightInputs in;
    uint32_t entries;

    // The bytes of in include its pointers, so two results can match only when both checks were
    // given views of the same buffers, as they are in the test.
    bool operator==(const Checked& o) const {
        return message == o.message && entries == o.entries && std::memcmp(&in, &o.in, sizeof in) == 0;
    }
};

Checked check(const Views& v) {
    // Starts from empty values, so that whatever a refused check leaves unset does not differ from
    // call to call.
    Checked c{};
    const char* fault = checkArguments(v.args, c.in, c.entries);
    c.message = fault != nullptr ? fault : "";
    return c;
}

// Runs body(thread) on every thread at once and waits for them.
template <typename Body>
void onEveryThread(Body body) {
    std::vector<std::thread> threads;
    // Each thread gets its own copy of body, but what a lambda captured by reference is still
    // shared. Joining before the return keeps those references valid and makes the threads' writes
    // visible to the caller.
    for (int t = 0; t < threadCount; ++t) threads.emplace_back(body, t);
    for (std::thread& thread : threads) thread.join();
}

// One neighbour call: its four arguments as a gateway views them, checked,
// then the lists counted and filled.
struct NeighbourCall {
    std::string message;
    NeighbourShape shape;
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrIndex, nbrStart;
    std::vector<int32_t> nbrRow;
    bool filled;

    bool operator==(const NeighbourCall& o) const {
        return message == o.message && std::memcmp(&shape, &o.shape, sizeof shape) == 0 && subgrid == o.subgrid &&
               nbrIndex == o.nbrIndex && nbrStart == o.nbrStart && nbrRow == o.nbrRow && filled == o.filled;
    }
};

NeighbourCall neighbourCall(const double (&values)[neighbourSlotCount]) {
    ArrayView args[neighbourSlotCount] = {};
    for (int slot = 0; slot < neighbourSlotCount; ++slot) {
        args[slot].arrayClass = ArrayClass::doubleClass;
        args[slot].rows = args[slot].cols = 1;
        args[slot].dimensions = 2;
        args[slot].first = values[slot];
    }
    NeighbourCall c{};
    NeighbourGrid grid{};
    const char* fault = checkNeighbourArguments(args, grid, c.shape);
    // The room check reads the shape that the argument check filled in, so it runs only after that
    // one has passed. A refusal by either returns before any list is allocated, with filled still
    // false.
    if (fault == nullptr) fault = checkNeighbourRoom(c.shape);
    c.message = fault != nullptr ? fault : "";
    if (fault != nullptr) return c;
    c.subgrid.resize(c.shape.subCount);
    c.nbrIndex.resize(c.shape.entries);
    // Added in 64 bits, so that the extra closing offset cannot wrap a 32-bit count to 0.
    c.nbrStart.resize(uint64_t{c.shape.subCount} + 1);
    c.nbrRow.resize(c.shape.entries);
    c.filled = buildNeighbours(grid, c.shape, {c.subgrid.data(), c.nbrIndex.data(), c.nbrStart.data(), c.nbrRow.data()});
    return c;
}

template <typename Index>
class ThreadsTest : public ::testing::Test {};

using IndexTypes = ::testing::Types<int32_t, int64_t>;
TYPED_TEST_SUITE(ThreadsTest, IndexTypes);

}  // namespace

TYPED_TEST(ThreadsTest, WeightsOnDifferentAndOnTheSameInputs) {
    std::vector<Workload> work;
    std::vector<Output<TypeParam>> alone;
    for (uint32_t k = 0; k < 4; ++k) {
        work.push_back(smallWorkload(k));
        // The reference results are made before any thread starts, so nothing can disturb them.
        alone.push_back(run<TypeParam>(work.back()));
        // Exact equality also shows that the warning came once: a second one would have been
        // appended to the same string.
        ASSERT_EQ(alone.back().warnings, "badddddd!");
    }
    // Each thread its own workload, and then all of them the first.
    for (bool same : {false, true}) {
        std::vector<int> mismatches(threadCount, 0);
        onEveryThread([&](int t) {
            const size_t k = same ? 0 : static_cast<size_t>(t) % work.size();
            // Each thread counts into its own element, which needs no lock, and the expectations
            // wait until all threads have joined.
            for (int round = 0; round < roundsPerThread; ++round) mismatches[t] += !(run<TypeParam>(work[k]) == alone[k]);
        });
        for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", same " << same;
    }
}

TEST(Threads, ArgumentChecksOnDifferentAndOnTheSameInputs) {
    std::vector<Workload> work;
    std::vector<Views> views;
    std::vector<Checked> alone;
    for (uint32_t k = 0; k < 4; ++k) {
        work.push_back(smallWorkload(k));
        // Odd workloads are the faulty ones, so accepted and refused checks run side by side.
        views.push_back(viewsOf(work.back(), k % 2 == 1));
    }
    for (const Views& v : views) alone.push_back(check(v));
    ASSERT_EQ(alone[0].message, "");
    ASSERT_EQ(alone[1].message, message::subgridClass);
    for (bool same : {false, true}) {
        std::vector<int> mismatches(threadCount, 0);
        onEveryThread([&](int t) {
            const size_t k = same ? 0 : static_cast<size_t>(t) % views.size();
            for (int round = 0; round < roundsPerThread; ++round) mismatches[t] += !(check(views[k]) == alone[k]);
        });
        for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", same " << same;
    }
}

TEST(Threads, NeighbourListsAndTheirChecksOnDifferentAndOnTheSameInputs) {
    const double calls[][neighbourSlotCount] = {
        {119, 12, 1, 117.51595636338071},  // sqrt (13810): a square just below a whole number
        {40, 33, 1, 5},                     // whole discs inside the subgrid
        {3, 90, 2, 6},                      // a disc wider than the subgrid is high
        {46340, 46340, 1, 1},               // refused: more entries than tolvanik takes
        {7, 5, 0, 1},                       // refused: the step
    };
    std::vector<NeighbourCall> alone;
    for (const auto& values : calls) alone.push_back(neighbourCall(values));
    ASSERT_TRUE(alone[0].filled);
    // The 119 * 12 = 1428 centres make 1428 * 1428 = 2039184 pairs. Pairs 118 rows apart are too
    // far, 2 * 144 = 288 of them. Those 117 rows and 11 columns apart have a squared distance of
    // exactly 13810, just above the squared radius, and take away 8 more, leaving 2038888.
    // Rounding the square up would bring those 8 back.
    ASSERT_EQ(alone[0].shape.entries, 2038888u);
    ASSERT_EQ(alone[3].message, neighbourMessage::entryCount);
    ASSERT_EQ(alone[4].message, neighbourMessage::step);
    const size_t count = sizeof calls / sizeof calls[0];
    for (bool same : {false, true}) {
        std::vector<int> mismatches(threadCount, 0);
        onEveryThread([&](int t) {
            // With five calls, threads 5 to 7 repeat the first three, while threads 3 and 4 are
            // being refused at the same time.
            const size_t k = same ? 0 : static_cast<size_t>(t) % count;
            for (int round = 0; round < roundsPerThread; ++round) mismatches[t] += !(neighbourCall(calls[k]) == alone[k]);
        });
        for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", same " << same;
    }
}
