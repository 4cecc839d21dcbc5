// The neighbour lists against their definition, pair by pair, and the exact counts at the limits.
// The disc test below splits products into exact parts, which a fused multiply-add would spoil.
#include "no_contraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "exact_disc.h"
#include "neighbours.h"

namespace {

using tolvanik::NeighbourGrid;
using tolvanik::NeighbourShape;

struct Lists {
    NeighbourShape shape{};
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrIndex, nbrStart;
    std::vector<int32_t> nbrRow;
};

// Rounds in the given mode until the end of the scope, whatever the test's outcome.
struct Rounding {
    explicit Rounding(int mode) : set(std::fesetround(mode) == 0) {}
    ~Rounding() { std::fesetround(FE_TONEAREST); }
    const bool set;
};

// Arrays of exactly the counted lengths, so that a write past one shows under
// the sanitizers; counted rounding to nearest, filled in fillMode (host code
// may change the mode between the two).
Lists build(const NeighbourGrid& grid, int fillMode = FE_TONEAREST) {
    Lists l;
    EXPECT_TRUE(tolvanik::shapeOfNeighbours(grid, l.shape));
    l.subgrid.resize(l.shape.subCount);
    l.nbrIndex.resize(l.shape.entries);
    l.nbrStart.resize(uint64_t{l.shape.subCount} + 1);
    l.nbrRow.resize(l.shape.entries);
    const Rounding rounding(fillMode);
    EXPECT_TRUE(rounding.set);
    EXPECT_TRUE(tolvanik::buildNeighbours(grid, l.shape,
                                          {l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()}))
        << "fill mode " << fillMode;
    return l;
}

// Whether t lies within the radius of s: di^2 + dj^2 <= radius^2, exactly.
bool inDisc(double radius, int64_t di, int64_t dj) {
    return exactdisc::within(static_cast<uint64_t>(di * di + dj * dj), radius);
}

// Every pair of subgrid pixels tested, in subgrid order.
Lists byDefinition(const NeighbourGrid& grid) {
    Lists l;
    const uint32_t subRows = (grid.imageRows - 1) / grid.step + 1, subCols = (grid.imageCols - 1) / grid.step + 1;
    const uint64_t count = uint64_t{subRows} * subCols;
    l.nbrStart.push_back(0);
    uint64_t farthest2 = 0;
    for (uint64_t s = 0; s < count; ++s) {
        const int64_t si = s % subRows, sj = s / subRows;
        l.subgrid.push_back(1.0 + si * grid.step + sj * double(grid.step) * grid.imageRows);
        for (uint64_t t = 0; t < count; ++t) {
            const int64_t ti = t % subRows, tj = t / subRows;
            if (!inDisc(grid.radius, ti - si, tj - sj)) continue;
            farthest2 = std::max<uint64_t>(farthest2, (ti - si) * (ti - si) + (tj - sj) * (tj - sj));
            l.nbrRow.push_back(static_cast<int32_t>(t));
            l.nbrIndex.push_back(static_cast<uint32_t>(1 + ti * grid.step + tj * uint64_t{grid.step} * grid.imageRows));
        }
        l.nbrStart.push_back(static_cast<uint32_t>(l.nbrRow.size()));
    }
    l.shape = {subRows, subCols, static_cast<uint32_t>(count), static_cast<uint32_t>(l.nbrRow.size()), 0, farthest2};
    return l;
}

void expectSame(const Lists& got, const Lists& want) {
    EXPECT_EQ(got.shape.subRows, want.shape.subRows);
    EXPECT_EQ(got.shape.subCols, want.shape.subCols);
    EXPECT_EQ(got.shape.subCount, want.shape.subCount);
    EXPECT_EQ(got.shape.entries, want.shape.entries);
    EXPECT_EQ(got.shape.farthest2, want.shape.farthest2);
    EXPECT_EQ(got.subgrid, want.subgrid);
    EXPECT_EQ(got.nbrStart, want.nbrStart);
    EXPECT_EQ(got.nbrRow, want.nbrRow);
    EXPECT_EQ(got.nbrIndex, want.nbrIndex);
}

}  // namespace

