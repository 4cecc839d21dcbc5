// The segmentation benchmark's own figures: the normalized cut that its table compares, and the enlargement of its large photographs.
#include "segment_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tolvanik;

namespace {

// Two pairs, 0-1 (weight a) and 2-3 (weight b), joined by 1-2 (weight c), each
// pixel's self-weight 1 on the diagonal; columns' rows rising.
constexpr double a = 0.5, b = 0.25, c = 0.125;
const std::vector<int64_t> colStart{0, 2, 5, 8, 10};
const std::vector<int64_t> rowIndex{0, 1, 0, 1, 2, 1, 2, 3, 2, 3};
const std::vector<double> value{1, a, a, 1, c, c, 1, b, b, 1};

double cutOf(const std::vector<int32_t>& labels) {
    return normalizedCut(colStart.data(), rowIndex.data(), value.data(), 4, labels.data());
}

}  // namespace

TEST(segmentFigures, normalizedCutSumsEachSegmentsCutOverItsVolume) {
    const double d0 = 1 + a, d1 = 1 + a + c, d2 = 1 + b + c, d3 = 1 + b;
    const struct {
        std::vector<int32_t> labels;
        double cut;
    } cases[] = {
        {{1, 1, 1, 1}, 0},
        {{1, 1, 2, 2}, c / (d0 + d1) + c / (d2 + d3)},
        {{2, 2, 1, 1}, c / (d0 + d1) + c / (d2 + d3)},
        {{1, 2, 1, 2}, (a + c + b) / (d0 + d2) + (a + c + b) / (d1 + d3)},
        {{1, 2, 2, 3}, a / d0 + (a + b) / (d1 + d2) + b / d3},
    };
    for (const auto& k : cases) EXPECT_DOUBLE_EQ(cutOf(k.labels), k.cut) << k.labels[0] << k.labels[1] << k.labels[2];
}

TEST(segmentFigures, enlargementKeepsTheImageItsOrientationAndItsRange) {
    // 6 rows x 5 columns, down the columns: a ramp across the columns plus a smaller one down the rows.
    const uint32_t rows = 6, cols = 5, outRows = 12, outCols = 10;
    std::vector<double> image(rows * cols);
    for (uint32_t j = 0; j < cols; ++j) {
        for (uint32_t i = 0; i < rows; ++i) image[j * rows + i] = 0.1 + 0.15 * j + 0.02 * i;
    }
    EXPECT_EQ(enlargedBicubic(image, rows, cols, rows, cols), image);

    // The cubic reproduces a linear image where its four samples lie inside; the output's
    // centres sit at input (o + 1/2) in / out - 1/2.
    const std::vector<double> big = enlargedBicubic(image, rows, cols, outRows, outCols);
    ASSERT_EQ(big.size(), uint64_t{outRows} * outCols);
    for (uint32_t o = 3; o <= 6; ++o) {
        for (uint32_t r = 3; r <= 8; ++r) {
            const double x = (o + 0.5) * cols / outCols - 0.5, y = (r + 0.5) * rows / outRows - 0.5;
            EXPECT_NEAR(big[o * outRows + r], 0.1 + 0.15 * x + 0.02 * y, 1e-12) << r << ", " << o;
        }
    }

    // A sharp edge of 0 and 1: the kernel's overshoot is held on [0, 1], and a flat side stays flat.
    std::vector<double> edge(rows * cols, 0.0);
    for (uint32_t i = 2 * rows; i < rows * cols; ++i) edge[i] = 1.0;
    const std::vector<double> smooth = enlargedBicubic(edge, rows, cols, 7, 13);
    for (double v : smooth) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // Within a few units of the last place: a processor that fuses the sums' products
    // (ARM) rounds them otherwise.
    EXPECT_DOUBLE_EQ(smooth.front(), 0.0);
    EXPECT_DOUBLE_EQ(smooth.back(), 1.0);
}
