// Kernel speed against the floors of the machine: std::exp over the same exponents, and streaming the same arrays.
// The neighbour lists against writing their bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "neighbours.h"
#include "weights.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;
using Index = int64_t;  // Octave's sparse index

struct Prepared {
    Workload work;
    std::vector<double> exponents;
    std::vector<Index> colStart, rowIndex;
    std::vector<double> value;
};

Prepared& prepared(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<Prepared>> cache;
    // The arrays of the first workload built in a process stream through
    // memory markedly more slowly than those of later ones: the stream floor
    // of whichever kind was built first came out over twice the others'.
    // One workload built and thrown away first puts every kind on the same
    // footing.
    static const bool settled = (makeWorkload("unit"), true);
    (void)settled;
    auto& p = cache[kind];
    if (!p) {
        p = std::make_unique<Prepared>();
        p->work = makeWorkload(kind);
        p->exponents = gaussianExponents(p->work);
        p->colStart.assign(p->work.subgrid.size() + 1, 0);
        p->rowIndex.assign(p->work.entries(), 0);
        p->value.assign(p->work.entries(), 0);
    }
    return *p;
}

void noWarning(void*, const char*) {}

void runKernel(Prepared& p) {
    const tolvanik::WeightOutput<Index> out{p.colStart.data(), p.rowIndex.data(), p.value.data(), p.work.entries()};
    tolvanik::buildWeights(p.work.inputs(), out, tolvanik::WarningHook{noWarning, nullptr});
    benchmark::ClobberMemory();
}

void runExpFloor(Prepared& p) {
    const double* x = p.exponents.data();
    double* y = p.value.data();
    for (size_t i = 0, n = p.exponents.size(); i < n; ++i) y[i] = std::exp(x[i]);
    benchmark::ClobberMemory();
}

// Everything the kernel reads and writes, in the same order, with no arithmetic.
void runStreamFloor(Prepared& p) {
    const Workload& w = p.work;
    uint64_t sink = 0;
    uint32_t out = 0;
    for (size_t j = 0; j < w.subgrid.size(); ++j) {
        sink += static_cast<uint64_t>(w.subgrid[j]);
        p.colStart[j] = out;
        for (uint32_t k = w.nbrStart[j]; k < w.nbrStart[j + 1]; ++k, ++out) {
            sink ^= w.nbrIndex[k];
            p.rowIndex[out] = w.nbrRow[k];
            p.value[out] = 1.0;
        }
    }
    p.colStart[w.subgrid.size()] = out;
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
}

template <typename F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floors are timed between the kernel's runs, so that all three see the
// same state of this shared, noisy machine; each ratio compares the fastest runs.
void kernel(benchmark::State& state, const std::string& kind) {
    Prepared& p = prepared(kind);
    double best = 1e30, bestExp = 1e30, bestStream = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        bestExp = std::min(bestExp, seconds([&] { runExpFloor(p); }));
        bestStream = std::min(bestStream, seconds([&] { runStreamFloor(p); }));
        state.ResumeTiming();
        best = std::min(best, seconds([&] { runKernel(p); }));
    }
    const double entries = p.work.entries();
    state.counters["entries"] = entries;
    state.counters["ns_per_entry"] = 1e9 * best / entries;
    state.counters["vs_exp_floor"] = p.exponents.empty() ? 0.0 : best / bestExp;
    state.counters["vs_stream_floor"] = best / bestStream;
    state.counters["exp_floor_ns_per_entry"] = p.exponents.empty() ? 0.0 : 1e9 * bestExp / entries;
    state.counters["stream_floor_ns_per_entry"] = 1e9 * bestStream / entries;
    state.counters["gaussian_share"] = p.exponents.size() / entries;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Peak resident memory of one call, result arrays included, over what the
// inputs already hold: the kernel should add nothing to the result's size.
void peakMemory(benchmark::State& state) {
    Prepared& p = prepared("continuous");
    const Workload& w = p.work;
    const size_t columns = w.subgrid.size() + 1, entries = w.entries();
    const double resultBytes = columns * sizeof(Index) + entries * (sizeof(Index) + sizeof(double));
    double peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKiB("VmRSS");
        // Fresh pages from the system, untouched until the kernel writes them.
        Index* colStart = static_cast<Index*>(std::malloc(columns * sizeof(Index)));
        Index* rowIndex = static_cast<Index*>(std::malloc(entries * sizeof(Index)));
        double* value = static_cast<double*>(std::malloc(entries * sizeof(double)));
        const tolvanik::WeightOutput<Index> out{colStart, rowIndex, value, w.entries()};
        tolvanik::buildWeights(w.inputs(), out, tolvanik::WarningHook{noWarning, nullptr});
        benchmark::ClobberMemory();
        peak = std::max(peak, 1024.0 * (statusKiB("VmHWM") - before));
        std::free(colStart);
        std::free(rowIndex);
        std::free(value);
    }
    state.counters["result_bytes"] = resultBytes;
    state.counters["peak_bytes"] = peak;
    state.counters["peak_vs_result"] = peak / resultBytes;
}

