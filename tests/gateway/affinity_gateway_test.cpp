// The affinity module's MEX gateway through the stand-in host: its outputs against the kernels, the classes and channels of images, every message, the warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "affinity_arguments.h"
#include "affinity_memory.h"
#include "affinity_warnings.h"
#include "colour_weights.h"
#include "memory_limit.h"
#include "messages.h"
#include "neighbours.h"
#include "standin.h"
#include "weights.h"

namespace {

namespace message = tolvanik::affinityMessage;
namespace neighbourMessage = tolvanik::neighbourMessage;

template <typename T>
mxArray* image(mxClassID classId, std::vector<size_t> dims, const std::vector<T>& values) {
    size_t cols = 1;
    for (size_t d = 1; d < dims.size(); ++d) cols *= dims[d];
    mxArray* a = standin::make(classId, dims[0], cols, values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(a->storage.data(), values.data(), values.size() * sizeof(T));
    a->dimensions = dims.size();
    for (size_t d : dims) a->extent.push_back(static_cast<mwSize>(d));
    return a;
}

std::vector<double> greyLevels(size_t count) {
    std::vector<double> v(count);
    for (size_t k = 0; k < count; ++k) v[k] = static_cast<double>((k * 37) % 101) / 100.0;
    return v;
}

std::vector<mxArray*> call(mxArray* picture, double step, double radius, double unit, double sigmaDist,
                           double sigmaInt) {
    using standin::scalar;
    return {picture, scalar(step), scalar(radius), scalar(unit), scalar(sigmaDist), scalar(sigmaInt)};
}

// The bytes that the C library's allocator holds, where it says (glibc), or 0.
size_t heapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 held = mallinfo2();
    return held.uordblks + held.hblkhd;
#else
    return 0;
#endif
}

size_t countOf(const std::string& routine) {
    return static_cast<size_t>(std::count(standin::calls.begin(), standin::calls.end(), routine));
}

struct Expected {
    std::vector<mwIndex> jc, ir;
    std::vector<double> pr;
    std::vector<double> subgrid;
};

// The kernels called directly on the neighbour lists of the image's size.
Expected byKernels(const std::vector<double>& values, uint32_t rows, uint32_t cols, uint32_t channels, uint32_t step,
                   double radius, double unit, double sigmaDist, double sigmaInt) {
    const tolvanik::NeighbourGrid grid{rows, cols, step, radius};
    tolvanik::NeighbourShape shape{};
    EXPECT_TRUE(tolvanik::shapeOfNeighbours(grid, shape));
    std::vector<double> sub(shape.subCount);
    std::vector<uint32_t> index(shape.entries), start(shape.subCount + 1);
    std::vector<int32_t> nbrRow(shape.entries);
    EXPECT_TRUE(tolvanik::buildNeighbours(grid, shape, {sub.data(), index.data(), start.data(), nbrRow.data()}));
    Expected e;
    e.jc.resize(shape.subCount + 1);
    e.ir.resize(shape.entries);
    e.pr.resize(shape.entries);
    const tolvanik::WeightOutput<mwIndex> out{e.jc.data(), e.ir.data(), e.pr.data(), shape.entries};
    if (channels == 1) {
        tolvanik::WeightInputs in{values.data(), static_cast<int32_t>(rows), static_cast<int32_t>(rows * cols),
                                  sub.data(), static_cast<int32_t>(shape.subCount), start.data(), index.data(),
                                  shape.entries, nbrRow.data(), shape.entries, unit, sigmaDist, sigmaInt};
        tolvanik::buildWeights(in, out, {[](void*, const char*) {}, nullptr});
    } else {
        tolvanik::ColourInputs in{values.data(), rows, rows * cols, channels, sub.data(), shape.subCount,
                                  start.data(), index.data(), nbrRow.data(), unit, sigmaDist, sigmaInt};
        tolvanik::buildColourWeights(in, out);
    }
    for (double p : sub) e.subgrid.push_back(static_cast<double>((static_cast<uint32_t>(p) - 1) % rows + 1));
    for (double p : sub) e.subgrid.push_back(static_cast<double>((static_cast<uint32_t>(p) - 1) / rows + 1));
    return e;
}

void expectOutputs(const standin::Result& r, const Expected& e) {
    ASSERT_FALSE(r.failed) << r.message;
    ASSERT_TRUE(r.misuse.empty()) << r.misuse;
    ASSERT_EQ(r.outputs.size(), 2u);
    const mxArray* W = r.outputs[0];
    ASSERT_TRUE(W != nullptr && W->sparse);
    EXPECT_EQ(W->rows, e.jc.size() - 1);
    EXPECT_EQ(W->cols, e.jc.size() - 1);
    EXPECT_EQ(std::vector<mwIndex>(W->jc.begin(), W->jc.end()), e.jc);
    EXPECT_EQ(std::vector<mwIndex>(W->ir.begin(), W->ir.begin() + e.ir.size()), e.ir);
    for (size_t k = 0; k < e.pr.size(); ++k) {
        uint64_t got, want;
        std::memcpy(&got, &W->storage[k], 8);
        std::memcpy(&want, &e.pr[k], 8);
        ASSERT_EQ(got, want) << k;
    }
    const mxArray* subgrid = r.outputs[1];
    ASSERT_TRUE(subgrid != nullptr && subgrid->classId == mxDOUBLE_CLASS);
    EXPECT_EQ(subgrid->rows, e.subgrid.size() / 2);
    EXPECT_EQ(subgrid->cols, 2u);
    EXPECT_EQ(std::vector<double>(subgrid->storage.begin(), subgrid->storage.begin() + e.subgrid.size()), e.subgrid);
}

class AffinityGateway : public ::testing::Test {
protected:
    void SetUp() override { standin::reset(); }
};

}  // namespace

