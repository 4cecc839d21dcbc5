// k-means on rows that span several of its chunks of work: the clusters found, and the same labels for every thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kmeans.h"

namespace {

// Rows of k values around k centres (blob b at 3 * b on coordinate b), with
// a spread of noise from a fixed sequence, blob after blob in turns so that
// every chunk holds rows of every blob.
struct Rows {
    std::vector<double> x;
    std::vector<uint32_t> blob;
};

Rows blobs(uint64_t m, uint32_t k, double spread) {
    Rows rows{std::vector<double>(m * k), std::vector<uint32_t>(m)};
    uint64_t state = 12345;
    auto noise = [&state]() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(state >> 11) / double(uint64_t(1) << 53) - 0.5;
    };
    for (uint64_t i = 0; i < m; ++i) {
        uint32_t b = uint32_t((i * 7 + i / 5) % k);
        rows.blob[i] = b;
        for (uint32_t j = 0; j < k; ++j) rows.x[i * k + j] = (j == b ? 3.0 : 0.0) + spread * noise();
    }
    return rows;
}

std::vector<uint32_t> labelsWith(const Rows& rows, uint32_t k, uint32_t threads) {
    tolvanik::SegmentRun run;
    run.threads = threads;
    return tolvanik::kmeansRows(rows.x, rows.blob.size(), k, run);
}

// Blobs far apart, over three chunks and part of a fourth: each blob one
// cluster of its own, whatever the thread count.
TEST(Kmeans, SeparateBlobsAreTheClusters) {
    const uint32_t k = 5;
    const Rows rows = blobs(3 * 16384 + 4321, k, 1.0);
    for (uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const std::vector<uint32_t> labels = labelsWith(rows, k, threads);
        std::map<uint32_t, std::set<uint32_t>> clustersOf, blobsOf;
        for (uint64_t i = 0; i < labels.size(); ++i) {
            ASSERT_TRUE(labels[i] >= 1 && labels[i] <= k) << "row " << i;
            clustersOf[rows.blob[i]].insert(labels[i]);
            blobsOf[labels[i]].insert(rows.blob[i]);
        }
        EXPECT_EQ(blobsOf.size(), k);
        for (const auto& [b, set] : clustersOf) EXPECT_EQ(set.size(), 1u) << "blob " << b << " is split";
        for (const auto& [c, set] : blobsOf) EXPECT_EQ(set.size(), 1u) << "cluster " << c << " holds several blobs";
    }
}

// Blobs that overlap, so that many rounds move rows between clusters: the
// same labels for every thread count, on row counts at and across the chunk
// borders.
TEST(Kmeans, SameLabelsForEveryThreadCount) {
    struct {
        const char* name;
        Rows rows;
        uint32_t k;
    } cases[] = {
        {"one chunk", blobs(16384, 6, 3.0), 6},
        {"one row past it", blobs(16385, 6, 3.0), 6},
        {"three chunks and a part", blobs(3 * 16384 + 77, 6, 3.0), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> one = labelsWith(c.rows, c.k, 1);
        EXPECT_EQ(std::set<uint32_t>(one.begin(), one.end()).size(), c.k);
        for (uint32_t threads : {2u, 3u, 8u}) EXPECT_EQ(labelsWith(c.rows, c.k, threads), one) << threads << " threads";
    }
}

}  // namespace
