// The weight kernel on plain arrays, at a 32-bit and at a 64-bit sparse index.
// The reference formulas, like the kernel, round every product on its own.
#include "no_contraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "exp_four_lane.h"
#include "weights.h"

using namespace tolvanik;

namespace {

// One call's inputs; the kernel's length fields come from the vectors.
struct Case {
    std::vector<double> image;
    int32_t rows = 1;
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrStart;
    std::vector<uint32_t> nbrIndex;
    std::vector<int32_t> nbrRow;
    double unitDist2 = 0;
    double sigmaDist = 1;
    double sigmaInt = 1;
};

template <typename Index>
struct Result {
    std::vector<Index> colStart;
    std::vector<Index> rowIndex;  // the entries written
    std::vector<double> value;
    std::string warnings;
};

void collect(void* context, const char* text) { *static_cast<std::string*>(context) += text; }

template <typename Index>
Result<Index> run(const Case& c, uint32_t capacity, int32_t subCount) {
    // The image at exactly its size, unlike a vector's storage, so that the
    // sanitizers see a read one past its end.
    const std::unique_ptr<double[]> image(new double[c.image.size()]);
    std::copy(c.image.begin(), c.image.end(), image.get());
    WeightInputs in{};
    in.image = image.get();
    in.imageRows = c.rows;
    in.pixelCount = static_cast<int32_t>(c.image.size());
    in.subgrid = c.subgrid.data();
    in.subCount = subCount;
    in.nbrStart = c.nbrStart.data();
    in.nbrIndex = c.nbrIndex.data();
    in.nbrIndexCount = static_cast<uint32_t>(c.nbrIndex.size());
    in.nbrRow = c.nbrRow.data();
    in.nbrRowCount = static_cast<uint32_t>(c.nbrRow.size());
    in.unitDist2 = c.unitDist2;
    in.sigmaDist = c.sigmaDist;
    in.sigmaInt = c.sigmaInt;

    Result<Index> r;
    r.colStart.assign(subCount >= 0 ? subCount + 1 : 0, Index(77));
    r.rowIndex.assign(capacity, Index(77));
    r.value.assign(capacity, -77.0);
    WeightOutput<Index> out{r.colStart.data(), r.rowIndex.data(), r.value.data(), capacity};
    buildWeights(in, out, WarningHook{collect, &r.warnings});
    const size_t written = r.colStart.empty() ? 0 : static_cast<size_t>(r.colStart.back());
    r.rowIndex.resize(written);
    r.value.resize(written);
    return r;
}

template <typename Index>
Result<Index> run(const Case& c) {
    return run<Index>(c, c.nbrStart.back(), static_cast<int32_t>(c.subgrid.size()));
}

template <typename Index>
std::vector<Index> idx(std::initializer_list<long long> values) {
    std::vector<Index> out;
    for (long long v : values) out.push_back(static_cast<Index>(v));
    return out;
}

// The exponential that the kernel's weights have: glibc's steps where the
// four-lane way is taken (on Windows that is not std::exp, which is MinGW's),
// std::exp where the portable way is.
double expOf(double x) {
    static const bool fourLane = vectorExpMatches();
    return fourLane && !TOLVANIK_VECTOR_EXP_IS_LIBRARY ? stepsExp(x) : std::exp(x);
}

// A 5-by-5 image with distinct values, centre pixel 13 at (2, 2).
Case grid5() {
    Case c;
    c.rows = 5;
    for (int i = 0; i < 25; ++i) c.image.push_back(i * 1.5);
    return c;
}

template <typename Index>
class WeightsTest : public ::testing::Test {};

// MATLAB's sparse index is unsigned, Octave's signed; a 32-bit host's has 32 bits.
using IndexTypes = ::testing::Types<int32_t, int64_t, uint64_t>;
TYPED_TEST_SUITE(WeightsTest, IndexTypes);

}  // namespace

TYPED_TEST(WeightsTest, WorkedExample) {
    Case c;
    c.image = {10, 20, 30, 50};
    c.rows = 2;
    c.subgrid = {1, 4};
    c.nbrStart = {0, 2, 4};
    c.nbrIndex = {1, 4, 1, 4};
    c.nbrRow = {0, 1, 0, 1};
    c.unitDist2 = 0;
    c.sigmaDist = 1;
    c.sigmaInt = 10;
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 2, 4}));
    EXPECT_EQ(r.rowIndex, idx<TypeParam>({0, 1, 0, 1}));
    EXPECT_EQ(r.value, (std::vector<double>{1, expOf(-18.0), expOf(-18.0), 1}));
    EXPECT_EQ(r.value[1], 1.522997974471263e-08);
    EXPECT_EQ(r.warnings, "");
}

TYPED_TEST(WeightsTest, ColumnStartsAreCountedAfresh) {
    Case c = grid5();
    c.subgrid = {13, 13, 13, 13};
    // Column 0 is empty, column 1 runs backwards and is empty too, and the
    // entries start at position 2 of the lists.
    c.nbrStart = {3, 3, 2, 3, 5};
    c.nbrIndex = {0, 0, 13, 12, 14};
    c.nbrRow = {0, 0, 2, 1, 3};
    c.unitDist2 = 1;
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 0, 0, 1, 3}));
    EXPECT_EQ(r.rowIndex, idx<TypeParam>({2, 1, 3}));
    EXPECT_EQ(r.value, (std::vector<double>{1, 1, 1}));
}

