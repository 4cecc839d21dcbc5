// Figures for tolvanik_affinity's host-free work on 1, 2, 4, 8 and all threads, with this machine's write floors measured in the same run.
//
// threads_bench [-t counts] [-r radii] [-n repeats] [sizes...]: for each image
// size (default 1024 and 4096), every 2nd pixel, radius 1, 2 and 5 (or the
// comma-separated radii of -r), on 1, 2, 4, 8 and all threads (or the counts
// of -t), it times what the Octave-native module does between its checks and
// its return: the matrix's arrays made fresh (large pages advised, as the
// module asks), and the lists and weights filled on the given threads; then
// the same again into the arrays now touched. Beside them, the floors: one
// thread writing the matrix's bytes into memory already touched (the warm
// write), and the same number of threads writing the matrix's bytes into
// fresh memory with large pages advised (the fresh write), in pieces that a
// thread done with its own takes from the others, as the call's threads do.
// Each figure is the best of a few repeats (5, 2 beyond 10^8 entries, or -n),
// the call's median beside its best; the machine may be shared, so compare
// the ratios within one run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_threaded.h"
#include "group_runs.h"
#include "huge_pages.h"
#include "thread_count.h"
#include "worker_threads.h"

using namespace tolvanik;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename T>
T* fresh(uint64_t count) {
    T* data = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (data == nullptr) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    adviseHugePages(data, count * sizeof(T));
    return data;
}

struct Matrix {
    int64_t* colStart;
    int64_t* rowIndex;
    double* value;
    double* subgrid;

    void make(const AffinityCall& call) {
        colStart = fresh<int64_t>(uint64_t{call.shape.subCount} + 1);
        rowIndex = fresh<int64_t>(call.shape.entries);
        value = fresh<double>(call.shape.entries);
        subgrid = fresh<double>(2 * uint64_t{call.shape.subCount});
    }
    void drop() {
        std::free(colStart);
        std::free(rowIndex);
        std::free(value);
        std::free(subgrid);
    }
    WeightOutput<int64_t> output(const AffinityCall& call) const {
        return WeightOutput<int64_t>{colStart, rowIndex, value, call.shape.entries};
    }
};

// The bytes in pieces of a large page, the pieces in even runs, one a
// thread, taken from each other's runs once a thread's own are written, as
// the call's threads take groups of columns: a core that the machine slows
// is helped, so that the floor is what the threads can write.
struct Share {
    unsigned char* data;
    uint64_t bytes;
    uint32_t blocks;
    GroupRun runs[maxWorkerThreads];
};

constexpr uint64_t pieceWords = (uint64_t{2} << 20) / 8;

// Each block writes its pieces of the bytes, a double at a time, as the kernel stores.
void writeShare(void* context, uint32_t b) {
    Share& s = *static_cast<Share*>(context);
    const uint64_t words = s.bytes / 8;
    double* d = reinterpret_cast<double*>(s.data);
    uint32_t piece;
    while (takeGroup(s.runs, s.blocks, b, piece)) {
        const uint64_t first = piece * pieceWords, end = std::min(words, first + pieceWords);
        for (uint64_t k = first; k < end; ++k) d[k] = static_cast<double>(k);
    }
}

void shareOut(Share& s, unsigned char* data, uint64_t bytes, uint32_t blocks) {
    s.data = data;
    s.bytes = bytes;
    s.blocks = blocks;
    splitGroups(s.runs, blocks, static_cast<uint32_t>((bytes / 8 + pieceWords - 1) / pieceWords));
}

double warmWrite(uint64_t bytes, int repeats) {
    unsigned char* data = fresh<unsigned char>(bytes);
    Share s;
    shareOut(s, data, bytes, 1);
    writeShare(&s, 0);
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const double t = now();
        shareOut(s, data, bytes, 1);
        writeShare(&s, 0);
        best = std::min(best, now() - t);
    }
    std::free(data);
    return best;
}

double freshWrite(uint64_t bytes, uint32_t threads, int repeats) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const double t = now();
        unsigned char* data = fresh<unsigned char>(bytes);
        Share s;
        shareOut(s, data, bytes, threads);
        runBlocks(threads, writeShare, &s);
        best = std::min(best, now() - t);
        std::free(data);
    }
    return best;
}

struct CallTimes {
    double total, warm, medianTotal;
};

