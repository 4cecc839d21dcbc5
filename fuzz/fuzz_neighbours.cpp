// Fuzzes the neighbour lists: the kernel against a count of its own and the disc pixel by pixel, and the MEX gateway through the stand-in host.
// The disc test here splits products into exact parts, which a fused multiply-add would spoil.
#include "no_contraction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "any_array.h"
#include "exact_disc.h"
#include "fuzz_input.h"
#include "messages.h"
#include "neighbours.h"
#include "standin.h"

namespace {

using tolvanik::NeighbourGrid;
using tolvanik::NeighbourShape;
namespace message = tolvanik::neighbourMessage;

constexpr uint32_t largestPixelCount = 0x7fffffff;
constexpr uint64_t maxEntries = tolvanik::maxNeighbourEntries;
constexpr uint32_t largestStep = 0x80000000u;

// Lists up to this long are built and checked entry by entry; longer ones are only counted.
constexpr uint64_t builtEntries = uint64_t{1} << 18;
// The same for the inputs that ask for it: long enough for whole discs of
// more than 4096 offsets, beyond the kernel's fixed-size pattern, and for the
// kernel's whole 4096-column table, yet checked in under a second.
constexpr uint64_t largeBuiltEntries = uint64_t{1} << 24;
constexpr uint64_t largeBuiltSubCount = uint64_t{1} << 16;
// The stand-in makes real arrays for the gateway's outputs.
constexpr uint64_t gatewaySubCount = 4096;

// The checks' own comparisons, left out of the fuzzer's feedback: they would
// only slow the long loops below, and the kernel's own guide it.
#define CHECK_ONLY __attribute__((no_sanitize("coverage")))

// The disc on a subRows-by-subCols subgrid: offsets no farther than
// floor (radius), nor than the subgrid reaches, with di^2 + dj^2 <= radius^2
// exactly, by the tests' own exact product.
struct Disc {
    double radius;
    int64_t rowReach, colReach;

    Disc(double radius, uint64_t subRows, uint64_t subCols) : radius(radius) {
        const double whole = std::floor(radius);
        rowReach = whole < static_cast<double>(subRows - 1) ? static_cast<int64_t>(whole) : int64_t(subRows - 1);
        colReach = whole < static_cast<double>(subCols - 1) ? static_cast<int64_t>(whole) : int64_t(subCols - 1);
    }

