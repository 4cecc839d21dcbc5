// Prints a digest of the segmentation's labels on fixed images, so that builds for different platforms can be compared bit for bit.
//
// segment_digest   prints "segmentation HEX": the labels of a picture small enough for
//                  the exact eigenvectors, of one that takes the levels and of a
//                  chequerboard of tiles by levels (where Eigen's fused products on ARM
//                  once gave other labels), each for one thread and for three (which
//                  must give the same labels, or it fails)
//
// The images come from integer arithmetic alone, so that they are the same on
// every platform whatever its mathematical library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_threaded.h"
#include "segment.h"

namespace {

// A smooth rise, a disc, an edge and noise, each a quotient of integers; or
// tiles of 0 and 1, 14 pixels a side.
std::vector<double> integerImage(uint32_t n, bool tiles) {
    std::vector<double> image;
    if (tiles) {
        for (uint32_t c = 0; c < n; ++c) {
            for (uint32_t r = 0; r < n; ++r) image.push_back(((r / 14 + c / 14) % 2) ? 1.0 : 0.0);
        }
        return image;
    }
    uint64_t state = 2027;
    for (uint32_t c = 0; c < n; ++c) {
        for (uint32_t r = 0; r < n; ++r) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const int64_t smooth = (int64_t{r} * r + int64_t{c} * 3 * n) / n;
            const int64_t dr = int64_t{r} - n / 3, dc = int64_t{c} - n / 3;
            const int64_t disc = dr * dr + dc * dc < int64_t{n} * n / 25 ? 400 : 0;
            const int64_t edge = c > 2 * n / 3 ? 250 : 0;
            const int64_t noise = static_cast<int64_t>((state >> 33) % 41) - 20;
            const int64_t level = std::min<int64_t>(1000, std::max<int64_t>(0, smooth / 6 + disc + edge + noise));
            image.push_back(static_cast<double>(level) / 1000.0);
        }
    }
    return image;
}

uint64_t fnv(uint64_t hash, const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

}  // namespace

int main() {
    using namespace tolvanik;
    uint64_t hash = 14695981039346656037ull;
    // 80 x 80 subgrid pixels, the exact way; 256 x 256, by levels; 240 x 240 tiles.
    const struct {
        uint32_t size;
        bool tiles;
    } pictures[] = {{160, false}, {512, false}, {480, true}};
    for (const auto& picture : pictures) {
        const uint32_t size = picture.size;
        const std::vector<double> image = integerImage(size, picture.tiles);
        AffinityCall call{};
        call.grid = NeighbourGrid{size, size, 2, 4};
        if (!shapeOfNeighbours(call.grid, call.shape)) return 1;
        call.channels = 1;
        call.imageElements = image.size();
        call.sigmaDist = 6;
        call.sigmaInt = 0.08;
        const uint64_t n = call.shape.subCount;
        std::vector<int64_t> colStart(n + 1), rowIndex(call.shape.entries);
        std::vector<double> value(call.shape.entries), subgrid(2 * n);
        const char* fault = fillAffinity(
            call, image.data(), WeightOutput<int64_t>{colStart.data(), rowIndex.data(), value.data(), call.shape.entries},
            subgrid.data(), 1);
        if (fault != nullptr) return 1;
        const uint64_t subRows = (size - 1) / 2 + 1;
        std::vector<int32_t> first;
        for (uint32_t threads : {1u, 3u}) {
            std::vector<int32_t> labels(n);
            SegmentOutput out{};
            out.labels = labels.data();
            SegmentInputs<int64_t> in{{colStart.data(), rowIndex.data(), value.data(), subRows, n / subRows}, 6};
            in.threads = threads;
            if (segmentGraph(in, out) != SegmentResult::done) return 1;
            if (first.empty()) {
                first = labels;
            } else if (labels != first) {
                std::fprintf(stderr, "other labels on %u threads than on one\n", threads);
                return 1;
            }
        }
        hash = fnv(hash, first.data(), first.size() * sizeof(int32_t));
    }
    std::printf("segmentation %016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
