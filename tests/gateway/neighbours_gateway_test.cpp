// The neighbour module's MEX gateway through the stand-in host: the outputs, the messages in their order, the host's arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "memory_limit.h"
#include "messages.h"
#include "neighbours_arguments.h"
#include "standin.h"

namespace {

namespace message = tolvanik::neighbourMessage;

std::vector<mxArray*> call(double m, double n, double step, double radius) {
    using standin::scalar;
    return {scalar(m), scalar(n), scalar(step), scalar(radius)};
}

template <typename T>
std::vector<T> dataOf(const mxArray* a) {
    std::vector<T> v(a->rows * a->cols);
    if (!v.empty()) std::memcpy(v.data(), a->storage.data(), v.size() * sizeof(T));
    return v;
}

size_t countOf(const std::string& routine) {
    return static_cast<size_t>(std::count(standin::calls.begin(), standin::calls.end(), routine));
}

mxArray* complexScalar(double value) {
    mxArray* a = standin::scalar(value);
    a->complex = true;
    return a;
}

mxArray* sparseScalar(double value) {
    mxArray* a = standin::scalar(value);
    a->sparse = true;
    return a;
}

mxArray* ofClass(mxClassID classId, size_t rows, size_t cols) {
    return standin::make(classId, rows, cols, rows * cols * standin::elementBytes(classId));
}

class NeighbourGateway : public ::testing::Test {
protected:
    void SetUp() override { standin::reset(); }
};

}  // namespace

// A 3-by-2 image, every pixel, radius 1: each pixel with the ones above,
// below and beside it.
TEST_F(NeighbourGateway, ThreeByTwo) {
    const auto r = standin::call(call(3, 2, 1, 1), 6);
    ASSERT_FALSE(r.failed) << r.message;
    ASSERT_TRUE(r.misuse.empty()) << r.misuse;
    ASSERT_EQ(r.outputs.size(), 6u);
    const mxClassID classes[] = {mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,
                                 mxUINT32_CLASS, mxUINT32_CLASS, mxINT32_CLASS};
    const size_t rows[] = {6, 1, 1, 20, 7, 20};
    for (size_t k = 0; k < 6; ++k) {
        ASSERT_NE(r.outputs[k], nullptr) << k;
        EXPECT_EQ(r.outputs[k]->classId, classes[k]) << k;
        EXPECT_EQ(r.outputs[k]->rows, rows[k]) << k;
        EXPECT_EQ(r.outputs[k]->cols, 1u) << k;
        EXPECT_FALSE(r.outputs[k]->complex || r.outputs[k]->sparse || r.outputs[k]->destroyed) << k;
    }
    EXPECT_EQ(dataOf<double>(r.outputs[0]), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dataOf<double>(r.outputs[1]), std::vector<double>{3});
    EXPECT_EQ(dataOf<double>(r.outputs[2]), std::vector<double>{2});
    EXPECT_EQ(dataOf<uint32_t>(r.outputs[4]), (std::vector<uint32_t>{0, 3, 7, 10, 13, 17, 20}));
    EXPECT_EQ(dataOf<int32_t>(r.outputs[5]),
              (std::vector<int32_t>{0, 1, 3, 0, 1, 2, 4, 1, 2, 5, 0, 3, 4, 1, 3, 4, 5, 2, 4, 5}));
    std::vector<uint32_t> pixels;
    for (int32_t row : dataOf<int32_t>(r.outputs[5])) pixels.push_back(static_cast<uint32_t>(row) + 1);
    EXPECT_EQ(dataOf<uint32_t>(r.outputs[3]), pixels);
}