TYPED_TEST(WeightsTest, NoColumns) {
    Case c = grid5();
    c.nbrStart = {4};
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0}));
    EXPECT_EQ(r.warnings, "");
}

TYPED_TEST(WeightsTest, UnitBranchAndGaussianBranch) {
    // Around pixel 13 of the 5-by-5 grid: the eight touching pixels, one two
    // rows up (11, d2 = 4) and one two columns right (23, d2 = 4).
    Case c = grid5();
    c.subgrid = {13};
    c.nbrIndex = {7, 8, 9, 12, 13, 14, 17, 18, 19, 11, 23};
    for (int32_t i = 0; i < 11; ++i) c.nbrRow.push_back(i);
    c.nbrStart = {0, 11};
    c.sigmaDist = 3;
    c.sigmaInt = 7;
    const double recipDist = 1.0 / 9.0, recipInt = 1.0 / 49.0;
    auto gauss = [&](int32_t d2, double delta) {
        return expOf(static_cast<double>(-d2) * recipDist - (delta * delta) * recipInt);
    };
    for (double limit : {2.0, 2.5}) {
        c.unitDist2 = limit;
        const auto r = run<TypeParam>(c);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(r.value[i], 1.0) << "limit " << limit << " entry " << i;
        EXPECT_EQ(r.value[9], gauss(4, c.image[10] - c.image[12]));
        EXPECT_EQ(r.value[10], gauss(4, c.image[22] - c.image[12]));
    }
}

TYPED_TEST(WeightsTest, SpecialScales) {
    Case c = grid5();
    c.subgrid = {13};
    c.nbrIndex = {13, 14, 18};
    c.nbrRow = {0, 1, 2};
    c.nbrStart = {0, 3};
    c.unitDist2 = -1;
    // The centre itself is 1 even on the Gaussian branch.
    EXPECT_EQ(run<TypeParam>(c).value, (std::vector<double>{1, expOf(-1 - 1.5 * 1.5), expOf(-1 - 7.5 * 7.5)}));
    c.sigmaDist = 0;
    const auto r = run<TypeParam>(c);
    EXPECT_TRUE(std::isnan(r.value[0]));  // 0 times the infinite reciprocal
    EXPECT_EQ(r.value[1], 0.0);
    EXPECT_EQ(r.value[2], 0.0);
}

TYPED_TEST(WeightsTest, SubgridPixelsAreTruncatedAndRangeChecked) {
    // Each centre has the single neighbour pixel 1, at (0, 0) of the 5-by-5 grid.
    Case c = grid5();
    c.nbrIndex = {1};
    c.nbrRow = {0};
    c.nbrStart = {0, 1};
    c.unitDist2 = 0.5;
    auto gauss = [&](int32_t centre) {
        const int32_t dq = centre / 5, dr = centre % 5;
        const double delta = c.image[0] - c.image[centre];
        return expOf(static_cast<double>(-(dq * dq + dr * dr)) - delta * delta);
    };
    const double nan = NAN;
    const struct {
        double subgrid;
        bool warns;
        double weight;
    } cases[] = {
        {7.9, false, gauss(6)}, {7.0, false, gauss(6)}, {25.5, false, gauss(24)}, {1.0, false, 1.0},
        // Outside: -1 and 25 lie at squared distance 1 and 25 from pixel 1,
        // beyond the limit, where the weight is undefined.
        {0.5, true, nan}, {0.0, true, nan}, {26.0, true, nan},
        // NaN and huge values give the most negative integer, which wraps to
        // the largest centre; its squared distance wraps below the limit.
        {NAN, true, 1.0}, {-3e10, true, 1.0},
    };
    for (const auto& k : cases) {
        c.subgrid = {k.subgrid};
        const auto r = run<TypeParam>(c);
        EXPECT_EQ(r.warnings, k.warns ? "badddddd!" : "") << k.subgrid;
        ASSERT_EQ(r.value.size(), 1u);
        if (std::isnan(k.weight)) {
            EXPECT_TRUE(std::isnan(r.value[0])) << k.subgrid;
        } else {
            EXPECT_EQ(r.value[0], k.weight) << k.subgrid;
        }
    }
}

TYPED_TEST(WeightsTest, OutsideTheImageOnlyTheUnitBranchIsDefined) {
    Case c = grid5();
    // A centre outside the image still gets its column and its unit entries.
    c.subgrid = {0, 13, 13};
    c.nbrStart = {0, 2, 4, 5};
    // Centre -1 lies at (-1, 0): pixel 1 is one row away, pixel 3 three rows.
    c.nbrIndex = {1, 3, 0, 26, 8};
    c.nbrRow = {0, 1, 0, 1, 2};
    c.unitDist2 = 1;
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.warnings, "badddddd!");
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 2, 4, 5}));
    EXPECT_EQ(r.value[0], 1.0);
    EXPECT_TRUE(std::isnan(r.value[1]));
    // Neighbours 0 and 26 lie outside: zero-based -1 and 25 are far from (2, 2).
    EXPECT_TRUE(std::isnan(r.value[2]));
    EXPECT_TRUE(std::isnan(r.value[3]));
    EXPECT_EQ(r.value[4], 1.0);  // pixel 8 is (2, 1)
}

