// The colour way against the pairs' definition, and against the single-channel kernel where the other channels add nothing.
#include "no_contraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "colour_weights.h"
#include "exact_disc.h"
#include "exp_four_lane.h"
#include "neighbours.h"
#include "weights.h"

namespace {

// Owns the memory behind the raw pointers that the kernels read, so a Lists must outlive each
// kernel call and keep its vectors unresized meanwhile.
struct Lists {
    tolvanik::NeighbourShape shape{};
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrIndex, nbrStart;
    std::vector<int32_t> nbrRow;
};

// Works in two passes: the shape gives the counts, the vectors are sized by them, and only then
// are the lists filled. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void.
Lists listsOf(const tolvanik::NeighbourGrid& grid) {
    Lists l;
    EXPECT_TRUE(tolvanik::shapeOfNeighbours(grid, l.shape));
    l.subgrid.resize(l.shape.subCount);
    l.nbrIndex.resize(l.shape.entries);
    l.nbrStart.resize(uint64_t{l.shape.subCount} + 1);
    l.nbrRow.resize(l.shape.entries);
    // The order here is index, start, row, while ColourInputs takes start before index. Both are
    // uint32_t pointers, so a swap would compile.
    EXPECT_TRUE(tolvanik::buildNeighbours(grid, l.shape,
                                          {l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()}));
    return l;
}

// Compressed sparse columns, zero-based: the entries of column s lie from colStart[s] up to but
// not including colStart[s + 1], so colStart has one element more than there are columns.
template <typename Index>
struct Matrix {
    std::vector<Index> colStart, rowIndex;
    std::vector<double> value;
};

// The cases fill this by position, so the order of the fields matters. The radius counts subgrid
// steps, whereas unitDist2 and sigmaDist are in pixels: at step 2, two neighbouring subgrid pixels
// are 1 apart for the radius and have a squared distance of 4 for unitDist2.
struct Case {
    uint32_t rows, cols, channels, step;
    double radius, unitDist2, sigmaDist, sigmaInt;
};

// Values of many grey levels and some repeats, per channel.
std::vector<double> imageOf(const Case& c) {
    std::vector<double> image(uint64_t{c.rows} * c.cols * c.channels);
    // Gives values from 0 to 1 in hundredths; k = 10 gives 371 % 101 = 68, so 0.68. As k runs on
    // through the channels, their planes differ, and the first plane equals the image of a
    // one-channel case of the same size.
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<double>((k * 37 + k / 7) % 101) / 100.0;
    return image;
}

template <typename Index>
Matrix<Index> colourWeights(const Case& c, const Lists& l, const std::vector<double>& image) {
    Matrix<Index> m;
    // Filled with -1, which is neither a valid start or row nor a possible weight, so an element
    // that the kernel leaves unwritten fails the comparisons.
    m.colStart.assign(l.shape.subCount + 1, Index(-1));
    m.rowIndex.assign(l.shape.entries, Index(-1));
    m.value.assign(l.shape.entries, -1.0);
    const tolvanik::ColourInputs in{image.data(),     c.rows,           c.rows * c.cols,  c.channels,
                                    l.subgrid.data(), l.shape.subCount, l.nbrStart.data(), l.nbrIndex.data(),
                                    l.nbrRow.data(),  c.unitDist2,      c.sigmaDist,      c.sigmaInt};
    tolvanik::buildColourWeights<Index>(
        in, {m.colStart.data(), m.rowIndex.data(), m.value.data(), l.shape.entries});
    return m;
}

// The exponential that the kernel's weights have: glibc's steps where the
// four-lane exponential is taken (on Windows not std::exp, which is MinGW's),
// std::exp elsewhere.
double expOf(double x) {
    // Static, so the match is tested once and not for each pair.
    static const bool fourLane = TOLVANIK_VECTOR_EXP && tolvanik::vectorExpMatches();
    return fourLane && !TOLVANIK_VECTOR_EXP_IS_LIBRARY ? tolvanik::stepsExp(x) : std::exp(x);
}

// Comparing bits tells 0 from -0 and a last-digit rounding difference from equality, which a
// tolerance would let through.
uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The edges covered include a single row, a single column, a step past both dimensions (one
// subgrid pixel) and radius 0 (each pixel with itself alone). With unitDist2 NaN or minus infinity
// no distance passes the test, so even a pixel with itself goes through the exponential, exp(0) =
// 1; with 1e300 every pair weighs 1.
const Case cases[] = {
    {5, 4, 2, 1, 1, 0, 1, 0.1},    {9, 7, 3, 2, 2.5, 2, 4, 0.3},   {8, 8, 4, 1, 3, 0, 2, 0.05},
    {1, 12, 3, 1, 5, 9, 1.5, 1},   {12, 1, 2, 3, 2, 0, 3, 0.2},    {6, 5, 3, 10, 1, 0, 1, 1},
    {7, 6, 5, 1, 2, std::numeric_limits<double>::quiet_NaN(), 2, 0.4},
    {7, 6, 3, 1, 2, -std::numeric_limits<double>::infinity(), 2, 0.4},
    {7, 6, 3, 1, 2, 1e300, 2, 0.4}, {4, 4, 2, 1, 0, 0, 1, 1},
};

// Each pair as the formula says, from every two subgrid pixels within the disc.
TEST(ColourWeights, EveryPairAsTheFormula) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << "x" << c.channels << " step " << c.step
                                          << " radius " << c.radius << " unit " << c.unitDist2);
        const Lists l = listsOf({c.rows, c.cols, c.step, c.radius});
        const std::vector<double> image = imageOf(c);
        const Matrix<int64_t> m = colourWeights<int64_t>(c, l, image);
        // The subgrid starts at pixel 0, so 9 rows at step 2 give 8 / 2 + 1 = 5.
        const uint32_t subRows = (c.rows - 1) / c.step + 1, subCols = (c.cols - 1) / c.step + 1;
        const uint32_t pixels = c.rows * c.cols;
        // Counts the pairs found so far. Both loops ascend, so the entries must come column by
        // column with rows ascending.
        size_t k = 0;
        for (uint32_t s = 0; s < subRows * subCols; ++s) {
            ASSERT_EQ(m.colStart[s], static_cast<int64_t>(k));
            // Signed, since the differences below can be negative.
            const int64_t si = s % subRows, sj = s / subRows;
            for (uint32_t t = 0; t < subRows * subCols; ++t) {
                const int64_t ti = t % subRows, tj = t / subRows;
                const uint64_t lattice2 = static_cast<uint64_t>((ti - si) * (ti - si) + (tj - sj) * (tj - sj));
                if (!exactdisc::within(lattice2, c.radius)) continue;
                const int64_t dr = (ti - si) * c.step, dc = (tj - sj) * c.step;
                const double d2 = static_cast<double>(dr * dr + dc * dc);
                // Subgrid positions become linear pixel indices, column-major. In the 9x7 case at
                // step 2, s = 6 is (1, 1), pixel 2 + 2 * 9 = 20; t = 8 is (3, 1), pixel 24, with
                // lattice2 = 4 and d2 = 16.
                const uint64_t centre = static_cast<uint64_t>(si * c.step + sj * c.step * c.rows);
                const uint64_t other = static_cast<uint64_t>(ti * c.step + tj * c.step * c.rows);
                double D2 = 0;
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    const double delta = image[ch * pixels + other] - image[ch * pixels + centre];
                    D2 += delta * delta;
                }
                // The reciprocals are formed first and then multiplied, because dividing directly
                // can round differently and the bits are compared.
                const double want = d2 <= c.unitDist2 ? 1.0
                                                      : expOf(-d2 * (1.0 / (c.sigmaDist * c.sigmaDist)) -
                                                                 D2 * (1.0 / (c.sigmaInt * c.sigmaInt)));
                // Stops before reading past the end if the formula finds more pairs than the lists
                // hold; the size check after the loops catches fewer.
                ASSERT_LT(k, m.value.size());
                EXPECT_EQ(m.rowIndex[k], static_cast<int64_t>(t));
                EXPECT_EQ(bitsOf(m.value[k]), bitsOf(want)) << "pair " << s << ", " << t;
                ++k;
            }
        }
        EXPECT_EQ(k, m.value.size());
        EXPECT_EQ(m.colStart.back(), static_cast<int64_t>(k));
    }
}

