// The "threads", N option of the affinity module through the stand-in host: every faulty name and value with its message, and the outputs the same for every count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "affinity_options.h"
#include "messages.h"
#include "standin.h"

namespace {

namespace optionMessage = tolvanik::affinityOptionMessage;

// Pixel k, counted down the columns, gets (k * 37) % 101 hundredths: 0, 0.37, 0.74, then 111 % 101
// = 10, so 0.10. As 37 and 101 share no factor, a value comes back only after 101 pixels, so
// adjacent pixels of one column differ. The last argument of make is a size in bytes, 8 to a
// double.
mxArray* picture(size_t rows, size_t cols) {
    mxArray* a = standin::make(mxDOUBLE_CLASS, rows, cols, rows * cols * 8);
    double* v = a->storage.data();
    for (size_t k = 0; k < rows * cols; ++k) v[k] = static_cast<double>((k * 37) % 101) / 100.0;
    a->dimensions = 2;
    a->extent = {static_cast<mwSize>(rows), static_cast<mwSize>(cols)};
    return a;
}

// Fills positions 0 to 5 of the argument list, so that whatever a test pushes next is the option's
// name at position 6 and its value at 7. Only the image, the third and the sixth argument vary
// between tests.
std::vector<mxArray*> sixOf(mxArray* image, double radius, double sigmaInt = 0.3) {
    using standin::scalar;
    return {image, scalar(1), scalar(radius), scalar(1), scalar(2), scalar(sigmaInt)};
}

mxArray* text(const char* chars) { return mxCreateString(chars); }

// Compares whole entries of the host's log, so it finds only calls logged under the bare name and
// not those with a slot number after a colon.
size_t countOf(const std::string& routine) {
    return static_cast<size_t>(std::count(standin::calls.begin(), standin::calls.end(), routine));
}

// Holds copies, not pointers into the host's arrays, so that the result of the first call can
// still be compared after later resets.
struct Outputs {
    std::vector<mwIndex> jc, ir;
    std::vector<double> pr, subgrid;

    // The sizes of pr are compared before memcmp, which would otherwise read past the shorter
    // list. memcmp tells 0 from -0 and one NaN from another, which == on doubles does not; the
    // subgrid is compared by value.
    bool sameBits(const Outputs& o) const {
        return jc == o.jc && ir == o.ir && pr.size() == o.pr.size() && subgrid == o.subgrid &&
               std::memcmp(pr.data(), o.pr.data(), pr.size() * sizeof(double)) == 0;
    }
};

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failed call or with fewer than two outputs the result is empty, which cannot equal
// a filled one.
Outputs outputsOf(const standin::Result& r) {
    Outputs o;
    EXPECT_FALSE(r.failed) << r.message;
    if (r.failed || r.outputs.size() < 2) return o;
    const mxArray* W = r.outputs[0];
    o.jc.assign(W->jc.begin(), W->jc.end());
    // The last column start is the number of entries in use. ir and the storage may have room for
    // more, so only this many are copied and spare room cannot make two equal results differ.
    const size_t entries = static_cast<size_t>(o.jc.back());
    o.ir.assign(W->ir.begin(), W->ir.begin() + entries);
    const double* pr = W->storage.data();
    o.pr.assign(pr, pr + entries);
    const mxArray* s = r.outputs[1];
    const double* sv = s->storage.data();
    o.subgrid.assign(sv, sv + s->rows * s->cols);
    return o;
}

}  // namespace

