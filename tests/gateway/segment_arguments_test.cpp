// The checks of tolvanik_segment_graph's arguments and options, host-free: every kind of faulty value with its message, in the order of the slots, and what a call that passes is given.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "messages.h"
#include "segment_arguments.h"
#include "worker_threads.h"

namespace {

using namespace tolvanik;
namespace argMessage = tolvanik::segmentArgumentMessage;

// Builds a 1-by-1 view that passes the shape checks, so a test changes just the value or the
// class. The rest of the view comes from the empty braces, which leave it real and full.
ArrayView number(double x, ArrayClass c = ArrayClass::doubleClass) {
    ArrayView v{};
    v.arrayClass = c;
    v.rows = v.cols = 1;
    v.dimensions = 2;
    v.first = x;
    return v;
}

// Only class, shape and sparsity are set, with no entries behind them: the argument checks are
// tested on the description of the matrix alone.
ArrayView graph(uint64_t rows, uint64_t cols) {
    ArrayView v{};
    v.arrayClass = ArrayClass::doubleClass;
    v.rows = rows;
    v.cols = cols;
    v.dimensions = 2;
    v.sparse = true;
    return v;
}

// A length of 0 gives a 0-by-0 array and not a 1-by-0 one; text(4) gives 1 by 4. No characters are
// stored, so the tests can depend only on the class and the shape.
ArrayView text(uint64_t length) {
    ArrayView v{};
    v.arrayClass = ArrayClass::charClass;
    v.rows = length > 0 ? 1 : 0;
    v.cols = length;
    v.dimensions = 2;
    return v;
}

// A 4 x 5 subgrid's graph, 3 segments, "tile", 0.08, step 2.
struct Args {
    // The values are positional and must stay in the order of the slot constants that the tests
    // index with. The sizes depend on each other: 4 * 5 = 20 pixels, hence a graph of 20 by 20.
    // Changing one alone makes every test that starts from here see a size fault.
    ArrayView a[segmentSlotCount] = {graph(20, 20), number(4), number(5), number(3), text(4), number(0.08), number(2)};
};

// A check's message as text, to compare with another: the same text may lie
// at two addresses where a platform's linker does not fold them (MinGW).
std::string said(const char* message) { return message == nullptr ? "(none)" : message; }

// The outputs come first in the call, then the inputs. Where two counts are wrong, the order
// decides: 4 outputs with 12 inputs is reported as too many inputs, 4 outputs with 6 inputs as too
// many outputs, and too few inputs only when neither applies. The passing calls mark the limits: 3
// outputs, and 7 to 11 inputs, which is seven slots and two name and value pairs.
TEST(SegmentArguments, CountsInOctavesOrder) {
    EXPECT_EQ(said(checkSegmentCounts(1, 6)), argMessage::usage);
    EXPECT_EQ(said(checkSegmentCounts(1, 0)), argMessage::usage);
    EXPECT_EQ(said(checkSegmentCounts(4, 6)), neighbourMessage::tooManyOutputs);
    EXPECT_EQ(said(checkSegmentCounts(4, 12)), neighbourMessage::tooManyInputs);
    EXPECT_EQ(checkSegmentCounts(3, 7), nullptr);
    EXPECT_EQ(checkSegmentCounts(0, 11), nullptr);
}

// The edits to args add up: each later check runs with the empty name, and the last also with the
// step of another class. A failure near the end can therefore come from an earlier edit.
TEST(SegmentArguments, AGoodCallIsGivenItsValues) {
    Args args;
    SegmentGraphCall call{};
    ASSERT_EQ(checkSegmentArguments(args.a, call), nullptr);
    EXPECT_EQ(call.subRows, 4u);
    EXPECT_EQ(call.subCols, 5u);
    EXPECT_EQ(call.segments, 3u);
    EXPECT_EQ(call.sigmaInt, 0.08);
    EXPECT_EQ(call.step, 2u);
    // An empty name, of any empty shape, is a name too.
    args.a[segmentNameSlot] = text(0);
    EXPECT_EQ(checkSegmentArguments(args.a, call), nullptr);
    // A numeric class other than double for the numbers, as the m-file passes them.
    args.a[segmentCountSlot] = number(3, ArrayClass::otherNumeric);
    args.a[segmentStepSlot] = number(2, ArrayClass::int32Class);
    EXPECT_EQ(checkSegmentArguments(args.a, call), nullptr);
    // The most segments that 32 bits hold.
    args.a[segmentCountSlot] = number(4294967295.0);
    // 4294967295 is 2^32 - 1, which a double holds exactly, so the value must arrive unrounded.
    // The next whole number is refused in the test of faulty values.
    EXPECT_EQ(checkSegmentArguments(args.a, call), nullptr);
    EXPECT_EQ(call.segments, 4294967295u);
}

TEST(SegmentArguments, EachFaultyValueWithItsMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Takes the view by value and returns the changed copy. The lambdas passed to it capture
    // nothing, which is what lets them convert to a plain function pointer.
    auto with = [](ArrayView v, void (*change)(ArrayView&)) {
        change(v);
        return v;
    };
    // Each of these keeps the matching size of 20 by 20 and departs from a good graph in one
    // property, so that the class message cannot be mistaken for the size message.
    ArrayView full = graph(20, 20), complex = graph(20, 20), logical = graph(20, 20), int64 = graph(20, 20);
    full.sparse = false;
    complex.complex = true;
    logical.arrayClass = ArrayClass::logicalClass;
    int64.arrayClass = ArrayClass::otherNumeric;
    ArrayView cell{};
    cell.arrayClass = ArrayClass::other;
    cell.rows = cell.cols = 1;
    cell.dimensions = 2;
    ArrayView threeD = graph(20, 20);
    threeD.dimensions = 3;
    const ArrayView complexNumber = with(number(3), [](ArrayView& v) { v.complex = true; });
    // The first value stays a sound 3, so only the shape of 1 by 2 can be the reason for the
    // refusal.
    const ArrayView row = with(number(3), [](ArrayView& v) { v.cols = 2; });
    // Four characters as a 4-by-1 column: the same length as the good name, refused for its
    // orientation.
    ArrayView column = text(4);
    column.rows = 4;
    column.cols = 1;
    struct Case {
        int slot;
        ArrayView value;
        const char* message;
    };
    // Some values sit right at a limit. With 4 rows, 536870912 columns make 2^31 pixels, one too
    // many. A graph of 20 by 21 is not square, while 21 by 21 is square but does not match the 20
    // pixels. For the segment count, infinity gets the message for a bad count, whereas 1e300 and
    // 2^32 get the one for a count too large.
    const std::vector<Case> cases = {
        {segmentGraphSlot, full, argMessage::graphClass},
        {segmentGraphSlot, complex, argMessage::graphClass},
        {segmentGraphSlot, logical, argMessage::graphClass},
        {segmentGraphSlot, int64, argMessage::graphClass},
        {segmentGraphSlot, cell, argMessage::graphClass},
        {segmentGraphSlot, threeD, argMessage::graphClass},
        {segmentGraphSlot, text(20), argMessage::graphClass},
        {segmentSubRowsSlot, number(0), argMessage::subgridSize},
        {segmentSubRowsSlot, number(2.5), argMessage::subgridSize},
        {segmentSubRowsSlot, number(nan), argMessage::subgridSize},
        {segmentSubRowsSlot, number(inf), argMessage::subgridSize},
        {segmentSubRowsSlot, number(1, ArrayClass::logicalClass), argMessage::subgridSize},
        {segmentSubRowsSlot, row, argMessage::subgridSize},
        {segmentSubColsSlot, number(-5), argMessage::subgridSize},
        {segmentSubColsSlot, complexNumber, argMessage::subgridSize},
        // A product past 2^31 - 1, each factor within it; the labels are 32-bit.
        {segmentSubColsSlot, number(536870912), argMessage::subgridSize},
        {segmentGraphSlot, graph(20, 21), argMessage::graphSize},
        {segmentGraphSlot, graph(21, 21), argMessage::graphSize},
        {segmentGraphSlot, graph(0, 0), argMessage::graphSize},
        {segmentCountSlot, number(1), segmentMessage::segments},
        {segmentCountSlot, number(2.5), segmentMessage::segments},
        {segmentCountSlot, number(nan), segmentMessage::segments},
        {segmentCountSlot, number(inf), segmentMessage::segments},
        {segmentCountSlot, number(-3), segmentMessage::segments},
        {segmentCountSlot, number(3, ArrayClass::charClass), segmentMessage::segments},
        {segmentCountSlot, number(4294967296.0), argMessage::segmentsLarge},
        {segmentCountSlot, number(1e300), argMessage::segmentsLarge},
        {segmentNameSlot, number(3), argMessage::name},
        {segmentNameSlot, column, argMessage::name},
        {segmentNameSlot, cell, argMessage::name},
        {segmentSigmaIntSlot, number(0), affinityMessage::sigmaInt},
        {segmentSigmaIntSlot, number(-0.1), affinityMessage::sigmaInt},
        {segmentSigmaIntSlot, number(nan), affinityMessage::sigmaInt},
        {segmentSigmaIntSlot, number(inf), affinityMessage::sigmaInt},
        {segmentSigmaIntSlot, text(3), affinityMessage::sigmaInt},
        {segmentStepSlot, number(0), neighbourMessage::step},
        {segmentStepSlot, number(1.5), neighbourMessage::step},
        {segmentStepSlot, number(inf), neighbourMessage::step},
    };
    for (const Case& c : cases) {
        // Fresh arguments for each case, so that the value put in the slot is the only fault.
        Args args;
        args.a[c.slot] = c.value;
        SegmentGraphCall call{};
        const char* fault = checkSegmentArguments(args.a, call);
        // Compares the characters and not the addresses, and a null fault fails the expectation
        // instead of crashing.
        EXPECT_STREQ(fault, c.message) << "slot " << c.slot;
    }
    // In the order of the slots: the first faulty one is named.
    Args args;
    // Set from the last slot to the first, so the order of assignment cannot explain the result.
    // With 0 rows the graph's size cannot match either, yet the subgrid message wins: the graph's
    // class is checked before the subgrid, its size after.
    args.a[segmentStepSlot] = number(0);
    args.a[segmentCountSlot] = number(1);
    args.a[segmentSubRowsSlot] = number(0);
    SegmentGraphCall call{};
    EXPECT_EQ(said(checkSegmentArguments(args.a, call)), argMessage::subgridSize);
    args.a[segmentGraphSlot] = full;
    EXPECT_EQ(said(checkSegmentArguments(args.a, call)), argMessage::graphClass);
}

// The loop copies each character before testing it, so the terminator is copied too and the body
// stays empty. The text must fit name.text with its terminator.
OptionName optionName(const char* text) {
    OptionName name{};
    name.isText = true;
    for (int k = 0; (name.text[k] = text[k]) != '\0'; ++k) {
    }
    return name;
}

TEST(SegmentArguments, OptionsInAnyOrderAndCase) {
    struct Case {
        std::vector<const char*> names;
        std::vector<ArrayView> values;
        uint32_t threads;
        bool progress;
    };
    // Without options, threads stays 0 and progress false. A thread count of 100000 is no fault
    // but is lowered to maxWorkerThreads, and progress takes a logical or a plain 0 or 1.
    const std::vector<Case> cases = {
        {{}, {}, 0, false},
        {{"threads"}, {number(3)}, 3, false},
        {{"PROGRESS"}, {number(1, ArrayClass::logicalClass)}, 0, true},
        {{"Progress", "threads"}, {number(0), number(2)}, 2, false},
        {{"threads", "progress"}, {number(100000), number(1)}, maxWorkerThreads, true},
    };
    for (const Case& c : cases) {
        OptionName names[segmentOptionCount] = {};
        ArrayView values[segmentOptionCount] = {};
        for (size_t k = 0; k < c.names.size(); ++k) {
            names[k] = optionName(c.names[k]);
            values[k] = c.values[k];
        }
        SegmentGraphCall call{};
        AffinityText text;
        // Each option adds a name and a value: one gives 7 + 2 = 9 inputs, two give 11.
        const int inputs = segmentSlotCount + 2 * static_cast<int>(c.names.size());
        ASSERT_EQ(checkSegmentOptions(inputs, names, values, call, text), nullptr) << inputs;
        EXPECT_EQ(call.progress, c.progress);
        EXPECT_EQ(call.threads, c.threads);
    }
}

TEST(SegmentArguments, FaultyOptionsWithTheirMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ArrayView pair = number(1);
    pair.cols = 2;
    ArrayView complex = number(1);
    complex.complex = true;
    struct Case {
        // Written out here and not computed from the names, so that a case can have a name without
        // its value, as with 8 or 10 inputs.
        int inputs;
        std::vector<const char*> names;
        std::vector<ArrayView> values;
        std::string message;
    };
    // A repeated option is refused even when both values agree, and so is a name that merely
    // begins like a known one. The threads message ends with the offending value when that is a
    // number, but stands alone for a char.
    const std::vector<Case> cases = {
        {8, {"threads"}, {}, argMessage::optionName},
        {10, {"threads", "progress"}, {number(2)}, argMessage::optionName},
        {9, {"thread"}, {number(2)}, argMessage::optionName},
        {9, {"sigmaInt"}, {number(2)}, argMessage::optionName},
        {11, {"threads", "threads"}, {number(2), number(3)}, argMessage::optionName},
        {11, {"progress", "progress"}, {number(1), number(1)}, argMessage::optionName},
        {9, {"threads"}, {number(0)}, std::string(affinityOptionMessage::threads) + ", not 0"},
        {9, {"threads"}, {number(2.5)}, std::string(affinityOptionMessage::threads) + ", not 2.5"},
        {9, {"threads"}, {number(nan)}, std::string(affinityOptionMessage::threads) + ", not NaN"},
        {9, {"threads"}, {number(1, ArrayClass::charClass)}, affinityOptionMessage::threads},
        {9, {"progress"}, {number(2)}, argMessage::progress},
        {9, {"progress"}, {number(nan)}, argMessage::progress},
        {9, {"progress"}, {pair}, argMessage::progress},
        {9, {"progress"}, {complex}, argMessage::progress},
        {9, {"progress"}, {number(1, ArrayClass::charClass)}, argMessage::progress},
        {9, {"progress"}, {number(1, ArrayClass::other)}, argMessage::progress},
    };
    for (const Case& c : cases) {
        OptionName names[segmentOptionCount] = {};
        ArrayView values[segmentOptionCount] = {};
        for (size_t k = 0; k < c.names.size(); ++k) names[k] = optionName(c.names[k]);
        // A loop of its own, since there may be fewer values than names; the values left over stay
        // empty.
        for (size_t k = 0; k < c.values.size(); ++k) values[k] = c.values[k];
        SegmentGraphCall call{};
        AffinityText text;
        const char* fault = checkSegmentOptions(c.inputs, names, values, call, text);
        // Must stop the test on null, because the next line builds a std::string from the pointer.
        ASSERT_NE(fault, nullptr) << c.message;
        EXPECT_EQ(std::string(fault), c.message);
    }
    // A name that is no text (a number where the name should be).
    OptionName names[segmentOptionCount] = {};
    // The value 2 would be sound for threads, which leaves the name as the only fault.
    ArrayView values[segmentOptionCount] = {number(2), {}};
    SegmentGraphCall call{};
    AffinityText text;
    EXPECT_EQ(said(checkSegmentOptions(9, names, values, call, text)), argMessage::optionName);
}

}  // namespace
