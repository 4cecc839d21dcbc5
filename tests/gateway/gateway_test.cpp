// The MEX gateway through the stand-in host: the order of the checks, the messages, the output, the warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "memory_limit.h"
#include "standin.h"

namespace {

// Positions of the inputs in the argument list, in calling order from 0. The numbers count as much
// as the names: the tests below match call log entries such as "mxIsUint32:1" and "mxGetScalar:9"
// against them, and the message table for values without numbers is indexed by them. Moving a slot
// means changing those strings and that table too.
enum Slot { image, nbrIndex, nbrStart, unitDist2, sigmaDist, sigmaInt, unused, subgrid, subRows, subCols, nbrRow };

// The worked example: a 2-by-2 image and its two diagonal pixels.
std::vector<mxArray*> example() {
    using namespace standin;
    // Arrays are column-major and pixel indices count from 1, so pixels 1 and 4 are the values 10
    // and 50. Column j owns the list entries from nbrStart[j] up to nbrStart[j + 1], here 0 to 2
    // and 2 to 4, and nbrRow counts rows from 0. The cross weight is exp(-18): the squared
    // distance 2 at scale 1 gives 2, and the difference 40 at scale 10 gives 1600 / 100 = 16.
    return {doubles(2, 2, {10, 20, 30, 50}),
            uint32s(1, 4, {1, 4, 1, 4}),
            uint32s(1, 3, {0, 2, 4}),
            scalar(0),
            scalar(1),
            scalar(10),
            doubles(0, 0, {}),
            doubles(2, 1, {1, 4}),
            scalar(2),
            scalar(1),
            int32s(1, 4, {0, 1, 0, 1})};
}

// These three readers follow the pointer without a test, so a caller first makes sure that the
// call succeeded and left an output.
std::vector<mwIndex> jc(const mxArray* a) { return a->jc; }
// The matrix may have room for more entries than it uses, for instance when repeated rows were
// merged. The last column start is the number in use, and cutting there keeps leftover room out of
// the comparison.
std::vector<mwIndex> ir(const mxArray* a) { return {a->ir.begin(), a->ir.begin() + a->jc.back()}; }
// Cut at the same count as the row indices, so that the two vectors pair up entry by entry.
std::vector<double> pr(const mxArray* a) { return {a->storage.begin(), a->storage.begin() + a->jc.back()}; }

// Index of the first log entry equal to the whole string, or calls.size() if there is none.
// Equality with calls.size() therefore means that the call was never made, and a call that is
// missing can never pass as coming before another.
size_t position(const std::string& call) {
    return static_cast<size_t>(std::find(standin::calls.begin(), standin::calls.end(), call) - standin::calls.begin());
}

class Gateway : public ::testing::Test {
protected:
    void SetUp() override { standin::reset(); }
};

}  // namespace

// The call is made with no output asked for and with one: a host still takes the first output when
// the count is 0, so the matrix must be there both times.
TEST_F(Gateway, WorkedExample) {
    for (int nlhs : {0, 1}) {
        auto args = example();
        const auto r = standin::call(args, nlhs);
        // Fatal checks, since the lines after them read through the output pointer.
        ASSERT_FALSE(r.failed) << r.message;
        ASSERT_NE(r.output, nullptr);
        EXPECT_TRUE(r.output->sparse);
        EXPECT_EQ(r.output->rows, 2u);
        EXPECT_EQ(r.output->cols, 2u);
        EXPECT_EQ(jc(r.output), (std::vector<mwIndex>{0, 2, 4}));
        EXPECT_EQ(ir(r.output), (std::vector<mwIndex>{0, 1, 0, 1}));
        // Compared exactly, not within a tolerance: the weights must be the very doubles that
        // std::exp gives here.
        EXPECT_EQ(pr(r.output), (std::vector<double>{1, std::exp(-18.0), std::exp(-18.0), 1}));
        EXPECT_EQ(standin::printed, "");
    }
}