    CHECK_ONLY bool holds(int64_t di, int64_t dj) const {
        if (di < -rowReach || di > rowReach || dj < -colReach || dj > colReach) return false;
        return exactdisc::within(static_cast<uint64_t>(di * di + dj * dj), radius);
    }
};

uint64_t subExtent(uint32_t imageExtent, uint32_t step) { return (uint64_t{imageExtent} - 1) / step + 1; }

uint64_t pixelOf(const NeighbourGrid& grid, uint64_t ti, uint64_t tj) {
    return 1 + ti * grid.step + tj * grid.step * uint64_t{grid.imageRows};
}

// The number of listed pairs, counted row offset by row offset where the
// kernel goes column offset by column offset, and with the disc's edge walked
// inwards step by step rather than found from a square root. Any number above
// maxEntries once the count passes it, so that it stays quick for every grid.
uint64_t referenceEntries(const NeighbourGrid& grid, uint64_t subRows, uint64_t subCols) {
    const Disc disc(grid.radius, subRows, subCols);
    using Wide = unsigned __int128;
    Wide total = 0;
    int64_t d = disc.colReach;
    for (int64_t k = 0; k <= disc.rowReach; ++k) {
        while (d >= 0 && !disc.holds(k, d)) --d;
        if (d < 0) break;
        // Ordered pairs of subgrid columns at most d apart, times those of rows exactly k apart.
        const Wide colPairs = subCols + 2 * (Wide(d) * subCols - Wide(d) * (d + 1) / 2);
        const Wide rowPairs = Wide(k == 0 ? 1 : 2) * (subRows - k);
        total += colPairs * rowPairs;
        if (total > maxEntries) return maxEntries + 1;
    }
    return static_cast<uint64_t>(total);
}

// The largest di^2 + dj^2 of the listed pairs, found the way referenceEntries
// walks the disc's edge: row offset by row offset, the edge walked inwards.
uint64_t referenceFarthest2(const NeighbourGrid& grid, uint64_t subRows, uint64_t subCols) {
    const Disc disc(grid.radius, subRows, subCols);
    uint64_t farthest2 = 0;
    int64_t d = disc.colReach;
    for (int64_t k = 0; k <= disc.rowReach; ++k) {
        while (d >= 0 && !disc.holds(k, d)) --d;
        if (d < 0) break;
        farthest2 = std::max(farthest2, static_cast<uint64_t>(k * k + d * d));
    }
    return farthest2;
}

struct Lists {
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrIndex, nbrStart;
    std::vector<int32_t> nbrRow;
};

// Arrays of exactly the counted lengths, so that a write past one shows under the sanitizers.
Lists build(const NeighbourGrid& grid, const NeighbourShape& shape) {
    Lists l;
    l.subgrid.resize(shape.subCount);
    l.nbrIndex.resize(shape.entries);
    l.nbrStart.resize(uint64_t{shape.subCount} + 1);
    l.nbrRow.resize(shape.entries);
    if (!tolvanik::buildNeighbours(grid, shape, {l.subgrid.data(), l.nbrIndex.data(), l.nbrStart.data(), l.nbrRow.data()})) {
        std::abort();
    }
    return l;
}

// Every output against the definition: each listed pair inside the disc and
// in subgrid order, and as many in each column as the disc holds there,
// counted candidate by candidate.
CHECK_ONLY void checkLists(const NeighbourGrid& grid, const NeighbourShape& shape, const Lists& l) {
    const int64_t subRows = shape.subRows, subCols = shape.subCols, subCount = shape.subCount;
    for (int64_t t = 0; t < subCount; ++t) {
        if (l.subgrid[t] != static_cast<double>(pixelOf(grid, t % subRows, t / subRows))) std::abort();
    }
    if (l.nbrStart[0] != 0 || l.nbrStart[subCount] != shape.entries) std::abort();
    for (int64_t s = 0; s < subCount; ++s) {
        if (l.nbrStart[s + 1] < l.nbrStart[s]) std::abort();
    }
    const Disc disc(grid.radius, subRows, subCols);
    for (int64_t s = 0; s < subCount; ++s) {
        const int64_t si = s % subRows, sj = s / subRows;
        int64_t previous = -1;
        for (uint32_t k = l.nbrStart[s]; k < l.nbrStart[s + 1]; ++k) {
            const int64_t t = l.nbrRow[k];
            if (t <= previous || t >= subCount) std::abort();
            previous = t;
            const int64_t ti = t % subRows, tj = t / subRows;
            if (!disc.holds(ti - si, tj - sj)) std::abort();
            if (l.nbrIndex[k] != pixelOf(grid, ti, tj)) std::abort();
        }
        uint64_t inside = 0;
        const int64_t tiLast = std::min(subRows - 1, si + disc.rowReach);
        const int64_t tjLast = std::min(subCols - 1, sj + disc.colReach);
        for (int64_t tj = std::max<int64_t>(0, sj - disc.colReach); tj <= tjLast; ++tj) {
            for (int64_t ti = std::max<int64_t>(0, si - disc.rowReach); ti <= tiLast; ++ti) {
                inside += disc.holds(ti - si, tj - sj);
            }
        }
        if (inside != l.nbrStart[s + 1] - l.nbrStart[s]) std::abort();
    }
}

// An image extent of at most limit: mostly small, or wide enough for whole
// discs of a few thousand offsets, or about the 4096 columns where the
// kernel's table of half-widths ends, or about 46341 or 2^16 (one such row
// lists about 2^31 or 2^32 pairs), or anything up to the pixel limit.
uint32_t pickExtent(FuzzInput& input, uint32_t limit) {
    uint32_t e;
    switch (input.take<uint8_t>() % 16) {
        case 8: case 9: case 10: e = 1 + input.upTo(127); break;
        case 11: case 12: e = 4090 + input.upTo(210); break;
        case 13: e = (input.take<uint8_t>() & 1 ? 46334 : 65530) + input.upTo(15); break;
        case 14: case 15: e = 1 + input.take<uint32_t>() % largestPixelCount; break;
        default: e = 1 + input.upTo(39); break;
    }
    return std::min(e, limit);
}

// Radii on and about the disc's edges: whole numbers, square roots of whole
// numbers (the distances of lattice points), the doubles either side of them,
// and radii far beyond any subgrid, some whose squares overflow.
double pickRadius(FuzzInput& input) {
    static const double far[] = {4095.5, 4096, 4097, 65536, 2147483647.0, 2147483648.0, 4294967296.0,
                                 1e6, 94906266.0, 1e155, 1e300, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min()};
    const uint8_t kind = input.take<uint8_t>();
    const double n = input.upTo(kind & 0x80 ? 5000 : 40);
    const double inf = std::numeric_limits<double>::infinity();
    switch (kind % 10) {
        case 0: return n;
        case 1: return std::sqrt(n);
        case 2: return std::nextafter(n, inf);
        case 3: return std::nextafter(n, 0.0);
        case 4: return std::nextafter(std::sqrt(n), inf);
        case 5: return std::nextafter(std::sqrt(n), 0.0);
        case 6: return n + input.take<uint8_t>() / 256.0;
        case 7: return far[input.take<uint8_t>() % (sizeof far / sizeof far[0])];
        case 8: {
            const double v = std::fabs(input.take<double>());
            return std::isfinite(v) ? v : 0.0;
        }
        default: return -0.0;
    }
}

NeighbourGrid pickGrid(FuzzInput& input) {
    NeighbourGrid g{};
    g.imageRows = pickExtent(input, largestPixelCount);
    g.imageCols = pickExtent(input, largestPixelCount / g.imageRows);
    const uint32_t wider = std::max(g.imageRows, g.imageCols);
    const uint8_t kind = input.take<uint8_t>();
    switch (kind % 8) {
        // Subgrids of up to 64 pixels a side on any image.
        case 4: g.step = std::max<uint32_t>(1, wider / (1 + input.upTo(63))); break;
        // Subgrids one or two pixels wide.
        case 5: g.step = std::max<uint32_t>(1, (kind & 0x80 ? g.imageRows : g.imageCols) - 1 + input.upTo(2)); break;
        case 6: g.step = 1 + input.take<uint32_t>() % largestStep; break;
        case 7: g.step = largestStep - input.upTo(2); break;
        default: g.step = 1 + input.upTo(3); break;
    }
    g.radius = pickRadius(input);
    return g;
}

void fuzzKernel(FuzzInput& input, bool large) {
    const NeighbourGrid grid = pickGrid(input);
    NeighbourShape shape{};
    const bool counted = tolvanik::shapeOfNeighbours(grid, shape);
    const uint64_t subRows = subExtent(grid.imageRows, grid.step), subCols = subExtent(grid.imageCols, grid.step);
    const uint64_t entries = referenceEntries(grid, subRows, subCols);
    if (!counted) {
        if (entries <= maxEntries) std::abort();
        return;
    }
    if (shape.subRows != subRows || shape.subCols != subCols || shape.subCount != subRows * subCols ||
        shape.entries != entries || shape.farthest2 != referenceFarthest2(grid, subRows, subCols)) {
        std::abort();
    }
    if (entries > builtEntries && !(large && entries <= largeBuiltEntries && shape.subCount <= largeBuiltSubCount)) {
        return;
    }
    checkLists(grid, shape, build(grid, shape));
}

template <typename T>
bool holdsExactly(double v) {
    if (!std::numeric_limits<T>::is_integer) return !(std::fabs(v) > std::numeric_limits<T>::max()) || std::isinf(v);
    const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lower = std::numeric_limits<T>::is_signed ? -upper : 0.0;
    return v >= lower && v < upper && v == std::trunc(v);
}

template <typename T>
mxArray* scalarAs(mxClassID c, double value) {
    if (!holdsExactly<T>(value)) return nullptr;
    mxArray* a = standin::make(c, 1, 1, sizeof(T));
    const T v = static_cast<T>(value);
    std::memcpy(a->storage.data(), &v, sizeof v);
    return a;
}

// One number in any numeric class that holds it (single rounds it), now and
// then sparse; as a double where the class drawn cannot hold it.
mxArray* numberArray(FuzzInput& input, double value) {
    const uint8_t choice = input.take<uint8_t>();
    mxArray* a = nullptr;
    switch (choice % 10) {
        case 1: a = scalarAs<float>(mxSINGLE_CLASS, value); break;
        case 2: a = scalarAs<int8_t>(mxINT8_CLASS, value); break;
        case 3: a = scalarAs<uint8_t>(mxUINT8_CLASS, value); break;
        case 4: a = scalarAs<int16_t>(mxINT16_CLASS, value); break;
        case 5: a = scalarAs<uint16_t>(mxUINT16_CLASS, value); break;
        case 6: a = scalarAs<int32_t>(mxINT32_CLASS, value); break;
        case 7: a = scalarAs<uint32_t>(mxUINT32_CLASS, value); break;
        case 8: a = scalarAs<int64_t>(mxINT64_CLASS, value); break;
        case 9: a = scalarAs<uint64_t>(mxUINT64_CLASS, value); break;
        default: break;
    }
    if (a == nullptr) a = scalarAs<double>(mxDOUBLE_CLASS, value);
    a->sparse = (choice >> 4) == 1;
    return a;
}

// Numbers that some check refuses, or that lie on a limit.
double oddNumber(FuzzInput& input) {
    static const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), -1, 0, -0.0, 0.5, 1.5, 46340, 46341,
                                 65536, 2147483647.0, 2147483648.0, 4294967296.0, 9007199254740994.0, 1e300};
    return odd[input.take<uint8_t>() % (sizeof odd / sizeof odd[0])];
}