// Doubles of one and of three channels, and every other class as its values.
TEST_F(AffinityGateway, OutputsAsTheKernelsGiveThem) {
    const struct {
        uint32_t rows, cols, channels, step;
        double radius, unit, sigmaDist, sigmaInt;
    } cases[] = {{5, 4, 1, 1, 1, 0, 1, 0.1}, {9, 7, 1, 2, 2.5, 2, 4, 0.3}, {9, 7, 3, 2, 2.5, 2, 4, 0.3},
                 {6, 6, 2, 1, 3, 0, 2, 0.05}, {1, 1, 3, 1, 2, 0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << "x" << c.channels);
        standin::reset();
        const std::vector<double> values = greyLevels(uint64_t{c.rows} * c.cols * c.channels);
        std::vector<size_t> dims{c.rows, c.cols};
        if (c.channels > 1) dims.push_back(c.channels);
        const auto r = standin::call(call(image(mxDOUBLE_CLASS, dims, values), c.step, c.radius, c.unit, c.sigmaDist,
                                          c.sigmaInt),
                                     2);
        expectOutputs(r, byKernels(values, c.rows, c.cols, c.channels, c.step, c.radius, c.unit, c.sigmaDist,
                                   c.sigmaInt));
        EXPECT_TRUE(standin::warnings.empty()) << standin::warnings;
    }
}

// The smallest scales whose square has a finite reciprocal are taken, and
// give weights without NaN (beyond the unit distance, and between different
// values, 0), one and three channels alike; just below them the call is refused.
TEST_F(AffinityGateway, TheSmallestScalesTaken) {
    const double least = 7.5e-155;
    ASSERT_TRUE(std::isfinite(1.0 / (least * least)));
    for (uint32_t channels : {1u, 3u}) {
        standin::reset();
        const std::vector<double> values = greyLevels(16 * channels);
        std::vector<size_t> dims{4, 4};
        if (channels > 1) dims.push_back(channels);
        const auto r = standin::call(call(image(mxDOUBLE_CLASS, dims, values), 1, 2, 1, least, least), 2);
        const Expected e = byKernels(values, 4, 4, channels, 1, 2, 1, least, least);
        expectOutputs(r, e);
        for (double w : e.pr) EXPECT_TRUE(w == 0 || w == 1) << w;
    }
}

template <typename T>
void expectClass(mxClassID classId, const std::vector<T>& values, std::vector<size_t> dims) {
    standin::reset();
    std::vector<double> asDoubles(values.begin(), values.end());
    uint32_t channels = 1;
    for (size_t d = 2; d < dims.size(); ++d) channels *= static_cast<uint32_t>(dims[d]);
    const auto r = standin::call(call(image(classId, dims, values), 1, 2, 0, 2, 50), 2);
    expectOutputs(r, byKernels(asDoubles, static_cast<uint32_t>(dims[0]), static_cast<uint32_t>(dims[1]), channels, 1,
                               2, 0, 2, 50));
}