TYPED_TEST(WeightsTest, DistancesWrapAroundAt32Bits) {
    // One image row: pixel n lies at column n. A neighbour 65536 columns away
    // has a squared distance of 2^32, which wraps to 0, and so gets the unit
    // weight without a read of the (nonexistent) pixel.
    Case c;
    c.image = {1, 2, 3};
    c.rows = 1;
    c.subgrid = {1};
    c.nbrIndex = {65537, 46342};
    c.nbrRow = {0, 1};
    c.nbrStart = {0, 2};
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.value[0], 1.0);
    // 46341^2 wraps to a negative d2, which lies below the limit.
    EXPECT_EQ(r.value[1], 1.0);
}

TYPED_TEST(WeightsTest, ColumnsAreSortedAndRepeatedRowsMerged) {
    Case c = grid5();
    c.subgrid = {13, 13, 13};
    c.nbrStart = {0, 3, 8, 10};
    c.nbrIndex = {13, 14, 12, 13, 12, 14, 18, 8, 13, 13};
    c.nbrRow = {0, 1, 2, 4, 2, 3, 2, 0, 1, 1};
    c.unitDist2 = 0;
    const double w12 = expOf(-1 - 1.5 * 1.5), w14 = w12, w18 = expOf(-1 - 7.5 * 7.5), w8 = w18;
    const auto r = run<TypeParam>(c);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 3, 7, 8}));
    EXPECT_EQ(r.rowIndex, idx<TypeParam>({0, 1, 2, 0, 2, 3, 4, 1}));
    EXPECT_EQ(r.value, (std::vector<double>{1, w14, w12, w8, w12 + w18, w14, 1, 2}));

    // Repeats are added in the order listed: 1 + g + g is 1, where g lies
    // below half the last place of 1 and g + g above it.
    Case t;
    t.image = {0, 6.07};
    t.subgrid = {1};
    t.nbrIndex = {1, 2, 2};
    t.nbrRow = {0, 0, 0};
    t.nbrStart = {0, 3};
    t.sigmaDist = 1e100;
    const double g = expOf(-6.07 * 6.07);
    ASSERT_NE(1 + (g + g), 1.0);
    EXPECT_EQ(run<TypeParam>(t).value, std::vector<double>{1});
}

TYPED_TEST(WeightsTest, InconsistentRecordsStayInsideTheirArrays) {
    // Under the sanitizers these are the real checks: nothing is read or
    // written outside the vectors whatever the records claim.
    Case c = grid5();
    c.subgrid = {13, 13};
    c.nbrIndex = {13, 14, 12};
    c.nbrRow = {0, 1};
    c.unitDist2 = 10;
    c.nbrStart = {0, 9, 2};  // past the lists, then backwards
    auto r = run<TypeParam>(c, 2, 2);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 2, 2}));

    c.nbrRow = {0, 1, 2};
    c.nbrStart = {0, 3, 0};  // a decreasing start names more than the capacity
    r = run<TypeParam>(c, 2, 2);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 2, 2}));

    c.nbrStart = {1, 0, 3};
    r = run<TypeParam>(c, 3, 2);
    EXPECT_EQ(r.colStart, idx<TypeParam>({0, 0, 3}));

    c.image.clear();  // no rows: every pixel lies outside, nothing is divided by zero
    c.rows = 0;
    c.unitDist2 = 0.5;
    r = run<TypeParam>(c, 3, 2);
    EXPECT_EQ(r.warnings, "badddddd!badddddd!");
    EXPECT_EQ(r.value[0], 1.0);
    EXPECT_TRUE(std::isnan(r.value[1]));

    r = run<TypeParam>(c, 0, -1);  // a negative count runs nothing and writes nothing
}