TEST_F(Gateway, OnlyTheSixChecksAndTheModulesOwnStandBetweenACallAndItsResult) {
    auto args = example();
    // Another class and another value than the example's empty array, neither of which may change
    // the result.
    args[unused] = standin::uint32s(1, 1, {99});
    args.push_back(standin::scalar(12));  // a twelfth input is ignored
    // Truncated, this gives 2 * 1 = 2 elements, which is what the subgrid holds; rounded up to 3
    // it would fail the size check.
    args[subRows] = standin::scalar(2.9);  // truncated to 2
    args[subCols] = standin::uint32s(1, 1, {1});
    // A column instead of a row: the shape of the list does not matter, only its three elements.
    args[nbrStart] = standin::uint32s(3, 1, {0, 2, 4});
    args[nbrRow] = standin::uint32s(1, 4, {0, 1, 0, 1});
    const auto r = standin::call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(pr(r.output), (std::vector<double>{1, std::exp(-18.0), std::exp(-18.0), 1}));
    // The unused slot is never looked at, and only the five scalar slots are
    // asked for a scalar: a host may warn when asked that of a larger array.
    for (const std::string& c : standin::calls) {
        // A log entry ends in a colon and the slot it asked about, and 6 is the unused slot. The
        // length test comes first because size() - 2 would wrap for a shorter entry and compare
        // would then throw.
        EXPECT_TRUE(c.size() < 2 || c.compare(c.size() - 2, 2, ":6") != 0) << c;
        if (c.compare(0, 12, "mxGetScalar:") == 0) {
            // The text from character 12 on is the slot number. Only the five single digits can be
            // found in the list; a slot such as 10 is no substring of it and fails.
            EXPECT_NE(std::string("3 4 5 8 9").find(c.substr(12)), std::string::npos) << c;
        }
    }
    // Keeps the loop above from passing on nothing: at least the read of subCols must stand in the
    // log under this form of name.
    EXPECT_NE(position("mxGetScalar:9"), standin::calls.size());
}