// The neighbour lists of a 1024 x 1024 image into arrays already in memory,
// against filling the same arrays with a constant.
void neighbours(benchmark::State& state, uint32_t step, double radius) {
    const tolvanik::NeighbourGrid grid{1024, 1024, step, radius};
    tolvanik::NeighbourShape shape{};
    tolvanik::shapeOfNeighbours(grid, shape);
    std::vector<double> subgrid(shape.subCount);
    std::vector<uint32_t> nbrIndex(shape.entries), nbrStart(shape.subCount + 1);
    std::vector<int32_t> nbrRow(shape.entries);
    const tolvanik::NeighbourOutput out{subgrid.data(), nbrIndex.data(), nbrStart.data(), nbrRow.data()};
    double best = 1e30, bestStream = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        bestStream = std::min(bestStream, seconds([&] {
            std::fill(subgrid.begin(), subgrid.end(), 1.0);
            std::fill(nbrIndex.begin(), nbrIndex.end(), 1u);
            std::fill(nbrStart.begin(), nbrStart.end(), 1u);
            std::fill(nbrRow.begin(), nbrRow.end(), 1);
            benchmark::ClobberMemory();
        }));
        state.ResumeTiming();
        best = std::min(best, seconds([&] {
            tolvanik::buildNeighbours(grid, shape, out);
            benchmark::ClobberMemory();
        }));
    }
    state.counters["entries"] = shape.entries;
    state.counters["ns_per_entry"] = 1e9 * best / shape.entries;
    state.counters["vs_stream_floor"] = best / bestStream;
    state.counters["stream_floor_ns_per_entry"] = 1e9 * bestStream / shape.entries;
}

// Per-entry cost at radius 1, 2 and 5 (step 2, 1024 x 1024, continuous
// values) in one run: the weights alone from ready lists, and the lists and
// the weights together as tolvanik_affinity makes them, into arrays already
// in memory. At radius 1 a column has five entries, so whatever a column
// costs shows here; the ratios to radius 5 are what to read, as the three
// are timed in turn and see the same state of the machine.
void smallRadii(benchmark::State& state) {
    struct Case {
        double radius;
        Workload work;
        tolvanik::NeighbourShape shape{};
        std::vector<double> subgrid;
        std::vector<uint32_t> nbrIndex, nbrStart;
        std::vector<int32_t> nbrRow;
        std::vector<Index> colStart, rowIndex;
        std::vector<double> value;
        double bestWeights = 1e30, bestCall = 1e30;
    };
    static std::vector<std::unique_ptr<Case>> cases;
    if (cases.empty()) {
        for (const double radius : {1.0, 2.0, 5.0}) {
            auto c = std::make_unique<Case>();
            c->radius = radius;
            c->work = makeWorkload("continuous", 1024, 2, radius);
            tolvanik::shapeOfNeighbours(tolvanik::NeighbourGrid{1024, 1024, 2, radius}, c->shape);
            c->subgrid.assign(c->shape.subCount, 0);
            c->nbrIndex.assign(c->shape.entries, 0);
            c->nbrStart.assign(c->shape.subCount + 1, 0);
            c->nbrRow.assign(c->shape.entries, 0);
            c->colStart.assign(c->shape.subCount + 1, 0);
            c->rowIndex.assign(c->shape.entries, 0);
            c->value.assign(c->shape.entries, 0);
            cases.push_back(std::move(c));
        }
    }
    for (auto& c : cases) c->bestWeights = c->bestCall = 1e30;
    for (auto _ : state) {
        for (auto& cp : cases) {
            Case& c = *cp;
            const tolvanik::WeightOutput<Index> out{c.colStart.data(), c.rowIndex.data(), c.value.data(),
                                                    c.work.entries()};
            c.bestWeights = std::min(c.bestWeights, seconds([&] {
                tolvanik::buildWeights(c.work.inputs(), out, tolvanik::WarningHook{noWarning, nullptr});
                benchmark::ClobberMemory();
            }));
            c.bestCall = std::min(c.bestCall, seconds([&] {
                const tolvanik::NeighbourGrid grid{1024, 1024, 2, c.radius};
                const tolvanik::NeighbourOutput lists{c.subgrid.data(), c.nbrIndex.data(), c.nbrStart.data(),
                                                      c.nbrRow.data()};
                tolvanik::buildNeighbours(grid, c.shape, lists);
                tolvanik::WeightInputs in = c.work.inputs();
                in.subgrid = c.subgrid.data();
                in.nbrStart = c.nbrStart.data();
                in.nbrIndex = c.nbrIndex.data();
                in.nbrRow = c.nbrRow.data();
                const tolvanik::WeightOutput<Index> callOut{c.colStart.data(), c.rowIndex.data(), c.value.data(),
                                                            c.shape.entries};
                tolvanik::buildWeights(in, callOut, tolvanik::WarningHook{noWarning, nullptr});
                benchmark::ClobberMemory();
            }));
        }
    }
    const Case& five = *cases.back();
    const double weights5 = five.bestWeights / five.work.entries(), call5 = five.bestCall / five.shape.entries;
    for (const auto& cp : cases) {
        const Case& c = *cp;
        const std::string r = "r" + std::to_string(static_cast<int>(c.radius));
        const double weights = c.bestWeights / c.work.entries(), call = c.bestCall / c.shape.entries;
        state.counters[r + "_weights_ns"] = 1e9 * weights;
        state.counters[r + "_call_ns"] = 1e9 * call;
        if (&c != &five) {
            state.counters[r + "_weights_vs_r5"] = weights / weights5;
            state.counters[r + "_call_vs_r5"] = call / call5;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(kernel, continuous, std::string("continuous"))->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(kernel, quantised, std::string("quantised"))->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(kernel, unit, std::string("unit"))->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(neighbours, step2_radius5, 2, 5.0)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(neighbours, step1_radius10, 1, 10.0)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(smallRadii)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(peakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