TEST_F(AffinityGateway, EachClassAsItsValues) {
    std::vector<uint8_t> bytes(4 * 3 * 2);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 11);
    expectClass(mxUINT8_CLASS, bytes, {4, 3, 2});
    expectClass(mxUINT8_CLASS, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), {4, 3});
    expectClass(mxLOGICAL_CLASS, std::vector<uint8_t>{1, 0, 0, 1, 1, 1, 0, 0, 1}, {3, 3});
    expectClass(mxINT8_CLASS, std::vector<int8_t>{-128, 0, 127, 5, -5, 9}, {2, 3});
    expectClass(mxINT16_CLASS, std::vector<int16_t>{-300, 0, 200, 90, -1, 7, 6, 5}, {2, 2, 2});
    expectClass(mxUINT16_CLASS, std::vector<uint16_t>{65535, 0, 200, 90}, {2, 2});
    expectClass(mxINT32_CLASS, std::vector<int32_t>{-7, 0, 20, 90}, {4, 1});
    expectClass(mxUINT32_CLASS, std::vector<uint32_t>{7, 0, 20, 90}, {1, 4});
    expectClass(mxINT64_CLASS, std::vector<int64_t>{-7, 0, 20, 90, 3, 3}, {3, 1, 2});
    expectClass(mxUINT64_CLASS, std::vector<uint64_t>{7, 0, 20, 90}, {2, 2});
    expectClass(mxSINGLE_CLASS, std::vector<float>{0.5f, 0.25f, 0.125f, 1e-3f, 3, 4}, {1, 2, 3});
    // Every dimension after the second a channel.
    expectClass(mxDOUBLE_CLASS, greyLevels(3 * 2 * 2 * 2), {3, 2, 2, 2});
}

TEST_F(AffinityGateway, TheCountsAsOctaveChecksThem) {
    const struct {
        int inputs, nlhs;
        const char* text;
    } cases[] = {{9, 1, neighbourMessage::tooManyInputs}, {9, 3, neighbourMessage::tooManyInputs},
                 {8, 3, neighbourMessage::tooManyOutputs},  {7, 3, neighbourMessage::tooManyOutputs},
                 {6, 3, neighbourMessage::tooManyOutputs}, {5, 3, neighbourMessage::tooManyOutputs},
                 {5, 1, message::usage},                    {0, 0, message::usage}};
    for (const auto& c : cases) {
        standin::reset();
        std::vector<mxArray*> args = call(image(mxDOUBLE_CLASS, {2, 2}, greyLevels(4)), 1, 1, 0, 1, 1);
        args.resize(c.inputs, standin::scalar(1));
        const auto r = standin::call(args, c.nlhs);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.text) << c.inputs << " " << c.nlhs;
        EXPECT_EQ(standin::calls.size(), 1u);
    }
}