TEST_F(Gateway, EachFaultEndsTheCallWithItsMessageInTheOrderOfTheChecks) {
    using namespace standin;
    // Most rows spoil one thing in a fresh example. The first and the third row spoil two, and the
    // expected message shows which check comes first. In the rows on starts, {0, 4, 2} and {0, 3,
    // 2} stay within the four listed entries, yet the first column alone holds 4 or 3 entries
    // where the last position promises 2.
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas in the table can capture nothing. The output
        // count comes by reference because two of the rows change it.
        void (*spoil)(std::vector<mxArray*>&, int& nlhs);
        const char* message;
    } cases[] = {
        {"ten inputs and two outputs", [](auto& a, int& n) { a.pop_back(); n = 2; }, "Eleven input arguments required"},
        {"two outputs", [](auto&, int& n) { n = 2; }, "Too many output arguments"},
        {"subgrid too long, index of class double",
         [](auto& a, int&) { a[subgrid] = doubles(3, 1, {1, 2, 3}); a[nbrIndex] = doubles(1, 4, {1, 4, 1, 4}); },
         "Error in the size of the subgrid"},
        {"subCount 6 from 2.9 by 3", [](auto& a, int&) { a[subRows] = scalar(2.9); a[subCols] = scalar(3); },
         "Error in the size of the subgrid"},
        {"index of class double", [](auto& a, int&) { a[nbrIndex] = doubles(1, 4, {1, 4, 1, 4}); },
         "Index pair shall be of type UINT32"},
        {"start of class double", [](auto& a, int&) { a[nbrStart] = doubles(1, 3, {0, 2, 4}); },
         "Index pair shall be of type UINT32"},
        {"start too short", [](auto& a, int&) { a[nbrStart] = uint32s(1, 2, {0, 2}); }, "Wrong index representation"},
        {"start empty with no subgrid",
         [](auto& a, int&) { a[subRows] = scalar(0); a[subgrid] = doubles(0, 0, {}); a[nbrStart] = uint32s(0, 0, {}); },
         "Wrong index representation"},
        // The module's own checks.
        {"empty subRows", [](auto& a, int&) { a[subRows] = doubles(0, 0, {}); },
         "Subgrid dimensions shall be non-empty real numeric arrays"},
        {"subCols a string", [](auto& a, int&) { a[subCols] = make(mxCHAR_CLASS, 1, 1, 2); },
         "Subgrid dimensions shall be non-empty real numeric arrays"},
        {"complex subRows", [](auto& a, int&) { a[subRows]->complex = true; },
         "Subgrid dimensions shall be non-empty real numeric arrays"},
        {"uint8 image", [](auto& a, int&) { a[image] = make(mxUINT8_CLASS, 2, 2, 4); },
         "Image shall be a real full array of type DOUBLE"},
        {"complex index", [](auto& a, int&) { a[nbrIndex]->complex = true; }, "Index pair shall be real full arrays"},
        {"sparse start", [](auto& a, int&) { a[nbrStart]->sparse = true; }, "Index pair shall be real full arrays"},
        {"sparse image", [](auto& a, int&) { a[image]->sparse = true; }, "Image shall be a real full array of type DOUBLE"},
        {"colour image",
         [](auto& a, int&) { a[image] = doubles(2, 6, std::vector<double>(12, 1.0)); a[image]->dimensions = 3; },
         "Image shall be a two-dimensional array of one channel"},
        {"int32 subgrid", [](auto& a, int&) { a[subgrid] = int32s(2, 1, {1, 4}); },
         "Subgrid shall be a real full array of type DOUBLE"},
        {"double rows", [](auto& a, int&) { a[nbrRow] = doubles(1, 4, {0, 1, 0, 1}); },
         "Neighbour rows shall be a real full array of type INT32 or UINT32"},
        {"complex rows", [](auto& a, int&) { a[nbrRow]->complex = true; },
         "Neighbour rows shall be a real full array of type INT32 or UINT32"},
        {"empty distance limit", [](auto& a, int&) { a[unitDist2] = doubles(0, 1, {}); },
         "Distance limit and scales shall be non-empty numeric arrays"},
        {"scale a cell", [](auto& a, int&) { a[sigmaInt] = make(mxCELL_CLASS, 1, 1, 8); },
         "Distance limit and scales shall be non-empty numeric arrays"},
        {"2^31 neighbours", [](auto& a, int&) { a[nbrIndex]->cols = size_t(1) << 31; a[nbrIndex]->rows = 1; },
         "Input arrays shall have fewer than 2^31 elements"},
        {"image of no rows", [](auto& a, int&) { a[image] = doubles(0, 4, {}); },
         "Image shall have at least one row for a non-empty subgrid"},
        {"index list too short", [](auto& a, int&) { a[nbrIndex] = uint32s(1, 3, {1, 4, 1}); },
         "Index representation points past the end of the neighbour lists"},
        {"row list too short", [](auto& a, int&) { a[nbrRow] = int32s(1, 3, {0, 1, 0}); },
         "Index representation points past the end of the neighbour lists"},
        {"capacity past the lists", [](auto& a, int&) { a[nbrStart] = uint32s(1, 3, {0, 2, 4000000000u}); },
         "Index representation points past the end of the neighbour lists"},
        {"start that goes back", [](auto& a, int&) { a[nbrStart] = uint32s(1, 3, {0, 4, 2}); },
         "Index representation holds more entries than its last position"},
        {"one entry past the last position", [](auto& a, int&) { a[nbrStart] = uint32s(1, 3, {0, 3, 2}); },
         "Index representation holds more entries than its last position"},
        {"row past the order", [](auto& a, int&) { a[nbrRow] = int32s(1, 4, {0, 1, 0, 2}); },
         "Neighbour rows shall lie between 0 and the subgrid size minus 1"},
        {"negative row", [](auto& a, int&) { a[nbrRow] = int32s(1, 4, {0, -1, 0, 1}); },
         "Neighbour rows shall lie between 0 and the subgrid size minus 1"},
        {"uint32 row read as negative", [](auto& a, int&) { a[nbrRow] = uint32s(1, 4, {0, 1, 0, 0x80000000u}); },
         "Neighbour rows shall lie between 0 and the subgrid size minus 1"},
    };
    for (const auto& c : cases) {
        reset();
        auto args = example();
        int nlhs = 1;
        // Runs before the call and may replace arrays, shorten the argument list or change nlhs.
        c.spoil(args, nlhs);
        const auto r = call(args, nlhs);
        EXPECT_TRUE(r.failed) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.misuse, "") << c.what;
        EXPECT_EQ(r.output, nullptr) << c.what;
        // No output matrix was ever asked for, so the checks all come before the result is made.
        EXPECT_EQ(position("mxCreateSparse"), calls.size()) << c.what;
    }
}