namespace {

// One weight straight from its definition, NaN where a Gaussian weight reads
// outside the image; c and n are zero-based.
double plainWeight(const Case& c, int32_t centre, int32_t n) {
    const int32_t pixels = static_cast<int32_t>(c.image.size());
    const int32_t cq = centre / c.rows, cr = centre % c.rows, nq = n / c.rows, nr = n % c.rows;
    const int32_t d2 = (nq - cq) * (nq - cq) + (nr - cr) * (nr - cr);
    if (d2 <= c.unitDist2) return 1.0;
    if (centre < 0 || centre >= pixels || n < 0 || n >= pixels) return NAN;
    const double delta = c.image[n] - c.image[centre];
    return expOf(static_cast<double>(-d2) * (1.0 / (c.sigmaDist * c.sigmaDist)) -
                    (delta * delta) * (1.0 / (c.sigmaInt * c.sigmaInt)));
}

bool sameWeight(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The weights straight from their definition, one entry at a time, for
// well-formed inputs (rows already in order within each column).
std::vector<double> plainWeights(const Case& c) {
    std::vector<double> w;
    for (size_t j = 0; j < c.subgrid.size(); ++j) {
        for (uint32_t k = c.nbrStart[j]; k < c.nbrStart[j + 1]; ++k) {
            w.push_back(plainWeight(c, static_cast<int32_t>(c.subgrid[j]) - 1,
                                    static_cast<int32_t>(c.nbrIndex[k]) - 1));
        }
    }
    return w;
}

// An image of smooth structure and noise, every pixel a column, its neighbours
// those within a disc; one column also lists a long run of pixels, longer than
// the kernel's working chunks.
Case largeCase(bool quantised) {
    Case c;
    c.rows = 120;
    const int32_t cols = 90;
    uint64_t state = 7;
    auto noise = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    for (int32_t q = 0; q < cols; ++q) {
        for (int32_t r = 0; r < c.rows; ++r) {
            const double v = 0.5 + 0.3 * std::sin(0.05 * q) * std::cos(0.07 * r) + 0.1 * noise();
            c.image.push_back(quantised ? std::round(v * 255) / 255 : v);
        }
    }
    c.nbrStart.push_back(0);
    for (int32_t q = 0; q < cols; ++q) {
        for (int32_t r = 0; r < c.rows; ++r) {
            const int32_t p = r + q * c.rows;
            c.subgrid.push_back(p + 1);
            if (p == 5000) {
                for (int32_t n = 0; n < 700; ++n) {
                    c.nbrIndex.push_back(static_cast<uint32_t>(n * 13 + 1));
                    c.nbrRow.push_back(n * 13);
                }
            }
            for (int32_t dq = -3; dq <= 3; ++dq) {
                for (int32_t dr = -3; dr <= 3; ++dr) {
                    const int32_t nq = q + dq, nr = r + dr;
                    if (dq * dq + dr * dr > 9 || nq < 0 || nr < 0 || nq >= cols || nr >= c.rows) continue;
                    if (p == 5000) continue;
                    c.nbrIndex.push_back(static_cast<uint32_t>(nr + nq * c.rows + 1));
                    c.nbrRow.push_back(nr + nq * c.rows);
                }
            }
            c.nbrStart.push_back(static_cast<uint32_t>(c.nbrIndex.size()));
        }
    }
    c.unitDist2 = 1;
    c.sigmaDist = 2;
    c.sigmaInt = 0.1;
    return c;
}

}  // namespace

TYPED_TEST(WeightsTest, EqualsAPlainLoopOnLargeInputs) {
    for (bool quantised : {false, true}) {
        const Case c = largeCase(quantised);
        const auto r = run<TypeParam>(c);
        ASSERT_EQ(r.colStart.back(), static_cast<TypeParam>(c.nbrIndex.size()));
        std::vector<TypeParam> rows(c.nbrRow.begin(), c.nbrRow.end());
        EXPECT_TRUE(r.rowIndex == rows) << "quantised " << quantised;
        EXPECT_TRUE(r.value == plainWeights(c)) << "quantised " << quantised;
    }
}

TYPED_TEST(WeightsTest, ALongColumnIsSortedAcrossItsWholeLength) {
    // 600 entries with one pair out of order far from the start.
    Case c = grid5();
    c.subgrid = {13};
    for (int32_t i = 0; i < 600; ++i) {
        c.nbrIndex.push_back(13);
        c.nbrRow.push_back(i);
    }
    std::swap(c.nbrRow[256], c.nbrRow[255]);
    c.nbrStart = {0, 600};
    const auto r = run<TypeParam>(c);
    ASSERT_EQ(r.rowIndex.size(), 600u);
    for (size_t i = 0; i < 600; ++i) EXPECT_EQ(r.rowIndex[i], static_cast<TypeParam>(i));

    // A repeat, not a swap, across the edge between the first two chunks.
    c.nbrRow[255] = 255;
    c.nbrRow[256] = 255;
    const auto merged = run<TypeParam>(c);
    ASSERT_EQ(merged.rowIndex.size(), 599u);
    EXPECT_EQ(merged.rowIndex[255], static_cast<TypeParam>(255));
    EXPECT_EQ(merged.value[255], 2.0);
    EXPECT_EQ(merged.rowIndex[256], static_cast<TypeParam>(257));

    // A negative row just before the edge, which an unsigned index type
    // orders above every other: out of order there, in order for a signed one.
    c.nbrRow[255] = -5;
    c.nbrRow[256] = 256;
    const auto negative = run<TypeParam>(c);
    ASSERT_EQ(negative.rowIndex.size(), 600u);
    if (std::is_signed<TypeParam>::value) {
        EXPECT_EQ(negative.rowIndex[0], static_cast<TypeParam>(-5));
    } else {
        EXPECT_EQ(negative.rowIndex[599], static_cast<TypeParam>(-5));
        EXPECT_EQ(negative.rowIndex[255], static_cast<TypeParam>(256));
    }
}

TYPED_TEST(WeightsTest, LimitsOutsideTheIntegersAndNaN) {
    // Pixel 13 and three neighbours at squared distances 0, 1 and 4.
    Case c = grid5();
    c.subgrid = {13};
    c.nbrIndex = {13, 14, 11};
    c.nbrRow = {0, 1, 2};
    c.nbrStart = {0, 3};
    const double d1 = expOf(-1 - 1.5 * 1.5), d4 = expOf(-4 - 3.0 * 3.0);
    const struct {
        double limit;
        std::vector<double> weights;
    } cases[] = {
        {NAN, {1, d1, d4}},  // no entry is within a NaN limit; the centre's exponent is 0
        {-1e300, {1, d1, d4}},
        {-2147483649.0, {1, d1, d4}},
        {1e300, {1, 1, 1}},
        {2147483647.0, {1, 1, 1}},
        {3.999, {1, 1, d4}},
        {4.0, {1, 1, 1}},
        {-0.0, {1, d1, d4}},
    };
    for (const auto& k : cases) {
        c.unitDist2 = k.limit;
        EXPECT_EQ(run<TypeParam>(c).value, k.weights) << k.limit;
    }

    // At exactly -2^31 the limit is the most negative integer, so a squared
    // distance that wraps to it, 2^15 rows and 2^15 columns away, lies within
    // it: weight 1, with no read of the (nonexistent) pixel. Just below, NaN.
    Case far;
    far.image = {1, 2, 3};
    far.rows = 40000;
    far.subgrid = {1};
    far.nbrIndex = {32768u + 32768u * 40000u + 1u};
    far.nbrRow = {0};
    far.nbrStart = {0, 1};
    far.unitDist2 = -2147483648.0;
    EXPECT_EQ(run<TypeParam>(far).value, std::vector<double>{1.0});
    far.unitDist2 = -2147483648.5;
    EXPECT_TRUE(std::isnan(run<TypeParam>(far).value[0]));
}

// Where the exponential works on the x87 unit, a host may have set it to 53
// bits of precision, as programs of Microsoft's compiler start: the weights
// must be those of any other call.
TYPED_TEST(WeightsTest, WeightsDoNotDependOnTheHostsX87Precision) {
#if defined(_WIN32) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    const Case c = largeCase(false);
    const auto wide = run<TypeParam>(c);
    unsigned short saved = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    const unsigned short doubles = static_cast<unsigned short>((saved & ~0x0300) | 0x0200);
    __asm__ __volatile__("fldcw %0" : : "m"(doubles));
    const auto narrow = run<TypeParam>(c);
    unsigned short during = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(during));
    __asm__ __volatile__("fldcw %0" : : "m"(saved));
    EXPECT_EQ(during, doubles) << "the host's setting is put back";
    EXPECT_TRUE(narrow.value == wide.value);
#else
    GTEST_SKIP() << "the exponential here does not use the x87 unit";
#endif
}

