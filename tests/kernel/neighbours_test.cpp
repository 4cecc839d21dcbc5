// The neighbour lists against their definition, pair by pair, and the exact counts at the limits.
// The disc test below, like the kernel's, rounds every product on its own.
#include "no_contraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// Arrays of exactly the counted lengths, so that a write past one shows under the sanitizers.
Lists build(const NeighbourGrid& grid) {
    Lists l;
    EXPECT_TRUE(tolvanik::shapeOfNeighbours(grid, l.shape));
    l.subgrid.resize(l.shape.subCount);
    l.nbrIndex.resize(l.shape.entries);
    l.nbrStart.resize(uint64_t{l.shape.subCount} + 1);
    l.nbrRow.resize(l.shape.entries);
    tolvanik::buildNeighbours(grid, l.shape, {l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()});
    return l;
}

// Whether t lies within the radius of s: squares and sum as doubles, the
// radius squared by the C library's pow as Octave's power operator does it,
// no offset beyond the radius's whole part.
bool inDisc(double radius, int64_t di, int64_t dj) {
    const double limit = std::floor(radius);
    if (std::abs(di) > limit || std::abs(dj) > limit) return false;
    const double a = static_cast<double>(di), b = static_cast<double>(dj);
    volatile double two = 2;
    return a * a + b * b <= std::pow(radius, two);
}

// Every pair of subgrid pixels tested, in subgrid order.
Lists byDefinition(const NeighbourGrid& grid) {
    Lists l;
    const uint32_t subRows = (grid.imageRows - 1) / grid.step + 1, subCols = (grid.imageCols - 1) / grid.step + 1;
    const uint64_t count = uint64_t{subRows} * subCols;
    l.nbrStart.push_back(0);
    for (uint64_t s = 0; s < count; ++s) {
        const int64_t si = s % subRows, sj = s / subRows;
        l.subgrid.push_back(1.0 + si * grid.step + sj * double(grid.step) * grid.imageRows);
        for (uint64_t t = 0; t < count; ++t) {
            const int64_t ti = t % subRows, tj = t / subRows;
            if (!inDisc(grid.radius, ti - si, tj - sj)) continue;
            l.nbrRow.push_back(static_cast<int32_t>(t));
            l.nbrIndex.push_back(static_cast<uint32_t>(1 + ti * grid.step + tj * uint64_t{grid.step} * grid.imageRows));
        }
        l.nbrStart.push_back(static_cast<uint32_t>(l.nbrRow.size()));
    }
    l.shape = {subRows, subCols, static_cast<uint32_t>(count), static_cast<uint32_t>(l.nbrRow.size())};
    return l;
}

void expectSame(const Lists& got, const Lists& want) {
    EXPECT_EQ(got.shape.subRows, want.shape.subRows);
    EXPECT_EQ(got.shape.subCols, want.shape.subCols);
    EXPECT_EQ(got.shape.subCount, want.shape.subCount);
    EXPECT_EQ(got.shape.entries, want.shape.entries);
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
        {119, 12, 1, std::sqrt(13810.0)},  // a square that pow rounds below 13810, the product to it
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

// One row of n pixels within a radius past it lists n^2 pairs: 65535^2 fits
// in 32 bits and 65536^2 = 2^32 does not; far larger grids and radii are
// refused as fast, before any list exists.
TEST(Neighbours, TheCountAtTheLimitOfTheLists) {
    NeighbourShape shape{};
    ASSERT_TRUE(tolvanik::shapeOfNeighbours({1, 65535, 1, 1e6}, shape));
    EXPECT_EQ(shape.entries, 65535u * 65535u);
    EXPECT_EQ(shape.subCount, 65535u);
    EXPECT_FALSE(tolvanik::shapeOfNeighbours({1, 65536, 1, 1e6}, shape));
    EXPECT_FALSE(tolvanik::shapeOfNeighbours({46340, 46340, 1, 1e9}, shape));
    EXPECT_FALSE(tolvanik::shapeOfNeighbours({1, 2147483647u, 1, 1e300}, shape));
    EXPECT_FALSE(tolvanik::shapeOfNeighbours({2147483647u, 1, 1, 1e300}, shape));

    // The largest image, each pixel alone and with its four nearest.
    ASSERT_TRUE(tolvanik::shapeOfNeighbours({2147483647u, 1, 1, 0}, shape));
    EXPECT_EQ(shape.entries, 2147483647u);
    EXPECT_FALSE(tolvanik::shapeOfNeighbours({46339, 46341, 1, 1}, shape));
    ASSERT_TRUE(tolvanik::shapeOfNeighbours({46339, 46341, 2, 1}, shape));
    const uint64_t rows = 23170, cols = 23171;
    EXPECT_EQ(shape.entries, rows * cols + 2 * (rows - 1) * cols + 2 * rows * (cols - 1));
}
