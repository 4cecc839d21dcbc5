// Prints a digest of the kernels' results on fixed workloads, so that builds for different platforms can be compared bit for bit.
//
// platform_digest          prints "digest HEX entries N way WAY lists N N N"
// platform_digest --time   also prints the kernel's time per entry against
//                          this platform's std::exp over the same exponents
//
// The image comes from integer arithmetic alone, so that it is the same on
// every platform whatever its mathematical library.
#include "no_contraction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exp_four_lane.h"
#include "neighbours.h"
#include "weights.h"
#include "workload.h"

namespace {

Workload integerWorkload() {
    const int32_t n = 512, step = 2, reach = 5;
    Workload w;
    w.kind = "integer";
    w.rows = w.cols = n;
    uint64_t state = 2026;
    for (int32_t c = 0; c < n; ++c) {
        for (int32_t r = 0; r < n; ++r) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // A smooth rise, an edge, and noise, each a quotient of integers.
            const int64_t smooth = (int64_t{r} * r + int64_t{c} * 3 * n) / n;
            const int64_t edge = c > n / 2 ? 150 : 0;
            const int64_t noise = static_cast<int64_t>((state >> 33) % 61) - 30;
            const int64_t level = std::min<int64_t>(1000, std::max<int64_t>(0, smooth / 4 + edge + noise));
            w.image.push_back(static_cast<double>(level) / 1000.0);
        }
    }
    const int32_t sub = (n + step - 1) / step;
    for (int32_t j = 0; j < sub; ++j) {
        for (int32_t i = 0; i < sub; ++i) w.subgrid.push_back(1.0 + i * step + double(j) * step * n);
    }
    w.nbrStart.push_back(0);
    for (int32_t j = 0; j < sub; ++j) {
        for (int32_t i = 0; i < sub; ++i) {
            for (int32_t dj = -reach; dj <= reach; ++dj) {
                for (int32_t di = -reach; di <= reach; ++di) {
                    const int32_t ni = i + di, nj = j + dj;
                    if (di * di + dj * dj > reach * reach || ni < 0 || nj < 0 || ni >= sub || nj >= sub) continue;
                    w.nbrIndex.push_back(static_cast<uint32_t>(w.subgrid[ni + nj * sub]));
                    w.nbrRow.push_back(ni + nj * sub);
                }
            }
            w.nbrStart.push_back(static_cast<uint32_t>(w.nbrIndex.size()));
        }
    }
    w.unitDist2 = 2;
    w.sigmaDist = 4;
    w.sigmaInt = 0.1;
    return w;
}

void noWarning(void*, const char*) {}

// Neighbour lists whose radii square onto a sum of two squares in one C
// library or x87 precision and off it in another: the lists that differed
// between platforms while the disc was tested against a rounded square.
const tolvanik::NeighbourGrid listGrids[] = {
    {119, 12, 1, 117.51595636338071},  // sqrt (13810)
    {23, 204, 1, 204.1886382735337},   // sqrt (41693)
    {34, 205, 1, 206.65188119153427},  // sqrt (42705)
};

uint64_t fnv(uint64_t hash, const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool timing = argc > 1 && std::strcmp(argv[1], "--time") == 0;
    const Workload w = integerWorkload();
    const tolvanik::WeightInputs in = w.inputs();
    const uint32_t entries = w.entries();
    std::vector<int64_t> colStart(w.subgrid.size() + 1), rowIndex(entries);
    std::vector<double> value(entries);
    const tolvanik::WeightOutput<int64_t> out{colStart.data(), rowIndex.data(), value.data(), entries};
    const tolvanik::WarningHook hook{noWarning, nullptr};
    tolvanik::buildWeights(in, out, hook);

    uint64_t hash = 14695981039346656037ull;
    hash = fnv(hash, w.image.data(), w.image.size() * sizeof(double));
    hash = fnv(hash, colStart.data(), colStart.size() * sizeof(int64_t));
    hash = fnv(hash, rowIndex.data(), rowIndex.size() * sizeof(int64_t));
    hash = fnv(hash, value.data(), value.size() * sizeof(double));
    uint32_t listed[3] = {};
    for (int k = 0; k < 3; ++k) {
        tolvanik::NeighbourShape shape{};
        if (!tolvanik::shapeOfNeighbours(listGrids[k], shape)) return 1;
        std::vector<double> subgrid(shape.subCount);
        std::vector<uint32_t> nbrIndex(shape.entries), nbrStart(uint64_t{shape.subCount} + 1);
        std::vector<int32_t> nbrRow(shape.entries);
        if (!tolvanik::buildNeighbours(listGrids[k], shape,
                                       {subgrid.data(), nbrIndex.data(), nbrStart.data(), nbrRow.data()})) {
            return 1;
        }
        hash = fnv(hash, subgrid.data(), subgrid.size() * sizeof(double));
        hash = fnv(hash, nbrIndex.data(), nbrIndex.size() * sizeof(uint32_t));
        hash = fnv(hash, nbrStart.data(), nbrStart.size() * sizeof(uint32_t));
        hash = fnv(hash, nbrRow.data(), nbrRow.size() * sizeof(int32_t));
        listed[k] = shape.entries;
    }
    std::printf("digest %016llx entries %u way %s lists %u %u %u\n", static_cast<unsigned long long>(hash), entries,
                tolvanik::vectorExpMatches() ? "four-lane" : "portable", listed[0], listed[1], listed[2]);
    if (!timing) return 0;

    // Best of five, each way, in this one process.
    std::vector<double> exponents;
    for (double v : value) {
        if (v != 1.0) exponents.push_back(std::log(v));
    }
    double kernel = 1e9, library = 1e9;
    volatile double sink = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        tolvanik::buildWeights(in, out, hook);
        kernel = std::min(kernel, seconds(start));
        start = std::chrono::steady_clock::now();
        double sum = 0;
        for (double x : exponents) sum += std::exp(x);
        library = std::min(library, seconds(start));
        sink = sum;
    }
    (void)sink;
    std::printf("kernel %.2f ns per entry; std::exp %.2f ns per call over %zu exponents; kernel / std::exp %.2f\n",
                1e9 * kernel / entries, 1e9 * library / exponents.size(), exponents.size(),
                (kernel / entries) / (library / exponents.size()));
    return 0;
}