// Fewer outputs asked for: the slots past them stay untouched (the stand-in
// reports a write there), and the arrays not handed back are given back.
TEST_F(NeighbourGateway, OnlyTheOutputsAskedForAreHandedBack) {
    for (int nlhs = 0; nlhs <= 6; ++nlhs) {
        SCOPED_TRACE(nlhs);
        standin::reset();
        const auto r = standin::call(call(4, 5, 2, 1.5), nlhs);
        ASSERT_FALSE(r.failed) << r.message;
        ASSERT_TRUE(r.misuse.empty()) << r.misuse;
        const int given = std::max(nlhs, 1);
        ASSERT_EQ(r.outputs.size(), static_cast<size_t>(given));
        for (mxArray* output : r.outputs) EXPECT_FALSE(output == nullptr || output->destroyed);
        // Four arguments of each of four calls of zeros, and the outputs not asked for.
        EXPECT_EQ(countOf("mexCallMATLABWithTrap"), 4u);
        EXPECT_EQ(countOf("mxDestroyArray"), 16u + (6 - given));
    }
}

TEST_F(NeighbourGateway, TheCountsAsOctaveChecksThem) {
    const struct {
        int inputs;
        int nlhs;
        const char* text;
    } cases[] = {
        {5, 1, message::tooManyInputs},
        {5, 7, message::tooManyInputs},
        {4, 7, message::tooManyOutputs},
        {3, 7, message::tooManyOutputs},
        {3, 1, message::usage},
        {0, 0, message::usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs << " inputs, " << c.nlhs << " outputs");
        standin::reset();
        std::vector<mxArray*> args = call(4, 5, 1, 1);
        args.resize(c.inputs, standin::scalar(1));
        const auto r = standin::call(args, c.nlhs);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.text);
        // Nothing of the inputs is read before the counts pass.
        EXPECT_EQ(standin::calls.size(), 1u);
    }
}

// Each slot with each kind of faulty value; values of other kinds are never
// read (the stand-in reports a read of what a real host cannot give).
TEST_F(NeighbourGateway, EachFaultyValueInEachSlotEndsTheCallWithItsMessage) {
    const char* const slotMessage[] = {message::imageSize, message::imageSize, message::step, message::radius};
    using Maker = mxArray* (*)();
    const struct {
        const char* what;
        Maker make;
        bool refusedAsRadius;
    } values[] = {
        {"NaN", [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); }, true},
        {"0", [] { return standin::scalar(0); }, false},
        {"-1", [] { return standin::scalar(-1); }, true},
        {"2.5", [] { return standin::scalar(2.5); }, false},
        {"complex", [] { return complexScalar(2); }, true},
        {"empty", [] { return standin::doubles(0, 0, {}); }, true},
        {"row", [] { return standin::doubles(1, 2, {2, 2}); }, true},
        {"three dimensions", [] {
             mxArray* a = standin::doubles(1, 2, {2, 2});
             a->dimensions = 3;
             return a;
         }, true},
        {"logical", [] { return ofClass(mxLOGICAL_CLASS, 1, 1); }, true},
        {"char", [] { return ofClass(mxCHAR_CLASS, 1, 1); }, true},
        {"cell", [] { return ofClass(mxCELL_CLASS, 1, 1); }, true},
        {"struct", [] { return ofClass(mxSTRUCT_CLASS, 1, 1); }, true},
        {"function handle", [] { return ofClass(mxFUNCTION_CLASS, 1, 1); }, true},
        {"object", [] { return ofClass(mxOBJECT_CLASS, 1, 1); }, true},
    };
    for (int slot = 0; slot < 4; ++slot) {
        for (const auto& v : values) {
            // 0 and 2.5 are sound radii.
            if (slot == 3 && !v.refusedAsRadius) continue;
            SCOPED_TRACE(::testing::Message() << v.what << " in slot " << slot);
            standin::reset();
            std::vector<mxArray*> args = call(4, 5, 1, 1);
            args[slot] = v.make();
            const auto r = standin::call(args, 6);
            EXPECT_TRUE(r.misuse.empty()) << r.misuse;
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.message, slotMessage[slot]);
            EXPECT_EQ(countOf("mxGetData") + countOf("mxGetPr"), 0u);
            EXPECT_EQ(countOf("mexCallMATLABWithTrap"), 0u);
        }
    }
}