// With every channel but one all zeros, the weights are the single-channel
// kernel's, bit for bit, whichever channel holds the image; at both index widths.
template <typename Index>
void sameAsOneChannel() {
    for (const Case& c : cases) {
        const Lists l = listsOf({c.rows, c.cols, c.step, c.radius});
        const uint32_t pixels = c.rows * c.cols;
        Case one = c;
        one.channels = 1;
        const std::vector<double> grey = imageOf(one);
        Matrix<Index> single;
        single.colStart.resize(l.shape.subCount + 1);
        single.rowIndex.resize(l.shape.entries);
        single.value.resize(l.shape.entries);
        tolvanik::WeightInputs in{};
        in.image = grey.data();
        in.imageRows = static_cast<int32_t>(c.rows);
        in.pixelCount = static_cast<int32_t>(pixels);
        in.subgrid = l.subgrid.data();
        in.subCount = static_cast<int32_t>(l.shape.subCount);
        in.nbrStart = l.nbrStart.data();
        in.nbrIndex = l.nbrIndex.data();
        in.nbrIndexCount = l.shape.entries;
        in.nbrRow = l.nbrRow.data();
        in.nbrRowCount = l.shape.entries;
        in.unitDist2 = c.unitDist2;
        in.sigmaDist = c.sigmaDist;
        in.sigmaInt = c.sigmaInt;
        // The callback fails the test if it is called, as every centre here lies within the image.
        tolvanik::buildWeights<Index>(in, {single.colStart.data(), single.rowIndex.data(), single.value.data(),
                                           l.shape.entries},
                                      {[](void*, const char*) { ADD_FAILURE() << "a centre outside"; }, nullptr});
        // A channel of zeros adds exactly 0 to the sum of squares, so the holder's position cannot
        // change a bit. In the 9x7x3 case, holder 2 starts at element 126.
        for (uint32_t holder = 0; holder < c.channels; ++holder) {
            SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << "x" << c.channels << " in " << holder);
            std::vector<double> image(uint64_t{pixels} * c.channels, 0.0);
            std::copy(grey.begin(), grey.end(), image.begin() + uint64_t{holder} * pixels);
            const Matrix<Index> m = colourWeights<Index>(c, l, image);
            EXPECT_EQ(m.colStart, single.colStart);
            EXPECT_EQ(m.rowIndex, single.rowIndex);
            for (size_t k = 0; k < m.value.size(); ++k) ASSERT_EQ(bitsOf(m.value[k]), bitsOf(single.value[k])) << k;
        }
    }
}