// Each faulty value in each slot ends the call with its message, unread
// where it is not a number (the stand-in reports a read that a host cannot answer).
TEST_F(AffinityGateway, EachFaultyValueInEachSlot) {
    using Maker = mxArray* (*)();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto scalarMaker = [](double v) { return v; };
    (void)scalarMaker;
    const struct {
        int slot;
        const char* what;
        Maker make;
        std::string text;
    } cases[] = {
        {0, "char", [] { return standin::make(mxCHAR_CLASS, 2, 2, 8); }, message::imageClass},
        {0, "cell", [] { return standin::make(mxCELL_CLASS, 2, 2, 8); }, message::imageClass},
        {0, "struct", [] { return standin::make(mxSTRUCT_CLASS, 1, 1, 8); }, message::imageClass},
        {0, "handle", [] { return standin::make(mxFUNCTION_CLASS, 1, 1, 0); }, message::imageClass},
        {0, "object", [] { return standin::make(mxOBJECT_CLASS, 1, 1, 0); }, message::imageClass},
        {0, "complex", [] { mxArray* a = image(mxDOUBLE_CLASS, {2, 2}, greyLevels(4)); a->complex = true; return a; },
         message::imageClass},
        {0, "sparse", [] { mxArray* a = image(mxDOUBLE_CLASS, {2, 2}, greyLevels(4)); a->sparse = true; return a; },
         message::imageClass},
        {0, "0 x 3", [] { return image(mxDOUBLE_CLASS, {0, 3}, std::vector<double>{}); }, message::emptyImage},
        {0, "3 x 0", [] { return image(mxUINT8_CLASS, {3, 0}, std::vector<uint8_t>{}); }, message::emptyImage},
        {0, "2 x 2 x 0", [] { return image(mxDOUBLE_CLASS, {2, 2, 0}, std::vector<double>{}); }, message::emptyImage},
        // Extents alone: no data is read before the checks pass.
        {0, "2^16 x 2^15", [] { return standin::make(mxLOGICAL_CLASS, 65536, 32768, 0); },
         std::string(message::imageSize) + ", not 2147483648"},
        {0, "2^16 x 2^14 x 2", [] {
             mxArray* a = standin::make(mxLOGICAL_CLASS, 65536, 32768, 0);
             a->dimensions = 3;
             a->extent = {65536, 16384, 2};
             return a;
         }, std::string(message::imageSize) + ", not 2147483648"},
        {0, "2^31 x 1", [] { return standin::make(mxUINT8_CLASS, size_t{1} << 31, 1, 0); },
         std::string(message::imageSize) + ", not 2147483648"},
        {1, "0", [] { return standin::scalar(0); }, neighbourMessage::step},
        {1, "1.5", [] { return standin::scalar(1.5); }, neighbourMessage::step},
        {1, "Inf", [] { return standin::scalar(std::numeric_limits<double>::infinity()); }, neighbourMessage::step},
        {1, "logical", [] { return standin::make(mxLOGICAL_CLASS, 1, 1, 1); }, neighbourMessage::step},
        {1, "handle", [] { return standin::make(mxFUNCTION_CLASS, 1, 1, 0); }, neighbourMessage::step},
        {2, "-1", [] { return standin::scalar(-1); }, neighbourMessage::radius},
        {2, "NaN", [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); }, neighbourMessage::radius},
        {2, "row", [] { return standin::doubles(1, 2, {1, 1}); }, neighbourMessage::radius},
        {2, "object", [] { return standin::make(mxOBJECT_CLASS, 1, 1, 0); }, neighbourMessage::radius},
        {3, "NaN", [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); }, message::unitDist2},
        {3, "empty", [] { return standin::doubles(0, 0, {}); }, message::unitDist2},
        {3, "char", [] { return standin::make(mxCHAR_CLASS, 1, 1, 2); }, message::unitDist2},
        {3, "cell", [] { return standin::make(mxCELL_CLASS, 1, 1, 8); }, message::unitDist2},
        {4, "0", [] { return standin::scalar(0); }, std::string(message::sigmaDist) + ", not 0"},
        {4, "-1", [] { return standin::scalar(-1); }, std::string(message::sigmaDist) + ", not -1"},
        {4, "Inf", [] { return standin::scalar(std::numeric_limits<double>::infinity()); },
         std::string(message::sigmaDist) + ", not Inf"},
        {4, "NaN", [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); },
         std::string(message::sigmaDist) + ", not NaN"},
        // Scales whose square has no finite reciprocal, which would make weights NaN.
        {4, "1e-160", [] { return standin::scalar(1e-160); }, std::string(message::sigmaDistTiny) + ", not 1e-160"},
        {4, "7.4e-155", [] { return standin::scalar(7.4e-155); },
         std::string(message::sigmaDistTiny) + ", not 7.4e-155"},
        {4, "denormal", [] { return standin::scalar(4.9e-324); },
         std::string(message::sigmaDistTiny) + ", not 4.94066e-324"},
        {4, "column", [] { return standin::doubles(2, 1, {1, 1}); }, message::sigmaDist},
        {4, "complex", [] { mxArray* a = standin::scalar(1); a->complex = true; return a; }, message::sigmaDist},
        {5, "0", [] { return standin::scalar(0); }, std::string(message::sigmaInt) + ", not 0"},
        {5, "-0.25", [] { return standin::scalar(-0.25); }, std::string(message::sigmaInt) + ", not -0.25"},
        {5, "-Inf", [] { return standin::scalar(-std::numeric_limits<double>::infinity()); },
         std::string(message::sigmaInt) + ", not -Inf"},
        {5, "Inf", [] { return standin::scalar(std::numeric_limits<double>::infinity()); },
         std::string(message::sigmaInt) + ", not Inf"},
        {5, "1e-160", [] { return standin::scalar(1e-160); }, std::string(message::sigmaIntTiny) + ", not 1e-160"},
        {5, "7.4e-155", [] { return standin::scalar(7.4e-155); },
         std::string(message::sigmaIntTiny) + ", not 7.4e-155"},
        {5, "NaN", [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); },
         std::string(message::sigmaInt) + ", not NaN"},
        {5, "struct", [] { return standin::make(mxSTRUCT_CLASS, 1, 1, 8); }, message::sigmaInt},
        {5, "sparse 0", [] { mxArray* a = standin::scalar(0); a->sparse = true; return a; },
         std::string(message::sigmaInt) + ", not 0"},
    };
    (void)nan;
    (void)inf;
    for (const auto& c : cases) {
        // A 32-bit host has no dimension of 2^31.
        if (sizeof(mwSize) == 4 && std::string(c.what) == "2^31 x 1") continue;
        SCOPED_TRACE(::testing::Message() << c.what << " in slot " << c.slot);
        standin::reset();
        std::vector<mxArray*> args = call(image(mxDOUBLE_CLASS, {3, 3}, greyLevels(9)), 1, 1, 0, 1, 1);
        args[c.slot] = c.make();
        const auto r = standin::call(args, 2);
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.text);
        EXPECT_EQ(countOf("mxGetData") + countOf("mxGetPr"), 0u);
        EXPECT_EQ(countOf("mxCreateSparse") + countOf("mexCallMATLABWithTrap"), 0u);
    }
}