// Rounded upward, the weights are still the formula's with the library's exp
// (whose exp of a tiny x is 1 + x): an exponent of about 2^-60, from a
// squared distance that wraps to a negative number, gives 1 + 2^-52.
TYPED_TEST(WeightsTest, UnderUpwardRoundingTheWeightsAreStillTheLibrarys) {
    Case c;
    c.image.assign(46342, 0.0);
    c.subgrid = {1};
    c.nbrIndex = {46342, 2};
    c.nbrRow = {0, 1};
    c.nbrStart = {0, 2};
    c.unitDist2 = -3e9;  // every entry Gaussian
    c.sigmaDist = 5e13;
    c.sigmaInt = 1;
    // Through volatile, so that the compiler, which assumes rounding to
    // nearest, cannot work the reference out before the mode is set.
    volatile double sigmaDist = c.sigmaDist, negD2[] = {2147479015.0, -1.0};
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const auto r = run<TypeParam>(c);
    const double recipDist = 1.0 / (sigmaDist * sigmaDist);
    const std::vector<double> want{std::exp(negD2[0] * recipDist), std::exp(negD2[1] * recipDist)};
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(r.value, want);
    EXPECT_EQ(want[0], 1.0 + std::ldexp(1.0, -52));
}

// Columns of every length from 0 to 19 (every place of an entry within the
// kernel's groups, and every short last group), whose neighbours mix unit and
// Gaussian entries, pixels outside the image on either side (among them a
// negative zero-based pixel, which sends its chunk down the dividing path),
// and scales that make exponents tiny, ordinary, or too large for the quick
// exponential.
TYPED_TEST(WeightsTest, EveryPlaceInAChunkMatchesThePlainFormula) {
    const struct {
        double unitDist2, sigmaDist, sigmaInt;
    } scales[] = {{2, 1.5, 0.2}, {-1, 1e12, 1e12}, {0, 0.05, 0.001}, {NAN, 3, 0.5}, {1, 2, 0.02}};
    for (const auto& s : scales) {
        Case c;
        c.rows = 7;
        for (int i = 0; i < 63; ++i) c.image.push_back(std::sin(i * 0.7) * 3 + i * 0.01);
        c.unitDist2 = s.unitDist2;
        c.sigmaDist = s.sigmaDist;
        c.sigmaInt = s.sigmaInt;
        c.nbrStart.push_back(0);
        uint64_t state = 99;
        for (int32_t j = 0; j < 60; ++j) {
            c.subgrid.push_back(j == 17 ? 70 : 1 + (j * 11) % 63);
            for (int32_t k = 0; k < j % 20; ++k) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // One-based pixels 0 to 70: 0 and 64 to 70 lie outside the image.
                c.nbrIndex.push_back(static_cast<uint32_t>((state >> 33) % 71));
                c.nbrRow.push_back(k);
            }
            c.nbrStart.push_back(static_cast<uint32_t>(c.nbrIndex.size()));
        }
        const auto r = run<TypeParam>(c);
        ASSERT_EQ(r.value.size(), c.nbrIndex.size());
        for (size_t j = 0; j < c.subgrid.size(); ++j) {
            for (uint32_t k = c.nbrStart[j]; k < c.nbrStart[j + 1]; ++k) {
                const double want = plainWeight(c, static_cast<int32_t>(c.subgrid[j]) - 1,
                                                static_cast<int32_t>(c.nbrIndex[k]) - 1);
                EXPECT_TRUE(sameWeight(r.value[k], want))
                    << "scales " << s.unitDist2 << ", column " << j << ", entry " << k - c.nbrStart[j] << ": "
                    << r.value[k] << " against " << want;
            }
        }
    }
}