TEST(Neighbours, EveryPairAsTheDefinitionSelectsIt) {
    const double below3 = std::nextafter(3.0, 0.0), above3 = std::nextafter(3.0, 4.0);
    const NeighbourGrid grids[] = {
        {1, 1, 1, 0},          // one pixel, its own neighbour
        {1, 1, 1, 50},
        {7, 5, 1, 1.5},
        {9, 12, 2, 2},
        {10, 4, 3, 0},         // each pixel alone
        {6, 6, 2, 10},         // a radius past the subgrid: every pair
        {5, 8, 7, 1},          // a step past the rows: one subgrid row
        {1, 40, 1, 3},         // one row
        {40, 1, 1, 3},         // one column
        {30, 30, 1, below3},   // just below a whole number: the offsets of 3 are out
        {30, 30, 1, 3},
        {30, 30, 1, above3},
        {30, 30, 1, std::sqrt(2.0)},  // its square rounds above 2: the diagonal is in
        {30, 30, 1, std::sqrt(13.0)},
        {12, 12, 1, 7.9},      // radius^2 62 is no sum of two squares: the farthest pair is 61 away
        {30, 5, 1, 10},        // the farthest pair down a column, the columns cut short
        {119, 12, 1, std::sqrt(13810.0)},  // an exact square below 13810, the rounded product at it
        {23, 204, 1, std::sqrt(41693.0)},  // glibc's pow rounds this square up to 41693; it lies below
        {6, 2, 1, std::sqrt(26.0)},
        {40, 33, 1, 5},        // inner pixels whose whole disc lies in the subgrid
        {41, 37, 2, 4.9},
        {3, 90, 1, 6},         // a disc wider than the subgrid is high
        {90, 3, 1, 6},
        {76, 76, 1, 37.5},     // a disc of more points than the inner pattern keeps
        {20, 20, 1, 1e300},    // a square beyond the doubles
        {8, 9, 2147483647u, 2},  // a step beyond both dimensions
    };
    for (const NeighbourGrid& grid : grids) {
        SCOPED_TRACE(::testing::Message() << grid.imageRows << " x " << grid.imageCols << ", step " << grid.step
                                          << ", radius " << grid.radius);
        expectSame(build(grid), byDefinition(grid));
    }
}

// Column offsets of 4096 and more are worked out where they are needed, not
// kept; only a disc that wide needs them, and a subgrid that wide.
TEST(Neighbours, FarColumnsOfAWideDisc) {
    const NeighbourGrid grid{1, 4200, 1, 4150.5};
    const Lists got = build(grid);
    uint64_t listed = 0;
    for (uint32_t s = 0; s < 4200; ++s) {
        ASSERT_EQ(got.nbrStart[s], listed);
        const int64_t first = std::max<int64_t>(0, int64_t{s} - 4150), last = std::min<int64_t>(4199, int64_t{s} + 4150);
        ASSERT_EQ(got.nbrStart[s + 1] - got.nbrStart[s], last - first + 1) << "column " << s;
        for (int64_t t = first; t <= last; ++t, ++listed) {
            ASSERT_EQ(got.nbrRow[listed], t);
            ASSERT_EQ(got.nbrIndex[listed], t + 1);
        }
    }
    EXPECT_EQ(listed, got.shape.entries);
}

// The lists hold at most 2^31 - 1 entries, the most that tolvanik takes; a
// larger count is refused as fast, before any list exists, however far the
// radius reaches. One row of n pixels with radius 1 lists 3n - 2 pairs.
TEST(Neighbours, TheCountAtTheLimitOfTheLists) {
    const struct {
        NeighbourGrid grid;
        bool counted;
        uint64_t entries;
    } cases[] = {
        {{1, 715827883u, 1, 1}, true, 2147483647u},  // 3n - 2 = 2^31 - 1 exactly
        {{1, 715827884u, 1, 1}, false, 0},           // 2^31 + 2
        {{1, 1000000000u, 1, 1}, false, 0},          // 2,999,999,998: past 2^31, below 2^32
        {{1, 46340, 1, 1e6}, true, 46340u * 46340u},  // n^2 pairs below 2^31
        {{1, 46341, 1, 1e6}, false, 0},
        {{1, 65536, 1, 65536}, false, 0},           // 2^32 exactly
        {{46340, 46340, 1, 1e9}, false, 0},
        {{1, 2147483647u, 1, 1e300}, false, 0},
        {{2147483647u, 1, 1, 1e300}, false, 0},
        {{2147483647u, 1, 1, 0}, true, 2147483647u},  // the largest image, each pixel alone
        {{46339, 46341, 1, 1}, false, 0},
        {{46339, 46341, 3, 1}, true, 15447u * 15447u + 2 * 15446u * 15447u + 2 * 15447u * 15446u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grid.imageRows << " x " << c.grid.imageCols << ", step "
                                          << c.grid.step << ", radius " << c.grid.radius);
        NeighbourShape shape{};
        EXPECT_EQ(tolvanik::shapeOfNeighbours(c.grid, shape), c.counted);
        if (c.counted) EXPECT_EQ(shape.entries, c.entries);
    }
}