// Lists that tolvanik could not take are refused as tolvanik_neighbours refuses them.
TEST_F(AffinityGateway, TooManyNeighbourEntries) {
    mxArray* a = standin::make(mxUINT8_CLASS, 50000, 1, 50000);
    const auto r = standin::call(call(a, 1, 1e5, 0, 1, 1), 2);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.message, neighbourMessage::entryCount);
}

// Neighbours whose squared distance in pixels passes 2^31 - 1 are refused, one
// channel and several alike; just within it the weight is the formula's, not
// one from a wrapped distance (which would be negative and give 1 or more).
TEST_F(AffinityGateway, FarthestNeighboursWithinTheWeightsArithmetic) {
    const struct {
        size_t rows, cols, channels;
        double step;
        bool refused;
    } cases[] = {{46342, 2, 1, 46341, true},  {70001, 1, 1, 70000, true}, {46342, 1, 2, 46341, true},
                 {2, 46342, 1, 46341, true},  {46341, 2, 1, 46340, false}, {46341, 1, 2, 46340, false},
                 {2, 46341, 1, 46340, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << "x" << c.channels << ", step " << c.step);
        standin::reset();
        std::vector<size_t> dims{c.rows, c.cols};
        if (c.channels > 1) dims.push_back(c.channels);
        const auto r = standin::call(
            call(image(mxDOUBLE_CLASS, dims, std::vector<double>(c.rows * c.cols * c.channels)), c.step, 1, 0, 1e5,
                 0.08),
            2);
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        if (c.refused) {
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.message, neighbourMessage::farApart);
            EXPECT_EQ(countOf("mxCreateSparse") + countOf("mexCallMATLABWithTrap"), 0u);
            continue;
        }
        ASSERT_FALSE(r.failed) << r.message;
        const mxArray* W = r.outputs[0];
        ASSERT_EQ(W->jc.size(), 3u);
        ASSERT_EQ(W->jc[2], 4u);
        const double far = std::exp(-(c.step * c.step) * (1.0 / (1e5 * 1e5)));
        EXPECT_EQ(W->storage[0], 1.0);
        EXPECT_EQ(W->storage[1], far);
        EXPECT_EQ(W->storage[2], far);
        EXPECT_EQ(W->storage[3], 1.0);
    }
}

// The memory check counts the image as doubles where it is of another class,
// the lists, the matrix twice (Octave copies it) and the subgrid; its message
// gives the numbers.
TEST_F(AffinityGateway, BeyondTheMemoryLeftTheMessageGivesTheNumbers) {
    const uint64_t index = sizeof(mwIndex);
    // 4 x 4 pixels, radius 1: 16 columns, 64 entries.
    const uint64_t shared = (8 * 64 + 12 * 16 + 4) + 2 * ((8 + index) * 64 + index * 17) + 16 * 16;
    const struct {
        mxClassID classId;
        size_t channels;
        uint64_t bytes;
    } cases[] = {{mxDOUBLE_CLASS, 1, shared}, {mxUINT8_CLASS, 1, shared + 8 * 16},
                 {mxDOUBLE_CLASS, 3, shared}, {mxSINGLE_CLASS, 3, shared + 8 * 48}};
    for (const auto& c : cases) {
        for (uint64_t left : {c.bytes - 1, c.bytes}) {
            standin::reset();
            const memorylimit::Scope limit(left);
            std::vector<size_t> dims{4, 4};
            if (c.channels > 1) dims.push_back(c.channels);
            mxArray* picture = standin::make(c.classId, 4, 4 * c.channels, 16 * c.channels * 8);
            picture->dimensions = dims.size();
            for (size_t d : dims) picture->extent.push_back(static_cast<mwSize>(d));
            const auto r = standin::call(call(picture, 1, 1, 0, 1, 1), 2);
            char want[200];
            std::snprintf(want, sizeof want, "%s: needs %.1f kB, %.1f kB left", message::outOfMemory,
                          static_cast<double>(c.bytes) / 1000, static_cast<double>(c.bytes - 1) / 1000);
            if (left < c.bytes) {
                EXPECT_TRUE(r.failed) << c.bytes;
                EXPECT_EQ(r.message, want);
                EXPECT_EQ(countOf("mxGetData") + countOf("mxCreateSparse"), 0u);
            } else {
                EXPECT_FALSE(r.failed) << r.message;
            }
        }
    }
    standin::reset();
    const memorylimit::Scope limit(50);
    const auto r = standin::call(call(standin::scalar(7), 1, 1, 0, 1, 1), 2);
    char want[200];
    std::snprintf(want, sizeof want, "%s: needs %llu bytes, 50 bytes left", message::outOfMemory,
                  static_cast<unsigned long long>(24 + 2 * (8 + 3 * index) + 16));
    EXPECT_EQ(r.message, want);
}