TEST_F(Gateway, AnArrayWhoseCountWrapsToTheRightOneIsStillTooLarge) {
    // 2^32 + 2 elements count as 2 at 32 bits, as the subgrid should have.
    if (sizeof(size_t) < 8) GTEST_SKIP() << "no such array on a 32-bit host";
    auto args = example();
    // Shifted in two steps because a single shift by 32 is undefined where size_t has 32 bits, and
    // this line is compiled there too although the test is skipped.
    args[subgrid]->rows = (size_t(1) << 16 << 16) + 2;
    const auto r = standin::call(args);
    // A count cut to 32 bits would be 2, pass the size check and let the call run on. The message
    // must be that of the limit on elements.
    EXPECT_EQ(r.message, "Input arrays shall have fewer than 2^31 elements");
    EXPECT_EQ(r.output, nullptr);
}

// With the index list wrong, the class of the starts must still be asked, so the two questions may
// not be joined by an operator that stops at the first failure.
TEST_F(Gateway, BothClassQuestionsComeBeforeTheDecision) {
    for (Slot wrong : {nbrIndex, nbrStart}) {
        standin::reset();
        auto args = example();
        // Changes only the class tag; the data and the dimensions stay as they were.
        args[wrong]->classId = mxDOUBLE_CLASS;
        const auto r = standin::call(args);
        EXPECT_EQ(r.message, "Index pair shall be of type UINT32");
        // If a question was never asked, its position is the size of the log, which is not below
        // this one, and the comparison fails.
        const size_t error = position("mexErrMsgTxt");
        EXPECT_LT(position("mxIsUint32:1"), error);
        EXPECT_LT(position("mxIsUint32:2"), error);
    }
}

TEST_F(Gateway, TheOutputIsStoredBeforeItsNullTest) {
    auto args = example();
    standin::failCreate = true;
    // The output slot starts out holding a scalar of -1. It can be null afterwards only if the
    // failed result was stored over it before the test for null ended the call.
    const auto r = standin::call(args, 1, standin::scalar(-1));
    EXPECT_EQ(r.message, "Not enough memory for the output matrix");
    EXPECT_EQ(r.output, nullptr);
}

// A result larger than the memory left is refused before it is made, with
// the message of a host that cannot make it: a double and an index per entry
// and an index per column start, twice, for the copy that Octave makes on
// return.
TEST_F(Gateway, AResultBeyondTheMemoryLeftIsNeverMade) {
    // With an 8-byte mwIndex this is 2 * (16 * 4 + 8 * 3) = 2 * 88 = 176 bytes; with a 4-byte one
    // it is 2 * (12 * 4 + 4 * 3) = 120.
    const uint64_t bytes = 2 * ((8 + sizeof(mwIndex)) * 4 + sizeof(mwIndex) * 3);
    // The two sides of the limit: exactly enough memory must pass, and one byte less must be
    // refused.
    for (uint64_t left : {bytes, bytes - 1}) {
        standin::reset();
        // Declared inside the loop, so that one limit holds for one turn only.
        const memorylimit::Scope limit(left);
        auto args = example();
        const auto r = standin::call(args);
        if (left == bytes) {
            EXPECT_FALSE(r.failed) << r.message;
            continue;
        }
        EXPECT_EQ(r.message, "Not enough memory for the output matrix");
        // The refusal comes from the estimate alone, without trying the host's allocation first.
        EXPECT_EQ(position("mxCreateSparse"), standin::calls.size());
        EXPECT_EQ(r.output, nullptr);
    }
}