TEST_F(NeighbourGateway, InfinitiesAndTheLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> args;
        const char* text;  // nullptr: the call succeeds
    } cases[] = {
        {{inf, 5, 1, 1}, message::pixelCount},  // whole, as the m-file tests it, and too large
        {{4, inf, 1, 1}, message::pixelCount},
        {{4, 5, inf, 1}, message::step},
        {{4, 5, 1, inf}, message::radius},
        {{4, 5, 1, -0.0}, nullptr},
        {{65536, 32768, 1, 0}, message::pixelCount},  // 2^31 pixels
        {{1e300, 1e300, 1, 0}, message::pixelCount},
        {{46340, 46340, 1, 1e9}, message::entryCount},
        {{1, 65536, 1, 1e6}, message::entryCount},  // 2^32 entries exactly
        {{1, 715827884, 1, 1}, message::entryCount},  // 2^31 + 2: more than tolvanik takes
        {{1, 46341, 1, 1e6}, message::entryCount},
        {{4, 5, 1e300, 2}, nullptr},                // a step past every dimension
        {{4, 5, 1, 1e300}, nullptr},                // a radius past every pair
        // The farthest listed pair against 2^31 - 1 squared pixels: 46340^2 fits,
        // 46341^2 does not; down a column, along a row, on the diagonal (two
        // offsets of 32768 make 2^31), and a radius that lists no neighbour.
        {{46341, 1, 46340, 1}, nullptr},
        {{46342, 1, 46341, 1}, message::farApart},
        {{1, 46341, 46340, 1}, nullptr},
        {{1, 46342, 46341, 1}, message::farApart},
        {{70001, 1, 70000, 1}, message::farApart},
        {{32769, 32769, 32768, 1}, nullptr},
        {{32769, 32769, 32768, 1.5}, message::farApart},
        {{46342, 1, 46341, 0.5}, nullptr},
        // Two offsets along a row: 2 * 23170 pixels fit, 2 * 23171 do not; and
        // a radius over a subgrid of small steps, 2 * 29999 pixels, whose
        // 9 * 10^8 entries tolvanik would still take.
        {{1, 46341, 23170, 1e6}, nullptr},
        {{1, 46343, 23171, 1e6}, message::farApart},
        {{1, 60000, 2, 1e6}, message::farApart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.args[0] << ", " << c.args[1] << ", " << c.args[2] << ", " << c.args[3]);
        standin::reset();
        const auto r = standin::call(call(c.args[0], c.args[1], c.args[2], c.args[3]), 6);
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        if (c.text == nullptr) {
            EXPECT_FALSE(r.failed) << r.message;
        } else {
            EXPECT_TRUE(r.failed);
            EXPECT_EQ(r.message, c.text);
            // Refused before anything is made.
            EXPECT_EQ(countOf("mexCallMATLABWithTrap"), 0u);
        }
    }
    standin::reset();
    const auto r = standin::call(call(4, 5, 1e300, 2), 6);
    EXPECT_EQ(dataOf<double>(r.outputs[0]), std::vector<double>{1});
    EXPECT_EQ(dataOf<uint32_t>(r.outputs[3]), std::vector<uint32_t>{1});
}

// Numbers of any numeric class, full or sparse, read as the host's scalar read gives them.
TEST_F(NeighbourGateway, ArgumentsOfOtherNumericClasses) {
    std::vector<mxArray*> args = {standin::int32s(1, 1, {4}), standin::uint32s(1, 1, {5}), sparseScalar(2),
                                  ofClass(mxSINGLE_CLASS, 1, 1)};
    const float radius = 1.5f;
    std::memcpy(args[3]->storage.data(), &radius, sizeof radius);
    const auto r = standin::call(args, 6);
    ASSERT_FALSE(r.failed) << r.message;
    std::vector<std::vector<double>> got;
    for (const mxArray* output : r.outputs) got.push_back(output->storage);
    standin::reset();
    const auto same = standin::call(call(4, 5, 2, 1.5), 6);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(got[k], same.outputs[k]->storage) << k;
}