// A cap that is not a size ends the call with its own message, before
// anything is made; the forms users write are taken ("0.5kB" is 500 bytes).
TEST_F(AffinityGateway, ACapThatIsNotASize) {
    // One pixel: 24 + 2 * (8 + 3 * index) + 16 bytes, from 104 to 128.
    const struct {
        const char* cap;
        std::string message;
    } cases[] = {{"16 gigs", tolvanik::memoryLimitMessage},
                 {"16GG", tolvanik::memoryLimitMessage},
                 {"0.5kB", ""},
                 {"0.5 KiB", ""},
                 {" 16G ", ""},
                 {"0.05kB", std::string(message::outOfMemory) + ": needs "}};
    for (const auto& c : cases) {
        standin::reset();
        const memorylimit::Scope limit(c.cap);
        const auto r = standin::call(call(standin::scalar(7), 1, 1, 0, 1, 1), 2);
        // A cap that is taken lets the call through; one that is not ends it
        // with a message that begins as given.
        EXPECT_EQ(r.failed, !c.message.empty()) << '"' << c.cap << "\": " << r.message;
        if (r.failed) EXPECT_EQ(r.message.substr(0, c.message.size()), c.message) << '"' << c.cap << '"';
        if (r.failed) EXPECT_EQ(countOf("mxGetData") + countOf("mxCreateSparse"), 0u);
    }
}

TEST(AffinityRoom, BytesAsAPersonReadsThem) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},          {999, "999 bytes"},        {1000, "1.0 kB"},
                 {1049, "1.0 kB"},        {1051, "1.1 kB"},          {999949, "999.9 kB"},
                 {23100000000ull, "23.1 GB"}, {20400000000ull, "20.4 GB"}, {~0ull, "18.4 EB"}};
    for (const auto& c : cases) {
        char text[32];
        tolvanik::describeBytes(text, sizeof text, c.bytes);
        EXPECT_EQ(std::string(text), c.text) << c.bytes;
    }
    // Above the 16 MiB from which the system is asked too, within what it has left.
    const memorylimit::Scope limit(20400000);
    tolvanik::AffinityText room;
    const char* got = tolvanik::checkAffinityRoom(23100000, room);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), std::string(message::outOfMemory) + ": needs 23.1 MB, 20.4 MB left");
    EXPECT_EQ(tolvanik::checkAffinityRoom(20400000, room), nullptr);
}

// A host that makes less room than the entries need, or answers -1 for the
// room it made (the largest value where its mwSize is unsigned): the call ends
// as one without memory, writes nothing past the room and gives the matrix back.
TEST_F(AffinityGateway, TheRoomThatTheHostGivesIsChecked) {
    const struct {
        const char* what;
        bool shortRoom, minusOne;
    } hosts[] = {{"one entry short", true, false}, {"nzmax -1", false, true}, {"short, nzmax -1", true, true}};
    for (const auto& h : hosts) {
        SCOPED_TRACE(h.what);
        standin::reset();
        standin::shortRoom = h.shortRoom;
        standin::nzmaxMinusOne = h.minusOne;
        const auto r = standin::call(call(image(mxDOUBLE_CLASS, {5, 4}, greyLevels(20)), 1, 1.5, 0, 1, 0.1), 2);
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, message::outOfMemory);
        EXPECT_EQ(r.outputs[0], nullptr);
        EXPECT_EQ(countOf("mxCreateSparse"), 1u);
        EXPECT_EQ(countOf("mxDestroyArray"), 1u);
        EXPECT_TRUE(standin::roomKept());
    }
}