// The cap as users write it, each form taken, none ignored: a cap that is not
// a size ends the call with its own message, before anything is made.
TEST_F(Gateway, TheCapInTheFormsUsersWrite) {
    // The same need as in the test before, 176 or 120 bytes. The caps of a tenth of a kilobyte lie
    // below it and 1kB lies above it, whether a kilobyte is taken as 1000 or 1024 bytes.
    const uint64_t bytes = 2 * ((8 + sizeof(mwIndex)) * 4 + sizeof(mwIndex) * 3);
    const std::string notEnough = "Not enough memory for the output matrix";
    const struct {
        std::string cap, message;
    } cases[] = {{std::to_string(bytes) + " ", ""},
                 {" " + std::to_string(bytes - 1) + "\t", notEnough},
                 {"0.1kB", notEnough},
                 {"0.1k", notEnough},
                 {"1kB", ""},
                 {"16G", ""},
                 {"", ""},
                 {"16 gigs", tolvanik::memoryLimitMessage},
                 {"1e9", tolvanik::memoryLimitMessage}};
    for (const auto& c : cases) {
        standin::reset();
        const memorylimit::Scope limit(c.cap.c_str());
        auto args = example();
        const auto r = standin::call(args);
        // A call that succeeds counts as having no message, so one comparison covers both
        // outcomes.
        EXPECT_EQ(r.failed ? r.message : "", c.message) << '"' << c.cap << '"';
        if (r.failed) EXPECT_EQ(position("mxCreateSparse"), standin::calls.size());
    }
}

TEST_F(Gateway, NoSubgridGivesAnEmptyMatrix) {
    auto args = example();
    args[subRows] = standin::scalar(0);
    args[subgrid] = standin::doubles(1, 0, {});
    // No columns still need one start. It is 3 rather than 0 here, and the output's single column
    // start must nevertheless be 0: the offset of the lists is not carried into the result.
    args[nbrStart] = standin::uint32s(1, 1, {3});
    const auto r = standin::call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(r.output->rows, 0u);
    EXPECT_EQ(r.output->cols, 0u);
    EXPECT_EQ(jc(r.output), (std::vector<mwIndex>{0}));
}

TEST_F(Gateway, TheWarningIsPrintedAndTheCallGoesOn) {
    auto args = example();
    // Pixel indices run from 1 to 4 in this image, so 0 and 5 lie just outside at either end, and
    // the warning is printed once for each.
    args[subgrid] = standin::doubles(2, 1, {0, 5});
    const auto r = standin::call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(standin::printed, "badddddd!badddddd!");
    const auto w = pr(r.output);
    // Without this a result with no entries would pass the loop below.
    ASSERT_EQ(w.size(), 4u);
    // Every pair here is beyond the limit, so every weight is undefined.
    for (double v : w) EXPECT_TRUE(std::isnan(v));
}

TEST_F(Gateway, RowsAreLeftInOrder) {
    auto args = example();
    // The first column lists row 1 with weight 1, then row 0 with exp(-18), and must come out
    // sorted with each weight still beside its row. The second lists row 1 twice, with exp(-18)
    // and 1, and must come out as one entry holding the sum. That leaves three entries, hence the
    // column starts 0, 2, 3.
    args[nbrRow] = standin::uint32s(1, 4, {1, 0, 1, 1});
    const auto r = standin::call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(jc(r.output), (std::vector<mwIndex>{0, 2, 3}));
    EXPECT_EQ(ir(r.output), (std::vector<mwIndex>{0, 1, 1}));
    EXPECT_EQ(pr(r.output), (std::vector<double>{std::exp(-18.0), 1, 1 + std::exp(-18.0)}));
}

