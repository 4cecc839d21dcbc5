// The segmentation's benchmark table: the demonstration's photograph, the README's photographs and one smoothly enlarged, each step's time, the peak memory and the normalized cut beside that of the exact eigenvectors, as markdown.
//
// segment_table [-d DIR] [-j THREADS] [-t SECONDS] [-m GB] [-e PIXELS] [-c GROUPS] [-O SECONDS:KB] [-v]
//
// Reads the photographs as DIR/NAME.raw (default build/bench-data; bench/segment_bench.sh
// writes them from the PNG files): three uint32 (rows, columns, channels), then the
// uint8 values column by column, one channel's plane after another, as Octave's imread
// gives them. Each case's graph is made as tolvanik_affinity makes it for
// tolvanik_segment (values on [0, 1] by the class's range, sigmaDist 3 x step, sigmaInt
// 0.08, int64 indices as Octave's sparse matrices have), then segmented. Every run of a
// case (the usual way, then the exact eigenvectors where the subgrid has at most PIXELS
// pixels, default 1024 x 1024; 0 for none) is a child process of its own, so that its
// peak memory is its own (wait4's ru_maxrss) and a run past the time limit (-t, default
// 600 s) or the memory limit (-m, address space, default 12 GB) ends alone. Groups (-c,
// comma-separated; default all): demo, readme, enlarged, scaling. -O gives the time and
// peak memory (in KB) of the demonstration's Octave command, measured outside, for its
// row. -v prints the segmentation's progress lines on stderr.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_threaded.h"
#include "huge_pages.h"
#include "segment.h"
#include "segment_figures.h"
#include "thread_count.h"

using namespace tolvanik;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Picture {
    uint32_t rows = 0, cols = 0, channels = 0;
    std::vector<uint8_t> bytes;  // column by column, one channel's plane after another
};

bool readPicture(const std::string& path, Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint32_t head[3];
    bool ok = std::fread(head, sizeof head, 1, file) == 1 && head[0] > 0 && head[1] > 0 && head[2] > 0;
    if (ok) {
        picture.rows = head[0];
        picture.cols = head[1];
        picture.channels = head[2];
        picture.bytes.resize(uint64_t{head[0]} * head[1] * head[2]);
        ok = std::fread(picture.bytes.data(), 1, picture.bytes.size(), file) == picture.bytes.size();
    }
    std::fclose(file);
    return ok;
}

// The size of the picture at path from its head alone, or false.
bool readPictureSize(const std::string& path, uint32_t& rows, uint32_t& cols) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint32_t head[3];
    const bool ok = std::fread(head, sizeof head, 1, file) == 1;
    std::fclose(file);
    rows = head[0];
    cols = head[1];
    return ok;
}

// The grey of the README's table and of the demonstration: mean (double (rgb), 3) / 255,
// in Octave's order (the channels' sum, over their count, over 255).
std::vector<double> greyValues(const Picture& picture) {
    const uint64_t pixels = uint64_t{picture.rows} * picture.cols;
    std::vector<double> grey(pixels);
    for (uint64_t p = 0; p < pixels; ++p) {
        double sum = 0;
        for (uint32_t c = 0; c < picture.channels; ++c) sum += picture.bytes[c * pixels + p];
        grey[p] = picture.channels == 1 ? sum / 255 : sum / picture.channels / 255;
    }
    return grey;
}