// Many short columns, which the kernel takes together in runs up to its
// chunk's length: lengths of 0 to 20 at random, neighbours anywhere in the
// image or, in some calls, now and then outside it (which sends a run back
// column by column), centres now and then outside, and a column with its
// rows out of order, which ends a run.
TYPED_TEST(WeightsTest, ShortColumnsInRunsMatchThePlainFormula) {
    for (int outside : {0, 1}) {
        for (double unit : {0.0, 2.0, -1.0}) {
            Case c;
            c.rows = 31;
            for (int i = 0; i < 31 * 29; ++i) c.image.push_back(std::cos(i * 0.31) * 2 + i * 0.001);
            c.unitDist2 = unit;
            c.sigmaDist = 2;
            c.sigmaInt = 0.7;
            c.nbrStart.push_back(0);
            uint64_t state = 5 + outside;
            auto next = [&state](uint32_t below) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                return static_cast<uint32_t>((state >> 33) % below);
            };
            size_t disordered = 0;
            for (int32_t j = 0; j < 3000; ++j) {
                const uint32_t centre = next(31 * 29);
                c.subgrid.push_back(outside && j % 97 == 5 ? 31 * 29 + 4 : centre + 1.0);
                const uint32_t count = next(21);
                for (uint32_t k = 0; k < count; ++k) {
                    uint32_t n = (centre + next(200)) % (31 * 29) + 1;
                    if (outside && next(50) == 0) n = next(2) ? 0 : 31 * 29 + 1 + next(9);
                    c.nbrIndex.push_back(n);
                    c.nbrRow.push_back(static_cast<int32_t>(k));
                }
                // Rows swapped in one column: sorted, so its weights are the plain ones in the other order.
                if (j == 1234 && count >= 2) {
                    std::swap(c.nbrRow[c.nbrRow.size() - 1], c.nbrRow[c.nbrRow.size() - 2]);
                    disordered = c.nbrIndex.size() - 2;
                }
                c.nbrStart.push_back(static_cast<uint32_t>(c.nbrIndex.size()));
            }
            const auto r = run<TypeParam>(c);
            ASSERT_EQ(r.value.size(), c.nbrIndex.size());
            std::vector<double> want = plainWeights(c);
            if (disordered > 0) std::swap(want[disordered], want[disordered + 1]);
            size_t differ = 0;
            for (size_t k = 0; k < want.size(); ++k) differ += !sameWeight(r.value[k], want[k]);
            EXPECT_EQ(differ, 0u) << "outside " << outside << ", unit " << unit;
            EXPECT_EQ(r.warnings.size() / 9, outside ? 31u : 0u);
        }
    }
}

// One defect at each place of a column of 20 rows: a repeat, a drop, a
// negative row, or negative rows up to that place, which are in order for a
// signed index but not for an unsigned one (where they lie above the rest).
// The column comes back in the index's order with repeats merged; with unit
// weights the merged value counts the repeats.
TYPED_TEST(WeightsTest, ADefectAnywhereInAColumnIsSortedOut) {
    for (int kind = 0; kind < 4; ++kind) {
        for (int32_t place = 1; place < 20; ++place) {
            Case c = grid5();
            c.subgrid = {13};
            c.unitDist2 = 100;
            for (int32_t i = 0; i < 20; ++i) {
                c.nbrIndex.push_back(13);
                c.nbrRow.push_back(2 * i);
            }
            if (kind < 3) {
                c.nbrRow[place] = kind == 0 ? c.nbrRow[place - 1] : kind == 1 ? c.nbrRow[place - 1] - 3 : -5;
            } else {
                for (int32_t i = 0; i < place; ++i) c.nbrRow[i] = i - 100;
            }
            c.nbrStart = {0, 20};
            std::vector<TypeParam> want(c.nbrRow.begin(), c.nbrRow.end());
            std::sort(want.begin(), want.end());
            std::vector<double> counts;
            std::vector<TypeParam> rows;
            for (TypeParam row : want) {
                if (!rows.empty() && rows.back() == row) {
                    counts.back() += 1;
                } else {
                    rows.push_back(row);
                    counts.push_back(1);
                }
            }
            const auto r = run<TypeParam>(c);
            EXPECT_EQ(r.rowIndex, rows) << "kind " << kind << ", place " << place;
            EXPECT_EQ(r.value, counts) << "kind " << kind << ", place " << place;
        }
    }
}