TEST_F(Gateway, ValuesWithoutNumbersInAnySlotAreNeverAskedForData) {
    // A real host may stop the process when asked for the data of a function
    // handle or an object, or fail the scalar read of a cell or a struct.
    const char* const message[] = {
        "Image shall be a real full array of type DOUBLE",
        "Index pair shall be of type UINT32",
        "Index pair shall be of type UINT32",
        "Distance limit and scales shall be non-empty numeric arrays",
        "Distance limit and scales shall be non-empty numeric arrays",
        "Distance limit and scales shall be non-empty numeric arrays",
        nullptr,  // the unused slot: the call goes on
        "Subgrid shall be a real full array of type DOUBLE",
        "Subgrid dimensions shall be non-empty real numeric arrays",
        "Subgrid dimensions shall be non-empty real numeric arrays",
        "Neighbour rows shall be a real full array of type INT32 or UINT32",
    };
    for (mxClassID kind : {mxFUNCTION_CLASS, mxOBJECT_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS}) {
        for (int slot = image; slot <= nbrRow; ++slot) {
            standin::reset();
            auto args = example();
            // Two elements, so that as the subgrid it meets the class check.
            args[slot] = standin::make(kind, 2, 1, 16);
            const auto r = standin::call(args);
            const std::string what = "class " + std::to_string(kind) + " in slot " + std::to_string(slot);
            EXPECT_EQ(r.misuse, "") << what;
            // A null message marks the slot where the call must succeed; in the others it must
            // fail.
            EXPECT_EQ(r.failed, message[slot] != nullptr) << what;
            if (message[slot] != nullptr) EXPECT_EQ(r.message, message[slot]) << what;
        }
    }
}

TEST_F(Gateway, DistanceLimitAndScalesAreWhateverTheScalarReadGives) {
    using namespace standin;
    // A logical holds one byte per element, so the value is copied in as bytes; assigning it to an
    // element of the storage would write it in that element's own format.
    auto logical = [](uint8_t v) {
        mxArray* a = make(mxLOGICAL_CLASS, 1, 1, 1);
        std::memcpy(a->storage.data(), &v, 1);
        return a;
    };
    // A character is a 16-bit code here. Code 10 must act as the number 10, the intensity scale of
    // the example.
    auto character = [](uint16_t v) {
        mxArray* a = make(mxCHAR_CLASS, 1, 1, 2);
        std::memcpy(a->storage.data(), &v, 2);
        return a;
    };
    auto args = example();
    args[unitDist2] = logical(0);
    args[sigmaDist] = logical(1);
    args[sigmaInt] = character(10);
    const auto r = call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(pr(r.output), (std::vector<double>{1, std::exp(-18.0), std::exp(-18.0), 1}));

    // true reads as 1: the diagonal pair, at a squared distance of 2, stays Gaussian.
    reset();
    args = example();
    args[unitDist2] = logical(1);
    // A second element of 99 would change the cross weight if it were used, since 1600 / 9801 is
    // far below 16.
    args[sigmaInt] = doubles(2, 1, {10, 99});  // its first element
    EXPECT_EQ(pr(call(args).output), (std::vector<double>{1, std::exp(-18.0), std::exp(-18.0), 1}));
}