// A uint8 colour image as every host takes it: each value over 255.
std::vector<double> colourValues(const Picture& picture) {
    std::vector<double> values(picture.bytes.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = picture.bytes[i] / 255.0;
    return values;
}

enum class Group { demo, readme, enlarged, scaling };

struct Case {
    Group group;
    const char* photo;
    bool colour;
    uint32_t rows, cols;  // enlarged to this size; 0 for the photograph as it is
    uint32_t step;
    double radius;
    uint32_t segments;
};

// The photograph that is enlarged, in grey: 512 x 512, with flat sky and fine grass.
constexpr const char* enlargedPhoto = "camera";

std::vector<Case> allCases() {
    std::vector<Case> cases;
    // tools/demo.sh's call: tolvanik_demo's settings.
    cases.push_back({Group::demo, "coins", false, 0, 0, 2, 4, 26});
    // The README's segmentation table, in its order.
    const struct {
        const char* photo;
        bool colour;
    } readme[] = {{"astronaut", false}, {"astronaut", true}, {"horse", false}, {"horse", true},
                  {"coffee", false},    {"coffee", true},    {"coins", false}, {"camera", false},
                  {"chelsea", false},   {"chelsea", true},   {"moon", false}};
    for (const auto& r : readme) cases.push_back({Group::readme, r.photo, r.colour, 0, 0, 2, 4, 8});
    cases.push_back({Group::enlarged, enlargedPhoto, false, 2048, 2048, 2, 4, 8});
    cases.push_back({Group::enlarged, enlargedPhoto, false, 3000, 4000, 2, 4, 8});
    for (uint32_t size : {512u, 1024u, 2048u, 4096u})
        cases.push_back({Group::scaling, enlargedPhoto, false, size, size, 2, 4, 8});
    return cases;
}

// What one run of a case sends back to the table.
struct Figures {
    int fault = 0;   // a Fault
    int result = 0;  // the SegmentResult where fault is segmentation
    uint32_t imageRows = 0, imageCols = 0;
    uint64_t subPixels = 0, entries = 0;
    double graph = 0, pieces = 0, eigenvectors = 0, factor = 0, clustering = 0, total = 0, cut = 0;
    uint32_t segmentsMade = 0;
};

enum Fault { none, noPicture, noGraph, segmentation, noMemory };

template <typename T>
T* freshArray(uint64_t count) {
    void* data = std::malloc(std::max<uint64_t>(count, 1) * sizeof(T));
    if (data == nullptr) throw std::bad_alloc();
    adviseHugePages(data, count * sizeof(T));
    return static_cast<T*>(data);
}

void progressLine(void*, const char* text) {
    std::fprintf(stderr, "    %s\n", text);
}

// One run of a case, in the child process: the picture, its graph, its segmentation.
Figures runCase(const Case& c, const std::string& folder, uint32_t threads, bool exact, bool verbose) {
    Figures f;
    Picture picture;
    if (!readPicture(folder + "/" + c.photo + ".raw", picture)) {
        f.fault = noPicture;
        return f;
    }
    std::vector<double> image = c.colour ? colourValues(picture) : greyValues(picture);
    uint32_t rows = picture.rows, cols = picture.cols, channels = c.colour ? picture.channels : 1;
    if (c.rows != 0) {
        image = enlargedBicubic(image, rows, cols, c.rows, c.cols);
        rows = c.rows;
        cols = c.cols;
    }
    picture.bytes = std::vector<uint8_t>();
    f.imageRows = rows;
    f.imageCols = cols;

    AffinityCall call{};
    call.grid = NeighbourGrid{rows, cols, c.step, c.radius};
    if (!shapeOfNeighbours(call.grid, call.shape)) {
        f.fault = noGraph;
        return f;
    }
    call.channels = channels;
    call.imageElements = image.size();
    call.sigmaDist = 3.0 * c.step;
    call.sigmaInt = 0.08;
    const uint64_t n = call.shape.subCount, entries = call.shape.entries;
    f.subPixels = n;
    f.entries = entries;

    const double start = now();
    int64_t* colStart = freshArray<int64_t>(n + 1);
    int64_t* rowIndex = freshArray<int64_t>(entries);
    double* value = freshArray<double>(entries);
    double* subgrid = freshArray<double>(2 * n);
    if (fillAffinity(call, image.data(), WeightOutput<int64_t>{colStart, rowIndex, value, call.shape.entries}, subgrid,
                     threads) != nullptr) {
        f.fault = noGraph;
        return f;
    }
    std::free(subgrid);
    f.graph = now() - start;

    const uint64_t subRows = (rows - 1) / c.step + 1;
    int32_t* labels = freshArray<int32_t>(n);
    SegmentOutput out{};
    out.labels = labels;
    SegmentInputs<int64_t> in{{colStart, rowIndex, value, subRows, n / subRows}, c.segments};
    in.threads = threads;
    in.exact = exact;
    if (verbose) in.progress = ProgressHook{progressLine, nullptr};
    const SegmentResult result = segmentGraph(in, out);
    f.total = now() - start;
    if (result != SegmentResult::done) {
        f.fault = segmentation;
        f.result = int(result);
        return f;
    }
    f.pieces = out.seconds.pieces;
    f.eigenvectors = out.seconds.eigenvectors;
    f.factor = out.seconds.factor;
    f.clustering = out.seconds.clustering;
    f.segmentsMade = out.segmentsMade;
    f.cut = normalizedCut(colStart, rowIndex, value, n, labels);
    return f;
}

// A run's end as the table shows it.
struct Run {
    bool ran = false;  // false: not asked (the exact way above its limit)
    bool finished = false;
    Figures figures;
    double peakMB = 0;
    std::string why;  // where it did not finish
};

const char* resultText(int result) {
    switch (SegmentResult(result)) {
        case SegmentResult::fewSegments:
            return "too few segments asked";
        case SegmentResult::malformedGraph:
            return "malformed graph";
        case SegmentResult::fewPixels:
            return "too few pixels";
        case SegmentResult::nanWeights:
            return "NaN weights";
        case SegmentResult::negativeWeights:
            return "weights below 0";
        case SegmentResult::fewJoined:
            return "too few pixels joined";
        case SegmentResult::notConverged:
            return "not converged";
        case SegmentResult::notFinite:
            return "eigenvectors not finite";
        case SegmentResult::outOfMemory:
            return "out of memory";
        case SegmentResult::stopped:
            return "stopped";
        case SegmentResult::done:
            break;
    }
    return "failed";
}

// The run in a child process of its own, ended by SIGALRM after seconds and refused
// address space beyond gigabytes.
Run runInChild(const Case& c, const std::string& folder, uint32_t threads, bool exact, bool verbose, unsigned seconds,
               double gigabytes) {
    Run run;
    run.ran = true;
    int channel[2];
    if (pipe(channel) != 0) {
        run.why = "no pipe";
        return run;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        run.why = "no fork";
        return run;
    }
    if (child == 0) {
        close(channel[0]);
        const rlim_t bytes = rlim_t(gigabytes * 1e9);
        const struct rlimit limit { bytes, bytes };
        setrlimit(RLIMIT_AS, &limit);
        alarm(seconds);
        Figures f;
        try {
            f = runCase(c, folder, threads, exact, verbose);
        } catch (const std::bad_alloc&) {
            f.fault = noMemory;
        }
        const ssize_t written = write(channel[1], &f, sizeof f);
        _exit(written == ssize_t(sizeof f) ? 0 : 1);
    }
    close(channel[1]);
    Figures f;
    size_t got = 0;
    while (got < sizeof f) {
        const ssize_t part = read(channel[0], reinterpret_cast<char*>(&f) + got, sizeof f - got);
        if (part > 0) {
            got += size_t(part);
        } else if (part == 0 || errno != EINTR) {
            break;
        }
    }
    close(channel[0]);
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakMB = double(usage.ru_maxrss) * 1024 / 1e6;
    run.figures = f;
    if (WIFSIGNALED(status)) {
        run.why = WTERMSIG(status) == SIGALRM ? "over " + std::to_string(seconds) + " s"
                                              : "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (got != sizeof f) {
        run.why = "no figures";
    } else if (f.fault == noPicture) {
        run.why = "no picture";
    } else if (f.fault == noGraph) {
        run.why = "no graph";
    } else if (f.fault == noMemory) {
        run.why = "out of memory";
    } else if (f.fault == segmentation) {
        run.why = resultText(f.result);
    } else {
        run.finished = true;
    }
    return run;
}

std::string caseName(const Case& c) {
    std::string name = std::string(c.photo) + ".png";
    if (c.group == Group::demo) name = "demonstration: " + name;
    name += c.colour ? ", colour" : ", grey";
    if (c.rows != 0) name += ", bicubic";
    return name;
}

std::string settings(const Case& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%u, %g, %u", c.step, c.radius, c.segments);
    return text;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, s < 10 ? "%.2f" : "%.1f", s);
    return text;
}