TEST(ColourWeights, OtherChannelsOfZerosGiveTheSingleChannelKernel64) { sameAsOneChannel<long long>(); }
TEST(ColourWeights, OtherChannelsOfZerosGiveTheSingleChannelKernel32) { sameAsOneChannel<int>(); }

// The channels' squares summed in their order, in doubles: an order that
// rounds otherwise gives other bits; an infinite difference gives 0, NaN NaN.
TEST(ColourWeights, TheSumInChannelOrderAndNonFiniteValues) {
    // Two pixels side by side with both sigmas 1, so the exponent of their pair is -1 minus the
    // sum of squares; {3, 4, 12} gives -1 - 169 = -170.
    const Case c{1, 2, 3, 1, 1, 0, 1, 1};
    const Lists l = listsOf({1, 2, 1, 1});
    const struct {
        double second[3];
        double want;  // the weight of the pair (1, 2)
    } rows[] = {
        {{1.0, 1e-8, 1e-8}, expOf(-1.0 - ((1.0 + 1e-16) + 1e-16))},
        {{1e-8, 1e-8, 1.0}, expOf(-1.0 - ((1e-16 + 1e-16) + 1.0))},
        {{std::numeric_limits<double>::infinity(), 0, 0}, 0.0},
        {{std::numeric_limits<double>::quiet_NaN(), 0, 0}, std::numeric_limits<double>::quiet_NaN()},
        {{3, 4, 12}, expOf(-1.0 - 169.0)},
    };
    for (const auto& r : rows) {
        // The image's first pixel 0 in every channel, the second the row's.
        const std::vector<double> image{0, r.second[0], 0, r.second[1], 0, r.second[2]};
        const Matrix<int64_t> m = colourWeights<int64_t>(c, l, image);
        // Two columns of two entries: values 0 and 3 are each pixel with itself, 1 and 2 the pair
        // in both directions.
        ASSERT_EQ(m.value.size(), 4u);
        // NaN is tested by kind, as its sign and payload bits are not fixed.
        if (std::isnan(r.want)) {
            EXPECT_TRUE(std::isnan(m.value[1]) && std::isnan(m.value[2]));
        } else {
            EXPECT_EQ(bitsOf(m.value[1]), bitsOf(r.want));
            EXPECT_EQ(bitsOf(m.value[2]), bitsOf(r.want));
        }
        // Distance 0 passes unitDist2 = 0, so the weight is 1 without the exponential, even where
        // the pixel is infinite or NaN and its difference from itself would be NaN.
        EXPECT_EQ(m.value[0], 1.0);
        EXPECT_EQ(m.value[3], 1.0);
    }
}

}  // namespace