TEST_F(Gateway, TheKernelStaysWithinTheRoomThatTheHostMakes) {
    using namespace standin;
    // Hosts that make at most order squared: a start offset asks for 5 in a
    // 2-by-2 matrix, of which the 4 entries fit; repeats that list 5 entries
    // do not fit before they are merged, and the call ends.
    const struct {
        const char* what;
        // The room asked for is the last start, 5 in both cases. With starts {1, 3, 5} the entry
        // before the first start belongs to no column, and its index 9 would lie outside the four
        // pixels. With {0, 3, 5} all five entries are listed, pixel 4 twice in the first column.
        std::vector<uint32_t> start, index;
        std::vector<int32_t> rows;
        bool fits;
    } cases[] = {
        {"start offset", {1, 3, 5}, {9, 1, 4, 1, 4}, {0, 0, 1, 0, 1}, true},
        {"repeats", {0, 3, 5}, {1, 4, 4, 1, 4}, {0, 1, 1, 0, 1}, false},
    };
    for (bool trim : {false, true}) {
        for (const auto& c : cases) {
            reset();
            // Set after the reset, which would clear it.
            trimNzmax = trim;
            auto args = example();
            args[nbrStart] = uint32s(1, 3, c.start);
            args[nbrIndex] = uint32s(1, c.index.size(), c.index);
            args[nbrRow] = int32s(1, c.rows.size(), c.rows);
            const auto r = call(args);
            const std::string what = std::string(c.what) + (trim ? ", trimmed" : "");
            // Only five listed entries in a room of four must fail; the other three combinations
            // must give a matrix.
            if (trim && !c.fits) {
                EXPECT_EQ(r.message, "Not enough memory for the output matrix") << what;
                continue;
            }
            ASSERT_FALSE(r.failed) << what << ": " << r.message;
            // The room is asked for directly after the matrix is made, before any other host call,
            // so that its answer can bound the writes.
            EXPECT_EQ(position("mxGetNzmax"), position("mxCreateSparse") + 1) << what;
            EXPECT_EQ(jc(r.output), (std::vector<mwIndex>{0, 2, 4})) << what;
            EXPECT_EQ(ir(r.output), (std::vector<mwIndex>{0, 1, 0, 1})) << what;
            const double g = std::exp(-18.0);
            // The repeated pair adds up to twice exp(-18) in one entry, which is why both cases
            // end with the same column starts and rows.
            EXPECT_EQ(pr(r.output), (c.fits ? std::vector<double>{1, g, g, 1} : std::vector<double>{1, 2 * g, g, 1}))
                << what;
        }
    }
}

// A host that makes less room than asked, or answers -1 for the room it made
// (the largest value where its mwSize is unsigned), gets no write past that
// room: the call ends as one without memory. Entries that fit a short room
// (a start offset asks for 5, of which 4 are listed) still come back whole.
TEST_F(Gateway, TheRoomThatTheHostGivesIsChecked) {
    using namespace standin;
    const struct {
        const char* what;
        bool shortRoom, minusOne;
    } hosts[] = {{"one entry short", true, false}, {"nzmax -1", false, true}, {"short, nzmax -1", true, true}};
    for (const auto& h : hosts) {
        reset();
        shortRoom = h.shortRoom;
        nzmaxMinusOne = h.minusOne;
        // The plain example needs all four entries, so a room of three cannot hold it.
        const auto r = call(example());
        EXPECT_TRUE(r.misuse.empty()) << h.what << ": " << r.misuse;
        EXPECT_TRUE(r.failed) << h.what;
        EXPECT_EQ(r.message, "Not enough memory for the output matrix") << h.what;
        EXPECT_TRUE(roomKept()) << h.what;
    }
    // Also switches off the -1 answer left on by the last host, which would make the next call
    // fail.
    reset();
    shortRoom = true;
    auto args = example();
    // The last start asks for 5 and the host gives 4, just what the two columns list. What decides
    // is the number of entries listed, not whether the host gave all that was asked.
    args[nbrStart] = uint32s(1, 3, {1, 3, 5});
    args[nbrIndex] = uint32s(1, 5, {9, 1, 4, 1, 4});
    args[nbrRow] = int32s(1, 5, {0, 0, 1, 0, 1});
    const auto r = call(args);
    ASSERT_FALSE(r.failed) << r.message;
    const double g = std::exp(-18.0);
    EXPECT_EQ(jc(r.output), (std::vector<mwIndex>{0, 2, 4}));
    EXPECT_EQ(pr(r.output), (std::vector<double>{1, g, g, 1}));
    EXPECT_TRUE(roomKept());
}

