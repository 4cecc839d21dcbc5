// The normalized cut of a segmentation and the bicubic enlargement of the segmentation's benchmark table.
#include "segment_figures.h"

#include <algorithm>
#include <cmath>

namespace tolvanik {

// One pass over the stored entries, each counted for its column's segment only, so an edge between
// two segments enters both cuts only if the graph stores it in both directions.
double normalizedCut(const int64_t* colStart, const int64_t* rowIndex, const double* value, uint64_t n,
                     const int32_t* labels) {
    if (n == 0) return 0;
    const int32_t count = *std::max_element(labels, labels + n);
    // Labels index these directly, so none may be negative; slot 0 stays out of the final sum.
    std::vector<double> cut(uint64_t(count) + 1), volume(uint64_t(count) + 1);
    for (uint64_t j = 0; j < n; ++j) {
        const int32_t own = labels[j];
        for (int64_t e = colStart[j]; e < colStart[j + 1]; ++e) {
            volume[own] += value[e];
            if (labels[rowIndex[e]] != own) cut[own] += value[e];
        }
    }
    double sum = 0;
    for (int32_t s = 1; s <= count; ++s) {
        // A number that no pixel bears has volume 0 and would give 0 / 0, turning the whole sum
        // into NaN.
        if (volume[s] > 0) sum += cut[s] / volume[s];
    }
    return sum;
}

namespace {

// The weight is 1 at distance 0 and 0 at 1 and 2, so an output that falls exactly on a sample
// returns that sample.
double keys(double s) {
    s = std::fabs(s);
    if (s <= 1) return (1.5 * s - 2.5) * s * s + 1;
    if (s < 2) return ((-0.5 * s + 2.5) * s - 4) * s + 2;
    return 0;
}

struct Taps {
    int64_t first;  // the first of four input samples, before the border is repeated
    double weight[4];
};

std::vector<Taps> tapsOf(uint32_t from, uint32_t to) {
    std::vector<Taps> taps(to);
    for (uint32_t o = 0; o < to; ++o) {
        // From 2 samples to 4, output 0 sits at -0.25: floor gives base -1 and t 0.75, so first is
        // -2 and the distances are 1.75, 0.75, 0.25 and 1.25.
        const double x = (o + 0.5) * from / to - 0.5;
        const double base = std::floor(x), t = x - base;
        taps[o].first = int64_t(base) - 1;
        for (int k = 0; k < 4; ++k) taps[o].weight[k] = keys(t + 1 - k);
    }
    return taps;
}

// The index is signed because taps start before 0 at the border; count must be at least 1.
uint64_t clamped(int64_t i, uint32_t count) {
    return uint64_t(std::min<int64_t>(std::max<int64_t>(i, 0), count - 1));
}

}  // namespace

std::vector<double> enlargedBicubic(const std::vector<double>& image, uint32_t rows, uint32_t cols, uint32_t outRows,
                                    uint32_t outCols) {
    if (rows == outRows && cols == outCols) return image;
    const std::vector<Taps> rowTaps = tapsOf(rows, outRows), colTaps = tapsOf(cols, outCols);
    std::vector<double> tall(uint64_t{outRows} * cols);
    for (uint32_t c = 0; c < cols; ++c) {
        const double* column = image.data() + uint64_t{c} * rows;
        for (uint32_t o = 0; o < outRows; ++o) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += rowTaps[o].weight[k] * column[clamped(rowTaps[o].first + k, rows)];
            tall[uint64_t{c} * outRows + o] = sum;
        }
    }
    std::vector<double> out(uint64_t{outRows} * outCols);
    for (uint32_t o = 0; o < outCols; ++o) {
        for (uint32_t r = 0; r < outRows; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += colTaps[o].weight[k] * tall[clamped(colTaps[o].first + k, cols) * outRows + r];
            }
            // Held to the range only here, so the first pass's overshoot reaches the second
            // unclipped.
            out[uint64_t{o} * outRows + r] = std::min(1.0, std::max(0.0, sum));
        }
    }
    return out;
}

}  // namespace tolvanik
