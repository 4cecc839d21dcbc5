// Tests of the Python module's blocks and runs, host-free: each block's rows checked as they come out, and a stop asked between blocks and between the lists' runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blocks_python.h"
#include "neighbours.h"

using namespace tolvanik;

namespace {

// A stop that lets the call go on for the first `allowed` questions, then stops it.
struct CountedStop {
    uint32_t allowed;
    uint32_t asked = 0;

    static bool goOn(void* self) {
        CountedStop& s = *static_cast<CountedStop*>(self);
        return s.asked++ < s.allowed;
    }
    BlockStop stop() { return BlockStop{goOn, this}; }
};

}  // namespace

// Rows that rise within each column and lie in [0, order), checked over the
// columns [first, end) of a result: a fault anywhere in the block counts, its
// first row too (the block's first entry is compared with no row before it,
// so only the range check sees it), a negative row as one beyond every order;
// a fall from one column to the next is no fault.
TEST(Blocks, EachBlocksRowsAreCheckedFromItsFirstEntry) {
    const struct {
        const char* what;
        std::vector<int32_t> colStart, rowIndex;
        uint32_t first, end;
        bool wellFormed;
    } cases[] = {
        {"rising columns", {0, 2, 5, 6}, {0, 3, 1, 2, 4, 0}, 0, 3, true},
        {"a fall between columns", {0, 2, 4}, {3, 4, 0, 1}, 0, 2, true},
        // Alone in its column, the next column lower: only the range check sees these.
        {"the block's first row beyond the order", {0, 2, 3, 5}, {0, 1, 5, 2, 3}, 1, 3, false},
        {"the block's first row negative", {0, 2, 4, 6}, {0, 1, -1, 2, 3, 4}, 1, 3, false},
        {"the whole result's first row beyond the order", {0, 1, 3}, {7, 1, 2}, 0, 2, false},
        {"the block's last row beyond the order", {0, 2, 4, 6}, {0, 1, 2, 3, 4, 5}, 1, 3, false},
        {"a fall within a column", {0, 3, 5}, {0, 2, 1, 3, 4}, 0, 2, false},
        {"a row repeated within a column", {0, 2, 4}, {0, 1, 2, 2}, 0, 2, false},
        {"empty columns around the entries", {0, 0, 2, 2}, {1, 3}, 0, 3, true},
        {"a block of empty columns", {0, 2, 2, 2}, {9, 9}, 1, 3, true},
        {"a bad row outside the block", {0, 2, 4}, {0, 9, 1, 2}, 1, 2, true},
    };
    const uint32_t order = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowsWellFormed(c.colStart.data(), c.rowIndex.data(), c.first, c.end, order), c.wellFormed);
    }
}