namespace {

// The result column by column from the definition: each column's listed
// entries (held to the lists and to the capacity), put in the index's order
// of rows, repeats summed in the order listed.
template <typename Index>
Result<Index> columnByColumn(const Case& c, uint32_t capacity) {
    Result<Index> r;
    const uint32_t readable = static_cast<uint32_t>(std::min(c.nbrIndex.size(), c.nbrRow.size()));
    for (size_t j = 0; j < c.subgrid.size(); ++j) {
        r.colStart.push_back(static_cast<Index>(r.rowIndex.size()));
        const int32_t centre = static_cast<int32_t>(c.subgrid[j]) - 1;
        if (centre < 0 || centre >= static_cast<int32_t>(c.image.size())) r.warnings += outsideImageWarning;
        const uint32_t first = c.nbrStart[j];
        uint32_t end = std::min(c.nbrStart[j + 1], readable);
        const uint32_t room = capacity - static_cast<uint32_t>(r.rowIndex.size());
        if (first < end && end - first > room) end = first + room;
        std::vector<std::pair<Index, double>> entries;
        for (uint32_t k = first; k < end; ++k) {
            entries.emplace_back(static_cast<Index>(c.nbrRow[k]),
                                 plainWeight(c, centre, static_cast<int32_t>(c.nbrIndex[k]) - 1));
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < entries.size(); ++k) {
            if (k > 0 && entries[k].first == entries[k - 1].first) {
                r.value.back() += entries[k].second;
            } else {
                r.rowIndex.push_back(entries[k].first);
                r.value.push_back(entries[k].second);
            }
        }
    }
    r.colStart.push_back(static_cast<Index>(r.rowIndex.size()));
    return r;
}

// Fifty short columns of every length from 0 to 16, as a disc of a small
// radius gives them: rows rising within a column and falling back at the
// next, neighbours near the centre, unit and Gaussian weights mixed.
Case shortColumns() {
    Case c;
    c.rows = 9;
    for (int i = 0; i < 81; ++i) c.image.push_back(std::cos(i * 0.37) + i * 0.02);
    c.unitDist2 = 1;
    c.sigmaDist = 2;
    c.sigmaInt = 0.7;
    c.nbrStart.push_back(0);
    for (int32_t j = 0; j < 50; ++j) {
        const int32_t centre = (j * 7) % 81;
        c.subgrid.push_back(1 + centre);
        for (int32_t k = 0; k < (j * 5) % 17; ++k) {
            c.nbrIndex.push_back(static_cast<uint32_t>(1 + (centre + k * 4) % 81));
            c.nbrRow.push_back(j + 3 * k);
        }
        c.nbrStart.push_back(static_cast<uint32_t>(c.nbrIndex.size()));
    }
    return c;
}

}  // namespace

