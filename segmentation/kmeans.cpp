// Lloyd's k-means on the rows of the eigenvectors, deterministic: the same rows give the same clusters in any process.
#include "kmeans.h"

#include <algorithm>

namespace tolvanik {

namespace {

double squaredDistance(const double* a, const double* b, uint32_t k) {
    double sum = 0;
    for (uint32_t j = 0; j < k; ++j) {
        double d = a[j] - b[j];
        sum += d * d;
    }
    return sum;
}

}  // namespace

std::vector<uint32_t> kmeansRows(const std::vector<double>& x, uint64_t m, uint32_t k, const SegmentRun& run) {
    const StopHook stop = run.stop;
    std::vector<double> mean(k, 0.0);
    for (uint64_t i = 0; i < m; ++i) {
        for (uint32_t j = 0; j < k; ++j) mean[j] += x[i * k + j];
    }
    for (uint32_t j = 0; j < k; ++j) mean[j] /= double(m);
    uint64_t middle = 0;
    double best = squaredDistance(&x[0], mean.data(), k);
    for (uint64_t i = 1; i < m; ++i) {
        double d = squaredDistance(&x[i * k], mean.data(), k);
        if (d < best) best = d, middle = i;
    }
    // Rows far apart as the start: a start that depends on the rows alone, not
    // on a random draw, gives the same clusters every run.
    std::vector<double> centres(uint64_t(k) * k);
    std::copy_n(&x[middle * k], k, &centres[0]);
    std::vector<double> nearest(m);
    for (uint64_t i = 0; i < m; ++i) nearest[i] = squaredDistance(&x[i * k], &centres[0], k);
    for (uint32_t c = 1; c < k; ++c) {
        uint64_t far = 0;
        for (uint64_t i = 1; i < m; ++i) {
            if (nearest[i] > nearest[far]) far = i;
        }
        std::copy_n(&x[far * k], k, &centres[uint64_t(c) * k]);
        for (uint64_t i = 0; i < m; ++i) nearest[i] = std::min(nearest[i], squaredDistance(&x[i * k], &centres[uint64_t(c) * k], k));
    }

    // Distances as |x|^2 - 2 x.c + |c|^2, as the m-file's one product of the
    // rows with the centres gives them, so that near ties fall the same way.
    std::vector<double> lengths(m);
    for (uint64_t i = 0; i < m; ++i) {
        double sum = 0;
        for (uint32_t j = 0; j < k; ++j) sum += x[i * k + j] * x[i * k + j];
        lengths[i] = sum;
    }
    std::vector<uint32_t> labels(m, 0), next(m);
    std::vector<double> centreLengths(k), sums(uint64_t(k) * k);
    std::vector<uint64_t> sizes(k);
    for (int iteration = 0; iteration < 100; ++iteration) {
        if (stop.asked()) throw Stopped();
        for (uint32_t c = 0; c < k; ++c) {
            double sum = 0;
            for (uint32_t j = 0; j < k; ++j) sum += centres[uint64_t(c) * k + j] * centres[uint64_t(c) * k + j];
            centreLengths[c] = sum;
        }
        for (uint64_t i = 0; i < m; ++i) {
            uint32_t chosen = 0;
            double least = 0;
            for (uint32_t c = 0; c < k; ++c) {
                double dot = 0;
                for (uint32_t j = 0; j < k; ++j) dot += x[i * k + j] * centres[uint64_t(c) * k + j];
                double d = (lengths[i] - 2 * dot) + centreLengths[c];
                if (c == 0 || d < least) least = d, chosen = c;
            }
            next[i] = chosen + 1;
        }
        if (next == labels) break;
        labels = next;
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(sizes.begin(), sizes.end(), 0);
        for (uint64_t i = 0; i < m; ++i) {
            uint32_t c = labels[i] - 1;
            ++sizes[c];
            for (uint32_t j = 0; j < k; ++j) sums[uint64_t(c) * k + j] += x[i * k + j];
        }
        // A centre that lost all its rows stays where it was.
        for (uint32_t c = 0; c < k; ++c) {
            if (sizes[c] == 0) continue;
            for (uint32_t j = 0; j < k; ++j) centres[uint64_t(c) * k + j] = sums[uint64_t(c) * k + j] / double(sizes[c]);
        }
    }
    return labels;
}

}  // namespace tolvanik