// The host cannot make the matrix or the subgrid: the call ends as one
// without memory, and gives back what it made and what it holds, the copy of
// an image of another class than double among them.
TEST_F(AffinityGateway, AHostThatCannotMakeTheOutputs) {
    const struct {
        bool failCreate;
        standin::ZerosFault zeros;
    } faults[] = {{true, standin::ZerosFault::none},
                  {false, standin::ZerosFault::otherClass},
                  {false, standin::ZerosFault::oneRowShort},
                  {false, standin::ZerosFault::raisesError}};
    const size_t side = 200;
    std::vector<uint8_t> bytes(side * side);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7);
    std::vector<double> values(bytes.begin(), bytes.end());
    for (mxClassID classId : {mxDOUBLE_CLASS, mxUINT8_CLASS}) {
        for (const auto& f : faults) {
            SCOPED_TRACE(::testing::Message() << "class " << classId << ", fault " << (&f - faults));
            const auto faultyCall = [&] {
                standin::reset();
                standin::failCreate = f.failCreate;
                standin::zerosFault = f.zeros;
                mxArray* picture = classId == mxDOUBLE_CLASS ? image(classId, {side, side}, values)
                                                             : image(classId, {side, side}, bytes);
                return standin::call(call(picture, 1, 1, 0, 1, 1), 2);
            };
            // Measured with nothing held by the stand-in on either side: the
            // arrays of the call before (its matrix among them) would hide a
            // leak as large as the image's copy.
            faultyCall();
            standin::reset();
            const size_t before = heapInUse();
            const auto r = faultyCall();
            EXPECT_TRUE(r.misuse.empty()) << r.misuse;
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.message, message::outOfMemory);
            EXPECT_EQ(r.outputs[0], nullptr);
            EXPECT_EQ(countOf("mxCreateSparse"), 1u);
            // The four arguments of zeros, what it made or raised, and the matrix.
            EXPECT_EQ(countOf("mxDestroyArray"), f.failCreate ? 0u : 6u);
            standin::reset();
            const size_t after = heapInUse();
            // Far less than the 320 kB of the image's copy, or the lists, stays held.
            EXPECT_LT(after, before + side * side * sizeof(double) / 4) << before << " bytes before, " << after << " after";
        }
    }
}

// One warning, through the host's warning routine with its id, for an image
// whose values span far from SIGMAINT, with the count of weights that are 0;
// the outputs as without it, and the subgrid given back when not asked for.
TEST_F(AffinityGateway, TheScaleWarning) {
    const struct {
        double scale, sigmaInt;
        bool warns;
    } cases[] = {{255, 0.08, true}, {1, 0.08, false}, {1, 0.0099, true}, {1, 0.0101, false}, {1, 3.99, false},
                 {1, 4.01, true},   {1, 100, true},   {1, 101, true},   {0, 1e-9, false}};
    for (const auto& c : cases) {
        for (int nlhs : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << c.scale << " against " << c.sigmaInt << ", " << nlhs);
            standin::reset();
            std::vector<double> values = greyLevels(36);
            const double low = *std::min_element(values.begin(), values.end());
            const double high = *std::max_element(values.begin(), values.end());
            for (double& v : values) v = (v - low) / (high - low) * c.scale;
            const auto r = standin::call(call(image(mxDOUBLE_CLASS, {6, 6}, values), 1, 2, 0, 2, c.sigmaInt), nlhs);
            ASSERT_FALSE(r.failed) << r.message;
            ASSERT_TRUE(r.misuse.empty()) << r.misuse;
            EXPECT_EQ(countOf("mexWarnMsgIdAndTxt"), c.warns ? 1u : 0u);
            const Expected e = byKernels(values, 6, 6, 1, 1, 2, 0, 2, c.sigmaInt);
            const auto zeros = std::count(e.pr.begin(), e.pr.end(), 0.0);
            char want[300] = "";
            const double ratio = c.scale / c.sigmaInt;
            if (c.warns && ratio > 100) {
                std::snprintf(want, sizeof want,
                              "%s: the image's values span %g (%g to %g), %g times SIGMAINT = %g; %ld of %zu weights "
                              "are 0\n",
                              message::scaleWarningId, c.scale, 0.0, c.scale, ratio, c.sigmaInt,
                              static_cast<long>(zeros), e.pr.size());
            } else if (c.warns) {
                // Below: the most that the values take off a weight, in per cent.
                std::snprintf(want, sizeof want,
                              "%s: the image's values span %g (%g to %g), only %g times SIGMAINT = %g; they lower no "
                              "weight by more than %.3g%%\n",
                              message::scaleWarningId, c.scale, 0.0, c.scale, ratio, c.sigmaInt,
                              100 * -std::expm1(-(c.scale * c.scale) / (c.sigmaInt * c.sigmaInt)));
            }
            EXPECT_EQ(standin::warnings, want);
            // The subgrid not asked for is given back.
            EXPECT_EQ(countOf("mxDestroyArray"), 4u + (nlhs == 1 ? 1 : 0));
        }
    }
}

