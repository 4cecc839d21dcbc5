// The time of each step of the compiled segmentation on a picture of discs and bars at a few sizes: the graph, then the pieces, the factor, the eigenvectors and the clustering.
//
// segment_bench [-s step] [-r radius] [-k segments] [-o prefix] [sizes...]: for each
// size (default 512 and 1024) a size x size picture of a shaded ground with
// discs and bars and a fine texture (the same every run), its graph made as
// tolvanik_affinity makes it (on one thread, sigmaDist 3 x step, sigmaInt
// 0.08; default step 2, radius 4), then segmented (default 8 segments). One
// line a size: the subgrid's pixels, the graph's entries, the seconds of each
// step, and the segments made; with -o, the labels of each size as text too,
// one a line down the subgrid's columns, in PREFIX_SIZE.txt (to compare with
// another way's).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_threaded.h"
#include "segment.h"

using namespace tolvanik;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Discs and bars of a few grey levels on a shaded ground, in proportion to the size.
std::vector<double> picture(uint32_t size) {
    std::vector<double> image(uint64_t{size} * size);
    for (uint32_t c = 0; c < size; ++c) {
        for (uint32_t r = 0; r < size; ++r) {
            double x = double(c) / size, y = double(r) / size;
            double v = 0.15 + 0.2 * x;
            if ((x - 0.3) * (x - 0.3) + (y - 0.3) * (y - 0.3) < 0.02) v = 0.85;
            if ((x - 0.7) * (x - 0.7) + (y - 0.25) * (y - 0.25) < 0.01) v = 0.65;
            if ((x - 0.25) * (x - 0.25) + (y - 0.75) * (y - 0.75) < 0.015) v = 0.45;
            if (std::fabs(x - 0.75) < 0.08 && std::fabs(y - 0.65) < 0.25) v = 0.55;
            if (std::fabs(y - 0.5) < 0.03 && x > 0.1 && x < 0.6) v = 0.95;
            image[uint64_t{c} * size + r] = v + 0.04 * std::sin(97 * x) * std::cos(61 * y);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t step = 2, segments = 8;
    double radius = 4;
    std::vector<uint32_t> sizes;
    const char* prefix = nullptr;
    for (int a = 1; a < argc; ++a) {
        bool valued = a + 1 < argc;
        if (std::strcmp(argv[a], "-s") == 0 && valued) {
            step = uint32_t(std::atoi(argv[++a]));
        } else if (std::strcmp(argv[a], "-r") == 0 && valued) {
            radius = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "-o") == 0 && valued) {
            prefix = argv[++a];
        } else if (std::strcmp(argv[a], "-k") == 0 && valued) {
            segments = uint32_t(std::atoi(argv[++a]));
        } else {
            sizes.push_back(uint32_t(std::atoi(argv[a])));
        }
    }
    if (sizes.empty()) sizes = {512, 1024};
    std::printf("# step %u, radius %g, %u segments; seconds\n", step, radius, segments);
    std::printf("%5s %9s %11s | %7s %7s %7s %7s %7s | %8s\n", "size", "pixels", "entries", "graph", "pieces", "factor",
                "eigvec", "cluster", "segments");
    for (uint32_t size : sizes) {
        std::vector<double> image = picture(size);
        AffinityCall call{};
        call.grid = NeighbourGrid{size, size, step, radius};
        if (!shapeOfNeighbours(call.grid, call.shape)) return 1;
        call.channels = 1;
        call.imageElements = image.size();
        call.sigmaDist = 3.0 * step;
        call.sigmaInt = 0.08;
        const uint64_t n = call.shape.subCount, entries = call.shape.entries;
        std::vector<int64_t> colStart(n + 1), rowIndex(entries);
        std::vector<double> value(entries), subgrid(2 * n);
        double t = now();
        const char* fault = fillAffinity(call, image.data(), WeightOutput<int64_t>{colStart.data(), rowIndex.data(),
                                                                                   value.data(), call.shape.entries},
                                         subgrid.data(), 1);
        const double graph = now() - t;
        if (fault != nullptr) {
            std::fprintf(stderr, "%s\n", fault);
            return 1;
        }
        const uint64_t subRows = (size - 1) / step + 1;
        std::vector<int32_t> labels(n);
        SegmentOutput out{};
        out.labels = labels.data();
        SegmentResult result = segmentGraph(
            SegmentInputs<int64_t>{{colStart.data(), rowIndex.data(), value.data(), subRows, n / subRows}, segments}, out);
        if (result != SegmentResult::done) {
            std::fprintf(stderr, "segmentation failed: result %d\n", int(result));
            return 1;
        }
        std::printf("%5u %9llu %11llu | %7.2f %7.2f %7.2f %7.2f %7.2f | %8u\n", size, (unsigned long long)n,
                    (unsigned long long)entries, graph, out.seconds.pieces, out.seconds.factor,
                    out.seconds.eigenvectors - out.seconds.factor, out.seconds.clustering, out.segmentsMade);
        std::fflush(stdout);
        if (prefix != nullptr) {
            std::string name = std::string(prefix) + "_" + std::to_string(size) + ".txt";
            std::FILE* file = std::fopen(name.c_str(), "w");
            if (file == nullptr) return 1;
            for (int32_t l : labels) std::fprintf(file, "%d\n", l);
            std::fclose(file);
        }
    }
    return 0;
}