// The call as the Octave-native module makes it: the matrix's arrays fresh
// (large pages advised), then the lists and weights on the given threads.
CallTimes timeCall(const AffinityCall& call, const double* image, uint32_t threads, int repeats) {
    CallTimes best{1e30, 1e30, 0};
    std::vector<double> totals;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = now();
        Matrix m;
        m.make(call);
        if (fillAffinity(call, image, m.output(call), m.subgrid, threads) != nullptr) std::exit(1);
        const double t1 = now();
        fillAffinity(call, image, m.output(call), m.subgrid, threads);
        const double t2 = now();
        m.drop();
        best.total = std::min(best.total, t1 - t0);
        best.warm = std::min(best.warm, t2 - t1);
        totals.push_back(t1 - t0);
    }
    std::sort(totals.begin(), totals.end());
    best.medianTotal = totals.size() % 2 == 1 ? totals[totals.size() / 2]
                                              : (totals[totals.size() / 2 - 1] + totals[totals.size() / 2]) / 2;
    return best;
}

template <typename T>
std::vector<T> listOf(const char* text) {
    std::vector<T> list;
    for (const char* p = text; *p != 0;) {
        char* end;
        list.push_back(static_cast<T>(std::strtod(p, &end)));
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> sizes, counts;
    std::vector<double> radii = {1.0, 2.0, 5.0};
    int repeatsAsked = 0;
    for (int a = 1; a < argc; ++a) {
        const bool valued = a + 1 < argc;
        if (std::strcmp(argv[a], "-t") == 0 && valued) {
            counts = listOf<uint32_t>(argv[++a]);
        } else if (std::strcmp(argv[a], "-r") == 0 && valued) {
            radii = listOf<double>(argv[++a]);
        } else if (std::strcmp(argv[a], "-n") == 0 && valued) {
            repeatsAsked = std::atoi(argv[++a]);
        } else {
            sizes.push_back(static_cast<uint32_t>(std::atoi(argv[a])));
        }
    }
    if (sizes.empty()) sizes = {1024, 4096};
    const uint32_t all = availableCores();
    if (counts.empty()) {
        counts = {1, 2, 4, 8};
        if (all > 8) counts.push_back(all);
        counts.erase(std::remove_if(counts.begin(), counts.end(), [all](uint32_t c) { return c > all; }),
                     counts.end());
    }

    std::printf("# %u cores; ns per entry; call = the matrix made fresh, then its lists and weights;\n"
                "# warm = the lists and weights again into the same arrays\n", all);
    std::printf("# floors: warm1 = one thread writing the matrix's 16 bytes an entry into touched memory;\n"
                "#         freshT = the same threads writing 16 bytes an entry into fresh memory, large pages advised\n");
    std::printf("%5s %6s %11s %7s | %8s %8s | %9s %9s | %7s %7s | %8s %8s %8s\n", "size", "radius", "entries",
                "threads", "call", "warm", "call ms", "median ms", "warm1", "freshT", "call/fT", "1T/call", "w1T/w");
    for (uint32_t size : sizes) {
        std::vector<double> image(uint64_t{size} * size);
        uint64_t state = 12345;
        for (double& v : image) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            v = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
        }
        for (double radius : radii) {
            AffinityCall call{};
            call.grid = NeighbourGrid{size, size, 2, radius};
            if (!shapeOfNeighbours(call.grid, call.shape)) return 1;
            call.channels = 1;
            call.imageElements = image.size();
            call.unitDist2 = 0;
            call.sigmaDist = 3;
            call.sigmaInt = 0.1;
            const uint64_t entries = call.shape.entries;
            const int repeats = repeatsAsked > 0 ? repeatsAsked : entries > 100000000 ? 2 : 5;
            const double warm1 = warmWrite(16 * entries, repeats) / entries * 1e9;
            double oneCall = 0, oneWeights = 0;
            for (uint32_t threads : counts) {
                const CallTimes t = timeCall(call, image.data(), threads, repeats);
                const double freshT = freshWrite(16 * entries, threads, repeats) / entries * 1e9;
                const double perCall = t.total / entries * 1e9, perWarm = t.warm / entries * 1e9;
                if (threads == 1) {
                    oneCall = perCall;
                    oneWeights = perWarm;
                }
                std::printf("%5u %6.0f %11llu %7u | %8.2f %8.2f | %9.1f %9.1f | %7.2f %7.2f | %8.2f %8.2f %8.2f\n",
                            size, radius, static_cast<unsigned long long>(entries), threads, perCall, perWarm,
                            t.total * 1e3, t.medianTotal * 1e3, warm1, freshT, perCall / freshT, oneCall / perCall,
                            oneWeights / perWarm);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