// One warning, with its own id, for values that are not finite where they show
// in the weights: a NaN's are NaN, an infinite value's 0 beside finite ones
// and NaN beside an infinite one of the same sign (Inf - Inf); none for a
// value off the subgrid. A 6 x 6 image, every pixel joined to its 4
// neighbours: an inner pixel has 4 pairs each way.
TEST_F(AffinityGateway, TheNonFiniteWarning) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<std::pair<int, double>> at;
        int step;
        const char* counts;  // after the count of weights, or nullptr where it does not warn
    } cases[] = {
        {{{14, nan}}, 1, "1 non-finite values (1 NaN, 0 Inf, 0 -Inf); 8 of 156 weights are NaN and 0"},
        {{{14, inf}}, 1, "1 non-finite values (0 NaN, 1 Inf, 0 -Inf); 0 of 156 weights are NaN and 8"},
        {{{14, -inf}, {15, -inf}}, 1, "2 non-finite values (0 NaN, 0 Inf, 2 -Inf); 2 of 156 weights are NaN and 12"},
        {{{14, inf}, {15, -inf}}, 1, "2 non-finite values (0 NaN, 1 Inf, 1 -Inf); 0 of 156 weights are NaN and 14"},
        {{{7, inf}}, 2, nullptr},
        {{{14, inf}}, 2, "1 non-finite values (0 NaN, 1 Inf, 0 -Inf); 0 of 33 weights are NaN and 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.counts ? c.counts : "none") << ", step " << c.step);
        standin::reset();
        std::vector<double> values = greyLevels(36);
        for (const auto& a : c.at) values[a.first] = a.second;
        const auto r = standin::call(call(image(mxDOUBLE_CLASS, {6, 6}, values), c.step, 1, 0, 2, 0.3), 1);
        ASSERT_FALSE(r.failed) << r.message;
        EXPECT_EQ(countOf("mexWarnMsgIdAndTxt"), c.counts ? 1u : 0u);
        const std::string want = c.counts ? std::string(message::nonFiniteWarningId) + ": the image holds " +
                                                c.counts + " are 0 at those pixels\n"
                                          : "";
        EXPECT_EQ(standin::warnings, want);
    }
}

// One warning, with its own id, where SIGMADIST leaves every weight beyond the
// unit distance below 2^-53 whatever the image: named by the nearest pair
// beyond that distance (given here as its squared distance, 0 for a call that
// must not warn), found across the disc's rows and within the subgrid.
TEST_F(AffinityGateway, TheSigmaDistWarning) {
    const struct {
        uint32_t rows, cols, step;
        double radius, unit, sigmaDist, nearest;
    } cases[] = {
        {12, 12, 2, 4, 0, 0.08, 4},   // SIGMADIST and SIGMAINT swapped: exp (-625) at 2 pixels
        {12, 12, 2, 4, 0, 6, 0},      // as meant
        {6, 6, 1, 2, 0, 0.16, 1},     // exp (-39.1), below 2^-53
        {6, 6, 1, 2, 0, 0.17, 0},     // exp (-34.6), above it
        {6, 6, 1, 2, 1, 0.2, 2},      // the nearest beyond the unit distance is the diagonal
        {6, 6, 1, 2, 1, 0.3, 0},      // exp (-22.2)
        {8, 8, 1, 3, 3.5, 0.3, 4},    // two steps down one row or column, not the diagonal's 5
        {10, 10, 3, 2.5, 10, 0.5, 18},  // lattice distances times the step
        {6, 1, 1, 2, 0, 0.16, 1},     // a subgrid of one column
        {6, 6, 1, 1, 1, 0.01, 0},     // every pair within the unit distance
        {1, 1, 1, 2, 0, 0.01, 0},     // one pixel, its own pair only
        {2, 2, 2, 5, 0, 0.01, 0},     // a disc larger than the subgrid of one pixel
        {6, 6, 1, 2, -1, 0.01, 1},    // the pixel itself beyond the unit distance weighs 1 whatever SIGMADIST:
        {12, 12, 2, 4, -1, 0.08, 4},  // its neighbours' weights tell, as with UNITDIST2 = 0
        {6, 6, 1, 2, -1, 0.17, 0},    // exp (-34.6), above 2^-53
        {6, 1, 1, 2, -1e300, 0.16, 1},  // every pair beyond, in a subgrid of one column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " step " << c.step << " radius " << c.radius
                                          << " unit " << c.unit << " sigmaDist " << c.sigmaDist);
        standin::reset();
        const std::vector<double> values = greyLevels(uint64_t{c.rows} * c.cols);
        const auto r = standin::call(
            call(image(mxDOUBLE_CLASS, {c.rows, c.cols}, values), c.step, c.radius, c.unit, c.sigmaDist, 0.3), 2);
        expectOutputs(r, byKernels(values, c.rows, c.cols, 1, c.step, c.radius, c.unit, c.sigmaDist, 0.3));
        char want[300] = "";
        if (c.nearest > 0) {
            std::snprintf(want, sizeof want,
                          "%s: SIGMADIST = %g leaves every weight beyond the unit distance below 1.1e-16 (at most %g, "
                          "at %g pixels); were SIGMADIST and SIGMAINT swapped?\n",
                          message::sigmaDistWarningId, c.sigmaDist, std::exp(-c.nearest / (c.sigmaDist * c.sigmaDist)),
                          std::sqrt(c.nearest));
        }
        EXPECT_EQ(standin::warnings, want);
    }
}