TEST_F(NeighbourGateway, OfTwoFaultsTheEarlierCheckWins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> args;
        const char* text;
    } cases[] = {
        {{0, 5, 0, -1}, message::imageSize},
        {{4, 5, 0, -1}, message::step},
        {{65536, 65536, 0, 1}, message::step},
        {{65536, 65536, 1, nan}, message::radius},
        {{65536, 65536, 1, 1e9}, message::pixelCount},
    };
    for (const auto& c : cases) {
        standin::reset();
        const auto r = standin::call(call(c.args[0], c.args[1], c.args[2], c.args[3]), 6);
        EXPECT_EQ(r.message, c.text);
    }
}

// A host whose zeros gives something else or fails: the call ends with the
// module's message, and what was made is given back.
TEST_F(NeighbourGateway, AHostThatCannotMakeTheOutputs) {
    const struct {
        standin::ZerosFault fault;
        const char* text;
    } cases[] = {
        {standin::ZerosFault::otherClass, message::outOfMemory},
        {standin::ZerosFault::oneRowShort, message::outOfMemory},
        {standin::ZerosFault::raisesError, message::outOfMemory},
    };
    for (const auto& c : cases) {
        standin::reset();
        standin::zerosFault = c.fault;
        const auto r = standin::call(call(4, 5, 1, 1), 6);
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.text);
        EXPECT_EQ(r.outputs[0], nullptr);
    }
}

// Lists beyond the memory left, or beyond a host's 32-bit sizes (2^31
// column starts), are refused before any is made, on every host: the memory
// left capped below the 43 GB that these would take, and on a 32-bit host
// also with no cap, where its sizes refuse them.
TEST_F(NeighbourGateway, ListsBeyondTheMemoryOrTheHostsSizes) {
    for (uint64_t cap : {uint64_t{1000000000}, uint64_t{0}}) {
        if (cap == 0 && sizeof(mwSize) > 4) continue;
        standin::reset();
        const memorylimit::Scope limit(cap);
        const auto r = standin::call(call(2147483647, 1, 1, 0), 6);
        EXPECT_TRUE(r.failed) << cap;
        EXPECT_EQ(r.message, message::outOfMemory) << cap;
        EXPECT_EQ(countOf("mexCallMATLABWithTrap"), 0u) << cap;
    }
}

// Outputs larger than what is left are refused before any is made: here
// with the memory left capped, to the byte.
TEST(NeighbourRoom, OutputsBeyondTheMemoryLeft) {
    const tolvanik::NeighbourShape largest{2147483647u, 1, 2147483647u, 2147483647u, 0};
    EXPECT_EQ(tolvanik::neighbourOutputBytes(largest), 20ull * 2147483647u + 20);
    const tolvanik::NeighbourShape shape{100, 100, 10000, 50000, 0};
    const uint64_t bytes = tolvanik::neighbourOutputBytes(shape);
    EXPECT_EQ(bytes, 8u * 50000 + 12 * 10000 + 20);
    // The texts, not their addresses, which differ between a DLL and its driver.
    const struct {
        uint64_t left;
        std::string text;
    } cases[] = {{bytes, ""}, {bytes - 1, message::outOfMemory}, {1, message::outOfMemory}};
    for (const auto& c : cases) {
        const memorylimit::Scope limit(c.left);
        const char* got = tolvanik::checkNeighbourRoom(shape);
        EXPECT_EQ(got != nullptr ? got : "", c.text) << c.left;
    }
    // The cap as users write it, each form taken and none ignored.
    const struct {
        const char* cap;
        std::string text;
    } written[] = {{"520020 ", ""},     {"520019\n", message::outOfMemory}, {"520.02kB", ""},
                   {"520kB", message::outOfMemory}, {"507k", message::outOfMemory}, {"0.5M", ""},
                   {"16 gigs", tolvanik::memoryLimitMessage}, {"-1", tolvanik::memoryLimitMessage}};
    for (const auto& c : written) {
        const memorylimit::Scope limit(c.cap);
        const char* got = tolvanik::checkNeighbourRoom(shape);
        EXPECT_EQ(got != nullptr ? got : "", c.text) << '"' << c.cap << '"';
    }
}