std::string number(double v, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A row of the table: the usual way's figures, then the exact way's cut and time.
void printRow(const Case& c, const Run& usual, const Run& exact) {
    const Figures& f = usual.figures;
    std::string image = f.imageRows != 0 ? std::to_string(f.imageRows) + " × " + std::to_string(f.imageCols) : "";
    std::printf("| %s | %s | %s | %llu | %s |", caseName(c).c_str(), image.c_str(), settings(c).c_str(),
                (unsigned long long)f.subPixels, f.graph > 0 ? seconds(f.graph).c_str() : "");
    if (usual.finished) {
        std::printf(" %s | %s | %s | %s | %s | %s | %u | %s |", seconds(f.pieces).c_str(),
                    seconds(f.eigenvectors).c_str(), seconds(f.factor).c_str(), seconds(f.clustering).c_str(),
                    seconds(f.total).c_str(), number(usual.peakMB, "%.0f").c_str(), f.segmentsMade,
                    number(f.cut, "%.4f").c_str());
    } else {
        std::printf(" | | | | %s | %s | | |", usual.why.c_str(), number(usual.peakMB, "%.0f").c_str());
    }
    if (!exact.ran) {
        std::printf(" not run | | | |\n");
    } else if (!exact.finished) {
        std::printf(" | %s | %s | |\n", exact.why.c_str(), number(exact.peakMB, "%.0f").c_str());
    } else {
        std::printf(" %s | %s | %s | %s |\n", number(exact.figures.cut, "%.4f").c_str(),
                    seconds(exact.figures.total).c_str(), number(exact.peakMB, "%.0f").c_str(),
                    usual.finished ? number(f.cut / exact.figures.cut, "%.3f").c_str() : "");
    }
    std::fflush(stdout);
}

bool wanted(const std::string& groups, Group group) {
    static const char* names[] = {"demo", "readme", "enlarged", "scaling"};
    if (groups.empty()) return true;
    const std::string list = "," + groups + ",";
    return list.find("," + std::string(names[int(group)]) + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = "build/bench-data", groups;
    uint32_t threads = defaultThreadCount();
    unsigned limitSeconds = 600;
    double limitGB = 12;
    uint64_t exactPixelsMost = uint64_t{1024} * 1024;
    const char* octave = nullptr;
    bool verbose = false;
    for (int a = 1; a < argc; ++a) {
        const bool valued = a + 1 < argc;
        if (std::strcmp(argv[a], "-d") == 0 && valued) {
            folder = argv[++a];
        } else if (std::strcmp(argv[a], "-j") == 0 && valued) {
            threads = uint32_t(std::max(1, std::atoi(argv[++a])));
        } else if (std::strcmp(argv[a], "-t") == 0 && valued) {
            limitSeconds = unsigned(std::max(1, std::atoi(argv[++a])));
        } else if (std::strcmp(argv[a], "-m") == 0 && valued) {
            limitGB = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "-e") == 0 && valued) {
            exactPixelsMost = std::strtoull(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "-c") == 0 && valued) {
            groups = argv[++a];
        } else if (std::strcmp(argv[a], "-O") == 0 && valued) {
            octave = argv[++a];
        } else if (std::strcmp(argv[a], "-v") == 0) {
            verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: segment_table [-d DIR] [-j THREADS] [-t SECONDS] [-m GB] [-e PIXELS] [-c GROUPS] "
                         "[-O SECONDS:KB] [-v]\n");
            return 2;
        }
    }
    std::printf(
        "%u threads; each run a process of its own, at most %u s and %g GB of address space; the exact "
        "eigenvectors up to %llu subgrid pixels\n\n",
        threads, limitSeconds, limitGB, (unsigned long long)exactPixelsMost);
    std::printf(
        "| case | image | step, radius, segments | subgrid pixels | graph (s) | pieces (s) | eigenvectors (s) | "
        "of which factor (s) | clustering (s) | total (s) | peak (MB) | segments | normalized cut | exact: "
        "cut | exact: total (s) | exact: peak (MB) | cut ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    struct Timed {
        uint32_t size;
        Run run;
    };
    std::vector<Timed> scaling;
    std::vector<Case> cases = allCases();
    for (const Case& c : cases) {
        if (!wanted(groups, c.group)) continue;
        // The 2048 x 2048 scaling run is the enlarged table's own: measured once.
        if (c.group == Group::scaling && wanted(groups, Group::enlarged) && c.rows == 2048 && c.cols == 2048) continue;
        // The sizes from the picture's head, so that a run that ends early still has them in its row.
        uint32_t rows = c.rows, cols = c.cols;
        if (rows == 0 && !readPictureSize(folder + "/" + c.photo + ".raw", rows, cols)) rows = cols = 0;
        const uint64_t subPixels = rows == 0 ? 0 : uint64_t{(rows - 1) / c.step + 1} * ((cols - 1) / c.step + 1);
        Run usual = runInChild(c, folder, threads, false, verbose, limitSeconds, limitGB);
        usual.figures.imageRows = rows;
        usual.figures.imageCols = cols;
        usual.figures.subPixels = subPixels;
        if (c.group == Group::scaling ||
            (c.group == Group::enlarged && c.rows == c.cols && wanted(groups, Group::scaling))) {
            scaling.push_back({c.rows, usual});
        }
        if (c.group == Group::scaling) continue;
        Run exact;
        if (subPixels != 0 && subPixels <= exactPixelsMost) {
            exact = runInChild(c, folder, threads, true, verbose, limitSeconds, limitGB);
        }
        printRow(c, usual, exact);
        if (c.group == Group::demo && octave != nullptr) {
            double octaveSeconds = 0, octaveKB = 0;
            if (std::sscanf(octave, "%lf:%lf", &octaveSeconds, &octaveKB) == 2) {
                std::printf(
                    "| demonstration: its Octave command (tools/demo.sh) | %s | %s | | | | | | | %s | %s | | | | | "
                    "| |\n",
                    usual.figures.imageRows != 0
                        ? (std::to_string(usual.figures.imageRows) + " × " + std::to_string(usual.figures.imageCols))
                              .c_str()
                        : "",
                    settings(c).c_str(), seconds(octaveSeconds).c_str(), number(octaveKB * 1024 / 1e6, "%.0f").c_str());
            }
        }
    }

    if (!scaling.empty()) {
        std::sort(scaling.begin(), scaling.end(), [](const Timed& a, const Timed& b) { return a.size < b.size; });
        std::printf("\nScaling: %s.png in grey, enlarged bicubically to each size (step 2, radius 4, 8 segments)\n\n",
                    enlargedPhoto);
        std::printf(
            "| image | subgrid pixels | total (s) | peak (MB) | ns per image pixel | per pixel, against the "
            "smallest |\n|---|---|---|---|---|---|\n");
        double first = 0;
        for (const Timed& t : scaling) {
            const Figures& f = t.run.figures;
            if (!t.run.finished) {
                std::printf("| %u² | %llu | %s | %s | | |\n", t.size, (unsigned long long)f.subPixels,
                            t.run.why.c_str(), number(t.run.peakMB, "%.0f").c_str());
                continue;
            }
            const double perPixel = f.total / (double(t.size) * t.size) * 1e9;
            if (first == 0) first = perPixel;
            std::printf("| %u² | %llu | %s | %s | %.0f | %.2f |\n", t.size, (unsigned long long)f.subPixels,
                        seconds(f.total).c_str(), number(t.run.peakMB, "%.0f").c_str(), perPixel, perPixel / first);
        }
    }
    return 0;
}