// The four numbers of a call of a grid whose subgrid is small enough for the
// stand-in to make, each of any numeric class.
std::vector<mxArray*> gridCall(FuzzInput& input) {
    NeighbourGrid g = pickGrid(input);
    const uint32_t wider = std::max(g.imageRows, g.imageCols);
    if (subExtent(g.imageRows, g.step) * subExtent(g.imageCols, g.step) > gatewaySubCount) g.step = wider / 64 + 1;
    double step = g.step;
    // Every step beyond both dimensions gives the one-pixel subgrid, up to any double.
    if (g.step >= wider) {
        static const double beyond[] = {2147483648.0, 4294967296.0, 9007199254740992.0, 1e300};
        const uint8_t choice = input.take<uint8_t>();
        if (choice < 4) step = beyond[choice];
    }
    return {numberArray(input, g.imageRows), numberArray(input, g.imageCols), numberArray(input, step),
            numberArray(input, g.radius)};
}

// The value that the gateway takes from an input: that of a real array of
// one element of a numeric class, full or sparse.
bool numberOf(const mxArray* a, double& value) {
    if (a->complex || a->rows != 1 || a->cols != 1) return false;
    const void* p = a->storage.data();
    switch (a->classId) {
        case mxDOUBLE_CLASS: { double v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxSINGLE_CLASS: { float v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxINT8_CLASS: { int8_t v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxUINT8_CLASS: { uint8_t v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxINT16_CLASS: { int16_t v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxUINT16_CLASS: { uint16_t v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxINT32_CLASS: { int32_t v; std::memcpy(&v, p, sizeof v); value = v; return true; }
        case mxUINT32_CLASS: { uint32_t v; std::memcpy(&v, p, sizeof v); value = static_cast<double>(v); return true; }
        case mxINT64_CLASS: { int64_t v; std::memcpy(&v, p, sizeof v); value = static_cast<double>(v); return true; }
        case mxUINT64_CLASS: { uint64_t v; std::memcpy(&v, p, sizeof v); value = static_cast<double>(v); return true; }
        default: return false;
    }
}

// x == fix (x): infinities are whole, NaN is not.
bool whole(double v) { return v == std::trunc(v); }

// The message that the call must end with, or nullptr after filling in a
// grid with the lists that the call must give. The step is taken no larger
// than the image, which must give the same lists as any larger one.
const char* expectedFault(const std::vector<mxArray*>& args, int nlhs, NeighbourGrid& grid, NeighbourShape& shape) {
    if (args.size() > 4) return message::tooManyInputs;
    if (nlhs > 6) return message::tooManyOutputs;
    if (args.size() < 4) return message::usage;
    double m, n, step, radius;
    if (!numberOf(args[0], m) || !numberOf(args[1], n) || !whole(m) || !whole(n) || !(m >= 1) || !(n >= 1)) {
        return message::imageSize;
    }
    if (!numberOf(args[2], step) || !whole(step) || !(step >= 1) || std::isinf(step)) return message::step;
    if (!numberOf(args[3], radius) || !(radius >= 0) || std::isinf(radius)) return message::radius;
    if (m > largestPixelCount || n > largestPixelCount || uint64_t(m) * uint64_t(n) > largestPixelCount) {
        return message::pixelCount;
    }
    grid.imageRows = static_cast<uint32_t>(m);
    grid.imageCols = static_cast<uint32_t>(n);
    grid.step = static_cast<uint32_t>(std::min(step, std::max(m, n)));
    grid.radius = radius;
    if (!tolvanik::shapeOfNeighbours(grid, shape)) return message::entryCount;
    // The weights' squared pixel distances are 32-bit.
    const unsigned __int128 farthest2 =
        referenceFarthest2(grid, subExtent(grid.imageRows, grid.step), subExtent(grid.imageCols, grid.step));
    if (farthest2 * grid.step * grid.step > 0x7fffffffu) return message::farApart;
    return nullptr;
}

bool sameColumn(const mxArray* a, mxClassID c, uint64_t rows, const void* data, size_t elementBytes) {
    return a != nullptr && !a->destroyed && a->classId == c && !a->complex && !a->sparse && a->dimensions == 2 &&
           a->rows == rows && a->cols == 1 &&
           (rows == 0 || std::memcmp(a->storage.data(), data, rows * elementBytes) == 0);
}

const standin::ZerosFault zerosFaults[] = {
    standin::ZerosFault::none,       standin::ZerosFault::none,         standin::ZerosFault::none,
    standin::ZerosFault::none,       standin::ZerosFault::oneRowShort,  standin::ZerosFault::otherClass,
    standin::ZerosFault::raisesError, standin::ZerosFault::raisesError};

void fuzzGateway(FuzzInput& input, uint8_t mode) {
    standin::reset();
    std::vector<mxArray*> args;
    if (mode & 2) {
        args.resize(input.upTo(6));
        for (mxArray*& a : args) a = anyArray(input);
    } else {
        args = gridCall(input);
        for (uint32_t s = 0, spoiled = (mode >> 2) & 3; s < spoiled; ++s) {
            mxArray*& slot = args[input.take<uint8_t>() % args.size()];
            slot = input.take<uint8_t>() & 1 ? anyArray(input) : numberArray(input, oddNumber(input));
        }
        if (mode & 0x80) {
            const uint8_t change = input.take<uint8_t>();
            if (change & 1) args.push_back(anyArray(input));
            else args.resize(change / 2 % 4);
        }
    }
    const int nlhs = static_cast<int>(input.upTo(7));
    standin::zerosFault = zerosFaults[(mode >> 4) & 7];

    NeighbourGrid grid{};
    NeighbourShape shape{};
    const char* expected = expectedFault(args, nlhs, grid, shape);
    if (expected == nullptr) {
        if (shape.subCount > gatewaySubCount || shape.entries > builtEntries) return;
        switch (standin::zerosFault) {
            case standin::ZerosFault::otherClass: case standin::ZerosFault::oneRowShort:
            case standin::ZerosFault::raisesError:
                expected = message::outOfMemory;
                break;
            case standin::ZerosFault::none: break;
        }
    }

    const standin::Result r = standin::call(args, nlhs);
    if (!r.misuse.empty()) std::abort();
    // A value is asked of one real number alone: a host may warn for any other.
    for (const std::string& entry : standin::calls) {
        const std::string asked = "mxGetScalar:";
        if (entry.compare(0, asked.size(), asked) != 0) continue;
        double value;
        if (!numberOf(args[std::stoul(entry.substr(asked.size()))], value)) std::abort();
    }
    if (expected != nullptr) {
        if (!r.failed || r.message != expected) std::abort();
        for (const mxArray* output : r.outputs) {
            if (output != nullptr) std::abort();
        }
        return;
    }
    if (r.failed) std::abort();

    const Lists l = build(grid, shape);
    const double subRows = shape.subRows, subCols = shape.subCols;
    const uint64_t subCount = shape.subCount, entries = shape.entries;
    const size_t given = nlhs > 0 ? static_cast<size_t>(nlhs) : 1;
    if (r.outputs.size() != given) std::abort();
    const mxArray* const* out = r.outputs.data();
    if (!sameColumn(out[0], mxDOUBLE_CLASS, subCount, l.subgrid.data(), sizeof(double))) std::abort();
    if (given > 1 && !sameColumn(out[1], mxDOUBLE_CLASS, 1, &subRows, sizeof(double))) std::abort();
    if (given > 2 && !sameColumn(out[2], mxDOUBLE_CLASS, 1, &subCols, sizeof(double))) std::abort();
    if (given > 3 && !sameColumn(out[3], mxUINT32_CLASS, entries, l.nbrIndex.data(), sizeof(uint32_t))) std::abort();
    if (given > 4 && !sameColumn(out[4], mxUINT32_CLASS, subCount + 1, l.nbrStart.data(), sizeof(uint32_t))) {
        std::abort();
    }
    if (given > 5 && !sameColumn(out[5], mxINT32_CLASS, entries, l.nbrRow.data(), sizeof(int32_t))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();
    if (mode & 1) fuzzGateway(input, mode);
    else fuzzKernel(input, (mode & 0x0e) == 0x0e);
    return 0;
}