TEST_F(Gateway, OfTwoFaultsTheEarlierCheckWins) {
    using namespace standin;
    // Each fault alone ends the call with its own message (the table above);
    // here each with the fault of the check that comes next, so that no two
    // neighbouring checks can change places unseen.
    using Spoil = void (*)(std::vector<mxArray*>&);
    // The rows stand in the order in which the gateway makes its checks, and the loop below relies
    // on that: a new check belongs here at its own place.
    const struct {
        const char* message;
        Spoil spoil;
    } checks[] = {
        {"Subgrid dimensions shall be non-empty real numeric arrays", [](auto& a) { a[subCols] = doubles(0, 0, {}); }},
        {"Error in the size of the subgrid", [](auto& a) { a[subgrid] = doubles(3, 1, {1, 2, 3}); }},
        {"Index pair shall be of type UINT32", [](auto& a) { a[nbrIndex]->classId = mxDOUBLE_CLASS; }},
        {"Wrong index representation", [](auto& a) { a[nbrStart] = uint32s(1, 2, {0, 2}); }},
        {"Index pair shall be real full arrays", [](auto& a) { a[nbrIndex]->complex = true; }},
        {"Image shall be a real full array of type DOUBLE", [](auto& a) { a[image]->classId = mxSINGLE_CLASS; }},
        {"Image shall be a two-dimensional array of one channel", [](auto& a) { a[image]->dimensions = 3; }},
        {"Subgrid shall be a real full array of type DOUBLE", [](auto& a) { a[subgrid]->classId = mxINT32_CLASS; }},
        {"Neighbour rows shall be a real full array of type INT32 or UINT32",
         [](auto& a) { a[nbrRow]->classId = mxDOUBLE_CLASS; }},
        {"Distance limit and scales shall be non-empty numeric arrays", [](auto& a) { a[sigmaDist] = doubles(0, 1, {}); }},
        {"Input arrays shall have fewer than 2^31 elements",
         [](auto& a) { a[nbrIndex]->rows = size_t(1) << 16; a[nbrIndex]->cols = size_t(1) << 15; }},
        {"Image shall have at least one row for a non-empty subgrid", [](auto& a) { a[image] = doubles(0, 4, {}); }},
        {"Index representation points past the end of the neighbour lists",
         [](auto& a) { a[nbrRow] = int32s(1, 2, {0, 1}); }},
        {"Index representation holds more entries than its last position",
         [](auto& a) { a[nbrStart] = uint32s(1, 3, {0, 3, 2}); }},
        {"Neighbour rows shall lie between 0 and the subgrid size minus 1",
         [](auto& a) { a[nbrRow] = int32s(1, 4, {0, 1, 0, 2}); }},
    };
    const size_t count = sizeof checks / sizeof checks[0];
    // Stops one short of the end, since each turn takes a row and the one after it: 15 checks make
    // 14 pairs.
    for (size_t k = 0; k + 1 < count; ++k) {
        reset();
        auto args = example();
        // Both faults must still be there when the call is made. Where a pair shares a slot, as
        // with the image's class and its dimensions, each must change a field of its own, since
        // replacing the whole array would wipe out the other fault.
        checks[k + 1].spoil(args);
        checks[k].spoil(args);
        const auto r = call(args);
        // In the pair on starts {0, 3, 2} with a row list of two, the last position 2 fits the
        // list but the first column reaches to 3, so the message on pointing past the end is still
        // the one expected.
        EXPECT_EQ(r.message, checks[k].message) << "with the fault of: " << checks[k + 1].message;
    }
}

TEST_F(Gateway, TheLimitsOfTheChecksThemselvesPass) {
    using namespace standin;
    const double g = std::exp(-18.0);
    // Lists of exactly 2^31 - 1 and 2^31 - 2 elements (of which only those that
    // the columns name exist here), and an image of no rows with no subgrid.
    for (size_t length : {size_t{2147483647}, size_t{2147483646}}) {
        reset();
        auto args = example();
        // Only the stated length grows; the data behind it are still the example's four elements.
        // The call can succeed only if it reads no entry beyond those that the columns name.
        args[nbrIndex]->cols = length;
        args[nbrRow]->cols = length;
        const auto r = call(args);
        ASSERT_FALSE(r.failed) << length << ": " << r.message;
        EXPECT_EQ(pr(r.output), (std::vector<double>{1, g, g, 1})) << length;
    }
    reset();
    auto args = example();
    // An image without rows is refused only for a non-empty subgrid, so with no subgrid elements
    // the call must go on to an empty matrix.
    args[image] = doubles(0, 4, {});
    args[subRows] = scalar(0);
    args[subgrid] = doubles(0, 1, {});
    args[nbrStart] = uint32s(1, 1, {0});
    const auto r = call(args);
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(r.output->cols, 0u);
}