// The three radii that gave other lists on other C libraries and x87
// precisions: the exact squares give the one count everywhere.
TEST(Neighbours, RadiiWhoseSquareTheLibrariesRoundApart) {
    const struct {
        NeighbourGrid grid;
        uint32_t entries;
    } cases[] = {
        {{119, 12, 1, std::sqrt(13810.0)}, 2038888},
        {{23, 204, 1, std::sqrt(41693.0)}, 22014860},
        {{34, 205, 1, std::sqrt(42705.0)}, 48580896},
        {{6, 2, 1, std::sqrt(26.0)}, 140},
    };
    for (const auto& c : cases) {
        NeighbourShape shape{};
        ASSERT_TRUE(tolvanik::shapeOfNeighbours(c.grid, shape));
        EXPECT_EQ(shape.entries, c.entries) << "radius^2 = " << c.grid.radius * c.grid.radius;
    }
}

// The whole parts of squares and of square roots, exact at the edges where
// a double's rounding would land on the next whole number.
TEST(Neighbours, WholePartsOfSquaresAndRoots) {
    const double sqrt13810 = std::sqrt(13810.0), sqrt41693 = std::sqrt(41693.0);
    const struct {
        double x;
        uint64_t floorOfSquare;
    } squares[] = {
        {0, 0}, {-0.0, 0}, {0.5, 0}, {std::nextafter(1.0, 0.0), 0}, {1, 1}, {1.5, 2}, {2, 4},
        {sqrt13810, 13809}, {sqrt41693, 41692}, {std::sqrt(2.0), 2}, {std::nextafter(3.0, 0.0), 8},
        {65536, 4294967296u}, {4294967295.0, 18446744065119617025u}, {4294967295.5, 18446744069414584320u},
        {std::nextafter(4294967296.0, 0.0), 18446744073709547520u}, {4294967296.0, UINT64_MAX},
        {1e300, UINT64_MAX}, {5e-324, 0},
    };
    for (const auto& c : squares) EXPECT_EQ(tolvanik::floorOfSquare(c.x), c.floorOfSquare) << c.x;

    const struct {
        uint64_t n;
        uint32_t root;
    } roots[] = {
        {0, 0}, {1, 1}, {3, 1}, {4, 2}, {24, 4}, {25, 5}, {26, 5},
        {(uint64_t{1} << 60) - 1, (1u << 30) - 1}, {uint64_t{1} << 60, 1u << 30},
        {(uint64_t{1} << 52) - 1, (1u << 26) - 1}, {uint64_t{94906267} * 94906267 - 1, 94906266},
        {uint64_t{94906267} * 94906267, 94906267}, {18446744065119617025u - 1, 4294967294u},
        {18446744065119617025u, 4294967295u}, {UINT64_MAX, 4294967295u},
    };
    // In every rounding mode: the root's first guess is a double's.
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        const Rounding rounding(mode);
        ASSERT_TRUE(rounding.set);
        for (const auto& c : roots) EXPECT_EQ(tolvanik::wholeSquareRoot(c.n), c.root) << c.n << ", mode " << mode;
        for (const auto& c : squares) EXPECT_EQ(tolvanik::floorOfSquare(c.x), c.floorOfSquare) << c.x;
    }
}

// Counted in one rounding mode and filled in another (host code may change
// it between the two): the lists are those counted, into arrays of exactly
// that length.
TEST(Neighbours, CountedAndFilledUnderOtherRoundings) {
    const NeighbourGrid grids[] = {{119, 12, 1, std::sqrt(13810.0)}, {40, 33, 1, std::sqrt(41.0)}, {76, 76, 1, 37.5}};
    for (const NeighbourGrid& grid : grids) {
        const Lists nearest = build(grid);
        for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) expectSame(build(grid, mode), nearest);
    }
}

// A count short of the lists, or beyond them: the fill writes nothing past
// the counted entries and says that the lists are not whole. Half the count
// runs out inside a whole disc or a list copied from the column before;
// the others, in the last column.
TEST(Neighbours, TheFillHoldsToTheCount) {
    const NeighbourGrid grids[] = {{40, 33, 1, 5}, {3, 90, 1, 6}, {119, 12, 1, std::sqrt(13810.0)}, {1, 4200, 1, 4150.5}};
    for (const NeighbourGrid& grid : grids) {
        NeighbourShape counted{};
        ASSERT_TRUE(tolvanik::shapeOfNeighbours(grid, counted));
        for (int64_t change : {-int64_t{counted.entries} / 2, int64_t{-8}, int64_t{-1}, int64_t{1}}) {
            NeighbourShape shape = counted;
            shape.entries = static_cast<uint32_t>(counted.entries + change);
            std::vector<double> subgrid(shape.subCount);
            std::vector<uint32_t> nbrIndex(shape.entries), nbrStart(uint64_t{shape.subCount} + 1);
            std::vector<int32_t> nbrRow(shape.entries);
            EXPECT_FALSE(tolvanik::buildNeighbours(grid, shape,
                                                   {subgrid.data(), nbrIndex.data(), nbrStart.data(), nbrRow.data()}))
                << grid.imageRows << " x " << grid.imageCols << ", change " << change;
        }
    }
}