// Names that are not "threads", a name without its value, and values that are
// not a positive whole number: each with its message, and nothing made.
TEST(AffinityOptions, EachFaultyNameAndValue) {
    using Maker = mxArray* (*)();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    (void)nan;
    (void)inf;
    // A std::string, so that the rows below can append the offending value with +.
    const std::string threadsText = optionMessage::threads;
    // Makers instead of arrays, so that each case builds its inputs after its own reset. They
    // capture nothing and so convert to plain function pointers, of which value may be null. A
    // real double scalar that is refused is quoted in the message, as in ", not 2.5"; an input of
    // another class or shape, or a complex one, gets the bare text.
    const struct {
        const char* what;
        Maker name;
        Maker value;  // null: no value given
        std::string text;
    } cases[] = {
        {"the name alone", [] { return text("threads"); }, nullptr, optionMessage::name},
        {"a shorter name", [] { return text("thread"); }, [] { return standin::scalar(2); }, optionMessage::name},
        {"a longer name", [] { return text("threadsx"); }, [] { return standin::scalar(2); }, optionMessage::name},
        {"a name of 16 characters", [] { return text("threadsthreadsth"); }, [] { return standin::scalar(2); },
         optionMessage::name},
        {"an empty name", [] { return text(""); }, [] { return standin::scalar(2); }, optionMessage::name},
        {"a number for the name", [] { return standin::scalar(8); }, [] { return standin::scalar(2); },
         optionMessage::name},
        {"a number alone", [] { return standin::scalar(8); }, nullptr, optionMessage::name},
        {"a column of characters", [] { mxArray* a = text("threads"); a->rows = 7; a->cols = 1; return a; },
         [] { return standin::scalar(2); }, optionMessage::name},
        {"a cell for the name", [] { return standin::make(mxCELL_CLASS, 1, 1, 8); }, [] { return standin::scalar(2); },
         optionMessage::name},
        {"a handle for the name", [] { return standin::make(mxFUNCTION_CLASS, 1, 1, 0); },
         [] { return standin::scalar(2); }, optionMessage::name},
        {"0", [] { return text("threads"); }, [] { return standin::scalar(0); }, threadsText + ", not 0"},
        {"-3", [] { return text("threads"); }, [] { return standin::scalar(-3); }, threadsText + ", not -3"},
        {"2.5", [] { return text("threads"); }, [] { return standin::scalar(2.5); }, threadsText + ", not 2.5"},
        {"0.5", [] { return text("threads"); }, [] { return standin::scalar(0.5); }, threadsText + ", not 0.5"},
        {"Inf", [] { return text("threads"); }, [] { return standin::scalar(std::numeric_limits<double>::infinity()); },
         threadsText + ", not Inf"},
        {"NaN", [] { return text("threads"); }, [] { return standin::scalar(std::numeric_limits<double>::quiet_NaN()); },
         threadsText + ", not NaN"},
        {"a row of two", [] { return text("threads"); }, [] { return standin::doubles(1, 2, {2, 2}); }, threadsText},
        {"empty", [] { return text("threads"); }, [] { return standin::doubles(0, 0, {}); }, threadsText},
        {"logical", [] { return text("threads"); }, [] { return standin::make(mxLOGICAL_CLASS, 1, 1, 1); },
         threadsText},
        {"characters", [] { return text("threads"); }, [] { return text("4"); }, threadsText},
        {"complex", [] { return text("threads"); }, [] { mxArray* a = standin::scalar(2); a->complex = true; return a; },
         threadsText},
        {"struct", [] { return text("threads"); }, [] { return standin::make(mxSTRUCT_CLASS, 1, 1, 8); }, threadsText},
        {"object", [] { return text("threads"); }, [] { return standin::make(mxOBJECT_CLASS, 1, 1, 0); }, threadsText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin::reset();
        // The six arguments are sound, so the failure can only come from what is appended after
        // them.
        std::vector<mxArray*> args = sixOf(picture(5, 4), 1);
        args.push_back(c.name());
        // Without a maker the call has seven inputs and ends at the name.
        if (c.value != nullptr) args.push_back(c.value());
        const auto r = standin::call(args, 2);
        // Misuse is held apart from the failure: a call may end with the right message and still
        // have asked the host for something it should not.
        EXPECT_TRUE(r.misuse.empty()) << r.misuse;
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.message, c.text);
        // Both counts are unsigned, so the sum is 0 only if neither routine was called.
        EXPECT_EQ(countOf("mxCreateSparse") + countOf("mexCallMATLABWithTrap"), 0u);
    }
}

// The six arguments are checked first, and more than eight inputs are too many.
TEST(AffinityOptions, AfterTheSixAndNoMoreThanOne) {
    standin::reset();
    // Two faults at once: a sixth argument of -1 and an unknown name without a value. The message
    // of the sixth shows which check runs first.
    std::vector<mxArray*> args = sixOf(picture(5, 4), 1, -1);
    args.push_back(text("speed"));
    auto r = standin::call(args, 2);
    EXPECT_EQ(r.message, std::string(tolvanik::affinityMessage::sigmaInt) + ", not -1");

    standin::reset();
    args = sixOf(picture(5, 4), 1);
    for (double extra : {1.0, 2.0, 3.0}) args.push_back(standin::scalar(extra));
    // Replaces the first extra, 1.0, by a good name. The value 2 then follows it correctly, and
    // the only fault left is the ninth input, 3.
    args[6] = text("threads");
    r = standin::call(args, 2);
    EXPECT_EQ(r.message, tolvanik::neighbourMessage::tooManyInputs);
}

// A call large enough for several blocks: the same bits for every count, in
// any case of the name, and for counts of any numeric class or above the most.
TEST(AffinityOptions, TheSameOutputsForEveryCount) {
    standin::reset();
    const Outputs alone = outputsOf(standin::call(sixOf(picture(128, 160), 2.5), 2));
    // 4 << 15 is 131072 entries. A smaller result might be made in one piece and the comparisons
    // below would prove little; an empty one from a failed call stops here too.
    ASSERT_GT(alone.ir.size(), size_t{4} << 15);
    const struct {
        const char* name;
        mxClassID classId;
        double count;
    } cases[] = {{"threads", mxDOUBLE_CLASS, 1}, {"threads", mxDOUBLE_CLASS, 2}, {"THREADS", mxDOUBLE_CLASS, 3},
                 {"Threads", mxDOUBLE_CLASS, 7}, {"threads", mxDOUBLE_CLASS, 1e9}, {"threads", mxUINT8_CLASS, 5},
                 {"threads", mxINT32_CLASS, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.count << " of class " << c.classId);
        standin::reset();
        std::vector<mxArray*> args = sixOf(picture(128, 160), 2.5);
        args.push_back(text(c.name));
        mxArray* count = standin::scalar(c.count);
        // The scalar made above is a double, so other classes replace it. Here the one byte is
        // copied to the start of the storage, which is an array of doubles. The count 1e9 occurs
        // only in a double row; 5 and 4 fit the narrower types.
        if (c.classId == mxUINT8_CLASS) {
            count = standin::make(mxUINT8_CLASS, 1, 1, 1);
            const uint8_t five = static_cast<uint8_t>(c.count);
            std::memcpy(count->storage.data(), &five, 1);
        } else if (c.classId == mxINT32_CLASS) {
            count = standin::int32s(1, 1, {static_cast<int32_t>(c.count)});
        }
        args.push_back(count);
        // The reference call had no option at all, so the count 1 is compared with the default as
        // well.
        EXPECT_TRUE(outputsOf(standin::call(args, 2)).sameBits(alone));
    }
}
