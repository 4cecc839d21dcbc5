// How soon the compiled segmentation answers a stop: the longest time between its asks of the stop hook, step by step, on a large picture.
//
// stop_intervals [-s step] [-r radius] [-k segments] [-j threads] [-p picture]
// [rows cols]: a rows x cols picture (default 3000 x 4000): discs (the
// default) is a shaded ground with discs and bars and a fine texture, smooth
// a gentle shading alone (the graph whose factor fills most), noise a
// texture of pixels drawn at random (few pixels join into squares); its
// graph made as tolvanik_affinity makes it
// (sigmaDist 3 x step, sigmaInt 0.08; default step 2, radius 4), then
// segmented (default 8 segments, 1 thread) with a stop hook that never stops
// but notes the time of each ask. One line a step (the steps as the progress
// lines end them): the step's asks and the longest time between two asks, or
// between the step's last ask and the call's end, in seconds.
#include <algorithm>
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

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Discs and bars of a few grey levels on a shaded ground, in proportion to
// the size; or the shading alone; or noise from a fixed sequence.
std::vector<double> picture(uint32_t rows, uint32_t cols, const std::string& kind) {
    std::vector<double> image(uint64_t{rows} * cols);
    uint64_t state = 1;
    for (uint32_t c = 0; c < cols; ++c) {
        for (uint32_t r = 0; r < rows; ++r) {
            double x = double(c) / cols, y = double(r) / rows;
            if (kind == "smooth") {
                image[uint64_t{c} * rows + r] = 0.3 + 0.2 * x + 0.1 * y * y;
                continue;
            }
            if (kind == "noise") {
                state = state * 6364136223846793005u + 1442695040888963407u;
                image[uint64_t{c} * rows + r] = double(state >> 11) * 0x1p-53;
                continue;
            }
            double v = 0.15 + 0.2 * x;
            if ((x - 0.3) * (x - 0.3) + (y - 0.3) * (y - 0.3) < 0.02) v = 0.85;
            if ((x - 0.7) * (x - 0.7) + (y - 0.25) * (y - 0.25) < 0.01) v = 0.65;
            if ((x - 0.25) * (x - 0.25) + (y - 0.75) * (y - 0.75) < 0.015) v = 0.45;
            if (std::fabs(x - 0.75) < 0.08 && std::fabs(y - 0.65) < 0.25) v = 0.55;
            if (std::fabs(y - 0.5) < 0.03 && x > 0.1 && x < 0.6) v = 0.95;
            image[uint64_t{c} * rows + r] = v + 0.04 * std::sin(97 * x) * std::cos(61 * y);
        }
    }
    return image;
}

// Each step's asks and longest gap; a step ends where its progress line is said.
struct Watch {
    struct Step {
        std::string line;
        uint64_t asks = 0;
        double longest = 0;
    };
    std::vector<Step> steps{1};
    Clock::time_point last = Clock::now();

    void gap() {
        const Clock::time_point t = Clock::now();
        steps.back().longest = std::max(steps.back().longest, seconds(last, t));
        last = t;
    }
    static bool stopNow(void* context) {
        Watch& w = *static_cast<Watch*>(context);
        w.gap();
        ++w.steps.back().asks;
        return false;
    }
    static void line(void* context, const char* text) {
        Watch& w = *static_cast<Watch*>(context);
        // The time to the line counts in the step it ends, the time after it in the next.
        const Clock::time_point t = Clock::now();
        w.steps.back().longest = std::max(w.steps.back().longest, seconds(w.last, t));
        w.steps.back().line = text;
        w.steps.emplace_back();
        w.last = t;
    }
};

}  // namespace

int main(int argc, char** argv) {
    uint32_t step = 2, segments = 8, threads = 1;
    double radius = 4;
    std::string kind = "discs";
    std::vector<uint32_t> size;
    for (int a = 1; a < argc; ++a) {
        bool valued = a + 1 < argc;
        if (std::strcmp(argv[a], "-s") == 0 && valued) {
            step = uint32_t(std::atoi(argv[++a]));
        } else if (std::strcmp(argv[a], "-r") == 0 && valued) {
            radius = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "-k") == 0 && valued) {
            segments = uint32_t(std::atoi(argv[++a]));
        } else if (std::strcmp(argv[a], "-p") == 0 && valued) {
            kind = argv[++a];
        } else if (std::strcmp(argv[a], "-j") == 0 && valued) {
            threads = uint32_t(std::atoi(argv[++a]));
        } else {
            size.push_back(uint32_t(std::atoi(argv[a])));
        }
    }
    const uint32_t rows = size.size() == 2 ? size[0] : 3000, cols = size.size() == 2 ? size[1] : 4000;
    std::vector<double> image = picture(rows, cols, kind);
    AffinityCall call{};
    call.grid = NeighbourGrid{rows, cols, step, radius};
    if (!shapeOfNeighbours(call.grid, call.shape)) return 1;
    call.channels = 1;
    call.imageElements = image.size();
    call.sigmaDist = 3.0 * step;
    call.sigmaInt = 0.08;
    const uint64_t n = call.shape.subCount, entries = call.shape.entries;
    std::vector<int64_t> colStart(n + 1), rowIndex(entries);
    std::vector<double> value(entries), subgrid(2 * n);
    const char* fault = fillAffinity(
        call, image.data(), WeightOutput<int64_t>{colStart.data(), rowIndex.data(), value.data(), call.shape.entries},
        subgrid.data(), std::max(threads, 1u));
    if (fault != nullptr) {
        std::fprintf(stderr, "%s\n", fault);
        return 1;
    }
    const uint64_t subRows = (rows - 1) / step + 1;
    std::vector<int32_t> labels(n);
    SegmentOutput out{};
    out.labels = labels.data();
    Watch watch;
    SegmentInputs<int64_t> in{{colStart.data(), rowIndex.data(), value.data(), subRows, n / subRows}, segments};
    in.threads = threads;
    in.stop = StopHook{Watch::stopNow, &watch};
    in.progress = ProgressHook{Watch::line, &watch};
    const Clock::time_point started = Clock::now();
    watch.last = started;
    const SegmentResult result = segmentGraph(in, out);
    const Clock::time_point ended = Clock::now();
    watch.steps.back().longest = std::max(watch.steps.back().longest, seconds(watch.last, ended));
    watch.steps.back().line = "(to the call's end)";
    std::printf("# %s %u x %u, step %u, radius %g, %u segments, %u threads: %llu pixels, %llu entries, %.2f s, result %d\n",
                kind.c_str(), rows, cols, step, radius, segments, threads, (unsigned long long)n, (unsigned long long)entries,
                seconds(started, ended), int(result));
    double worst = 0;
    for (const Watch::Step& s : watch.steps) {
        std::printf("%8.3f s %8llu asks  %s\n", s.longest, (unsigned long long)s.asks, s.line.c_str());
        worst = std::max(worst, s.longest);
    }
    std::printf("# longest %.3f s\n", worst);
    return result == SegmentResult::done ? 0 : 1;
}