// The blocks of a checked fill: the stop asked before each block, and a block
// whose first row is out of range ends the call as malformed at once, even
// where the blocks before it were sound: the middle one of three here, so a
// fill that went on past it would show as a third block filled.
TEST(Blocks, AFillStopsBetweenBlocksAndAtABadFirstRow) {
    // Columns of blockEntries / 2 entries each: two to a block.
    const uint32_t columns = 6, perColumn = blockEntries / 2, order = perColumn;
    std::vector<uint32_t> nbrStart(columns + 1);
    for (uint32_t j = 0; j <= columns; ++j) nbrStart[j] = j * perColumn;
    std::vector<int32_t> colStart(columns + 1), rowIndex(columns * perColumn);
    std::vector<double> value(columns * perColumn);
    const WeightOutput<int32_t> out{colStart.data(), rowIndex.data(), value.data(), columns * perColumn};
    for (const int32_t badFirst : {-1, 0, static_cast<int32_t>(order)}) {
        SCOPED_TRACE(badFirst);
        std::vector<uint32_t> firsts;
        auto fill = [&](uint32_t first, uint32_t count, const WeightOutput<int32_t>& block) {
            firsts.push_back(first);
            for (uint32_t j = 0; j < count; ++j) {
                block.colStart[j] = static_cast<int32_t>(j * perColumn);
                for (uint32_t k = 0; k < perColumn; ++k) {
                    block.rowIndex[j * perColumn + k] = static_cast<int32_t>(k);
                    block.value[j * perColumn + k] = 1;
                }
            }
            block.colStart[count] = static_cast<int32_t>(count * perColumn);
            // The second block's first row (0 leaves it sound).
            if (first == 2 && badFirst != 0) block.rowIndex[0] = badFirst;
        };
        CountedStop goOn{1000};
        const BlockEnd end = fillInBlocks(columns, nbrStart.data(), out, true, order, 1, goOn.stop(), fill);
        const bool sound = badFirst == 0;
        EXPECT_EQ(firsts, sound ? (std::vector<uint32_t>{0, 2, 4}) : (std::vector<uint32_t>{0, 2}));
        EXPECT_EQ(end, sound ? BlockEnd::done : BlockEnd::malformed);
        EXPECT_EQ(goOn.asked, sound ? 3u : 2u);
    }
    // Stopped before the second block: the first alone was filled.
    CountedStop once{1};
    std::vector<uint32_t> firsts;
    const BlockEnd end = fillInBlocks(columns, nbrStart.data(), out, true, order, 1, once.stop(),
                                      [&](uint32_t first, uint32_t, const WeightOutput<int32_t>&) {
                                          firsts.push_back(first);
                                      });
    EXPECT_EQ(end, BlockEnd::stopped);
    EXPECT_EQ(firsts, std::vector<uint32_t>{0});
}

// The lists in runs of subgrid columns: the stop asked before each run, so a
// stop ends the lists after the runs allowed, and the lists run whole are
// buildNeighbours' own.
TEST(Blocks, TheListsStopBetweenRuns) {
    const NeighbourGrid grid{200, 180, 1, 2.0};
    NeighbourShape shape{};
    ASSERT_TRUE(shapeOfNeighbours(grid, shape));
    struct Lists {
        std::vector<double> subgrid;
        std::vector<uint32_t> nbrIndex, nbrStart;
        std::vector<int32_t> nbrRow;
        explicit Lists(const NeighbourShape& s)
            : subgrid(s.subCount), nbrIndex(s.entries), nbrStart(s.subCount + 1, 0xffffffffu), nbrRow(s.entries) {}
        NeighbourOutput out() { return NeighbourOutput{subgrid.data(), nbrIndex.data(), nbrStart.data(), nbrRow.data()}; }
    };
    Lists whole(shape), runs(shape);
    ASSERT_TRUE(buildNeighbours(grid, shape, whole.out()));
    CountedStop goOn{1000};
    ASSERT_EQ(listInRuns(grid, shape, runs.out(), 1, goOn.stop()), BlockEnd::done);
    // Each run of about blockEntries entries: several here.
    const uint32_t runCount = goOn.asked;
    EXPECT_GE(runCount, static_cast<uint32_t>(shape.entries / blockEntries));
    EXPECT_GE(runCount, 4u);
    EXPECT_EQ(runs.nbrStart, whole.nbrStart);
    EXPECT_EQ(runs.nbrIndex, whole.nbrIndex);
    EXPECT_EQ(runs.nbrRow, whole.nbrRow);
    for (const uint32_t allowed : {0u, 1u, runCount - 1}) {
        SCOPED_TRACE(allowed);
        Lists stopped(shape);
        CountedStop stop{allowed};
        EXPECT_EQ(listInRuns(grid, shape, stopped.out(), 1, stop.stop()), BlockEnd::stopped);
        EXPECT_EQ(stop.asked, allowed + 1);
        // The lists' end is written only once every run is done.
        EXPECT_EQ(stopped.nbrStart[shape.subCount], 0xffffffffu);
    }
}