// Consecutive short columns are computed together: a fault in one of them,
// or a column that does not fit among them, must come out as it would on its
// own, wherever it lies, and each outside centre is warned of once.
TYPED_TEST(WeightsTest, ShortColumnsTogetherAsEachAlone) {
    struct Change {
        const char* what;
        void (*apply)(Case& c, uint32_t& capacity, int32_t at);
        int32_t places;  // the change is made at each place from 0 to places - 1
    };
    const Change changes[] = {
        {"nothing", [](Case&, uint32_t&, int32_t) {}, 1},
        // A repeated row, and a row below the one before, at each place.
        {"repeat", [](Case& c, uint32_t&, int32_t at) { c.nbrRow[at + 1] = c.nbrRow[at]; }, 300},
        {"drop", [](Case& c, uint32_t&, int32_t at) { c.nbrRow[at + 1] = c.nbrRow[at] - 1; }, 300},
        // Negative rows, in order for a signed index but not for an unsigned one.
        {"negative row", [](Case& c, uint32_t&, int32_t at) { c.nbrRow[at] = -1 - at; }, 300},
        // A neighbour whose zero-based pixel is negative, and one past the image.
        {"pixel 0", [](Case& c, uint32_t&, int32_t at) { c.nbrIndex[at] = 0; }, 300},
        {"past the image", [](Case& c, uint32_t&, int32_t at) { c.nbrIndex[at] = 82; }, 300},
        // A centre outside the image, alone and with a fault in its column.
        {"centre outside", [](Case& c, uint32_t&, int32_t at) { c.subgrid[at] = at % 2 ? 0 : 90; }, 50},
        {"centre outside and a repeat",
         [](Case& c, uint32_t&, int32_t at) {
             c.subgrid[at] = 0;
             if (c.nbrStart[at + 1] - c.nbrStart[at] > 1) c.nbrRow[c.nbrStart[at] + 1] = c.nbrRow[c.nbrStart[at]];
         },
         50},
        // The capacity ending anywhere.
        {"capacity", [](Case&, uint32_t& capacity, int32_t at) { capacity = static_cast<uint32_t>(at); }, 300},
        // Starts that fall back, so that a column is empty and the next reads entries again.
        {"starts fall back", [](Case& c, uint32_t&, int32_t at) { c.nbrStart[at + 1] = c.nbrStart[at + 2] - 1; }, 48},
        // Lists that end early: the row list, or the index list.
        {"rows end", [](Case& c, uint32_t&, int32_t at) { c.nbrRow.resize(static_cast<size_t>(at)); }, 300},
        {"indices end", [](Case& c, uint32_t&, int32_t at) { c.nbrIndex.resize(static_cast<size_t>(at)); }, 300},
        // A run done again column by column (a neighbour at a negative pixel) whose lists end early.
        {"pixel 0 and the rows end",
         [](Case& c, uint32_t&, int32_t at) {
             c.nbrIndex[0] = 0;
             c.nbrRow.resize(static_cast<size_t>(at));
         },
         300},
        {"pixel 0 and the indices end",
         [](Case& c, uint32_t&, int32_t at) {
             c.nbrIndex[0] = 0;
             c.nbrIndex.resize(static_cast<size_t>(at) + 1);
         },
         300},
    };
    const Case base = shortColumns();
    const uint32_t entries = base.nbrStart.back();
    for (const Change& change : changes) {
        for (int32_t at = 0; at < change.places; ++at) {
            if (change.places == 300 && static_cast<uint32_t>(at) + 1 >= entries) break;
            Case c = base;
            uint32_t capacity = entries;
            change.apply(c, capacity, at);
            const auto want = columnByColumn<TypeParam>(c, capacity);
            const auto got = run<TypeParam>(c, capacity, static_cast<int32_t>(c.subgrid.size()));
            const std::string where = std::string(change.what) + " at " + std::to_string(at);
            ASSERT_EQ(got.colStart, want.colStart) << where;
            ASSERT_EQ(got.rowIndex, want.rowIndex) << where;
            ASSERT_EQ(got.value.size(), want.value.size()) << where;
            for (size_t k = 0; k < want.value.size(); ++k) {
                ASSERT_TRUE(sameWeight(got.value[k], want.value[k]))
                    << where << ", entry " << k << ": " << got.value[k] << " against " << want.value[k];
            }
            EXPECT_EQ(got.warnings, want.warnings) << where;
        }
    }
}

// A short column that the index list cuts off, among a run that must go
// column by column (a neighbour of pixel 0): it is computed as far as the
// lists go, not to its listed end, so nothing is read past the lists nor
// written past a capacity that holds exactly what they give.
TYPED_TEST(WeightsTest, AShortColumnCutOffByTheListsInARunThatFails) {
    const uint32_t nbrStart[] = {0, 2, 5};
    const double subgrid[] = {1, 2};
    double image[9];
    for (int i = 0; i < 9; ++i) image[i] = i * 0.25;
    // Both lists at exactly their lengths, so that the sanitizers see a read past either.
    const std::unique_ptr<uint32_t[]> nbrIndex(new uint32_t[4]{1, 2, 0, 3});
    const std::unique_ptr<int32_t[]> nbrRow(new int32_t[5]{0, 1, 0, 1, 2});
    WeightInputs in{};
    in.image = image;
    in.imageRows = 3;
    in.pixelCount = 9;
    in.subgrid = subgrid;
    in.subCount = 2;
    in.nbrStart = nbrStart;
    in.nbrIndex = nbrIndex.get();
    in.nbrIndexCount = 4;
    in.nbrRow = nbrRow.get();
    in.nbrRowCount = 5;
    in.sigmaDist = 1;
    in.sigmaInt = 1;
    // The capacity is the four entries the lists hold; what lies past it must stay as it was.
    std::vector<TypeParam> colStart(3, TypeParam(77)), rowIndex(8, TypeParam(77));
    std::vector<double> value(8, -77.0);
    const WeightOutput<TypeParam> out{colStart.data(), rowIndex.data(), value.data(), 4};
    std::string warnings;
    buildWeights(in, out, WarningHook{collect, &warnings});
    EXPECT_EQ(colStart, idx<TypeParam>({0, 2, 4}));
    EXPECT_EQ(std::vector<TypeParam>(rowIndex.begin(), rowIndex.begin() + 4), idx<TypeParam>({0, 1, 0, 1}));
    for (size_t k = 4; k < 8; ++k) {
        EXPECT_EQ(rowIndex[k], TypeParam(77)) << "row written past the capacity at " << k;
        EXPECT_EQ(value[k], -77.0) << "weight written past the capacity at " << k;
    }
}
