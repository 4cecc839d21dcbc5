// The four-lane exponential against std::exp, bit for bit, where this machine lets it run.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "exp_four_lane.h"

#if TOLVANIK_VECTOR_EXP
#include <immintrin.h>
#endif

#if defined(__x86_64__) && defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

using namespace tolvanik;

namespace {

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// What vectorExp must give: glibc's exp itself where that is the C library,
// and its steps one at a time elsewhere.
double reference(double x) { return TOLVANIK_VECTOR_EXP_IS_LIBRARY ? std::exp(x) : stepsExp(x); }

// Whether this process's std::exp is the build of glibc's exp that the steps
// repeat: glibc 2.28 or later on x86-64 with AVX2 and FMA.
bool libraryHasTheSteps() {
#if defined(__x86_64__) && defined(__GLIBC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && glibcRepeated(gnu_get_libc_version());
#else
    return false;
#endif
}

// Runs vectorExp over xs in place and reports every result that differs from
// the reference; where the library's exp has the steps, also every result of
// the steps one at a time that differs from it, which makes the steps the
// reference of other platforms.
void expectSameAsLibrary(const std::vector<double>& xs) {
    std::vector<double> got = xs;
    vectorExp(got.data(), static_cast<uint32_t>(got.size()));
    const bool library = libraryHasTheSteps();
    int reported = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        const double want = reference(xs[i]);
        if (bitsOf(got[i]) != bitsOf(want) && reported++ < 10) {
            ADD_FAILURE() << "exp(" << std::hexfloat << xs[i] << ") gave " << got[i] << ", reference " << want;
        }
        const double steps = stepsExp(xs[i]), exp = std::exp(xs[i]);
        if (library && bitsOf(steps) != bitsOf(exp) && reported++ < 10) {
            ADD_FAILURE() << "stepsExp(" << std::hexfloat << xs[i] << ") gave " << steps << ", std::exp " << exp;
        }
    }
}

#define SKIP_UNLESS_VECTOR_EXP() \
    if (!vectorExpMatches()) GTEST_SKIP() << "std::exp here is not the one the four-lane path repeats"

}  // namespace

// On a processor with AVX2 and FMA under glibc 2.28 or later, the four-lane
// path must be taken: if this fails, glibc's exp has changed and the kernel
// has quietly fallen back to the slower path.
TEST(VectorExp, IsUsedWhereTheMachineAllowsIt) {
#if defined(__x86_64__) && defined(__GLIBC__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !glibcRepeated(gnu_get_libc_version())) {
        GTEST_SKIP() << "no AVX2 and FMA, or an older glibc";
    }
    EXPECT_TRUE(vectorExpMatches());
#elif TOLVANIK_VECTOR_EXP
    // On Windows it stands in for MinGW's exp wherever the processor allows.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    EXPECT_TRUE(vectorExpMatches());
#else
    EXPECT_FALSE(vectorExpMatches());
#endif
}

// The version of glibc from which on its exp has the steps that the four-lane
// path repeats, read from the library's own version string: 2.28 and every
// later version, development versions included; anything that does not start
// with two numbers joined by a point is refused, and so keeps to std::exp.
TEST(VectorExp, TakesGlibcFromVersionTwoPointTwentyEight) {
    const struct {
        const char* version;
        bool repeated;
    } cases[] = {
        {"2.28", true},         {"2.27", false},        {"2.28.9000", true},   {"2.27.9000", false},
        {"2.29", true},         {"2.36", true},         {"2.100", true},       {"2.028", true},
        {"2.9", false},         {"2.280", true},        {"3.0", true},         {"3.1", true},
        {"10.0", true},         {"1.99", false},        {"1.28", false},       {"0.0", false},
        {"2.28-custom", true},  {"2", false},           {"3", false},          {"2.", false},
        {"3.", false},          {".28", false},         {"", false},           {"garbage", false},
        {"v2.28", false},       {" 2.28", false},       {"+2.28", false},      {"2.+28", false},
        {"2. 28", false},       {"2,28", false},        {"-3.0", false},       {"2.-30", false},
        {"2.99999999999999999999", true},               {"99999999999999999999.0", true},
        {"1.99999999999999999999", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glibcRepeated(c.version), c.repeated) << '"' << c.version << '"';
    }
    EXPECT_FALSE(glibcRepeated(nullptr));
}

// Under any rounding but to nearest the library's exp and the four-lane copy
// part ways (rounded upward, the library's exp of 2^-60 is 1 + 2^-52), so the
// copy must stand aside.
TEST(VectorExp, StandsAsideUnderOtherRounding) {
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const bool matches = vectorExpMatches();
        std::fesetround(FE_TONEAREST);
        EXPECT_FALSE(matches) << "rounding mode " << mode;
    }
}

#if TOLVANIK_VECTOR_EXP
// The SSE unit's own rounding and its flushing of subnormal numbers, which
// fegetround does not read on every platform.
TEST(VectorExp, StandsAsideUnderTheSseUnitsOtherModes) {
    const unsigned saved = _mm_getcsr();
    for (unsigned mode : {0x2000u, 0x4000u, 0x6000u, 0x8000u, 0x0040u}) {
        _mm_setcsr((saved & ~0xE040u) | mode);
        const bool matches = vectorExpMatches();
        _mm_setcsr(saved);
        EXPECT_FALSE(matches) << "control register bits " << std::hex << mode;
    }
}
#endif

// glibc's own results, made on Linux, for exponents across every range and
// the special cases: what the steps and the four-lane exponential must give
// on every platform, where no glibc is there to compare with.
TEST(VectorExp, GlibcsResultsOnEveryPlatform) {
    static const uint64_t table[][2] = {
#include "glibc_exp_values.inc"
    };
    bool exactFma = true;
#if defined(_WIN32)
#if TOLVANIK_VECTOR_EXP
    __builtin_cpu_init();
    exactFma = __builtin_cpu_supports("fma");
#else
    exactFma = false;
#endif
#endif
    std::vector<double> xs;
    for (const auto& pair : table) xs.push_back(fromBits(pair[0]));
    std::vector<double> vector = xs;
    const bool fourLane = vectorExpMatches();
    if (fourLane) vectorExp(vector.data(), static_cast<uint32_t>(vector.size()));
    int reported = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        const uint64_t want = table[i][1];
        if (exactFma && bitsOf(stepsExp(xs[i])) != want && reported++ < 10) {
            ADD_FAILURE() << "stepsExp(" << std::hexfloat << xs[i] << ") gave " << stepsExp(xs[i]) << ", glibc "
                          << fromBits(want);
        }
        if (fourLane && bitsOf(vector[i]) != want && reported++ < 10) {
            ADD_FAILURE() << "vectorExp(" << std::hexfloat << xs[i] << ") gave " << vector[i] << ", glibc "
                          << fromBits(want);
        }
    }
    if (!exactFma) GTEST_SKIP() << "neither the processor's nor the library's fused multiply-add rounds once here";
}

TEST(VectorExp, EdgesOfEveryRangeAgree) {
    SKIP_UNLESS_VECTOR_EXP();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {
        0.0, -0.0, 1.0, -1.0, 0.5, -0.5,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
        // 2^-54, where the polynomial path begins, and its neighbours
        fromBits(0x3c90000000000000u), fromBits(0x3c8fffffffffffffu), fromBits(0xbc90000000000000u),
        fromBits(0xbc8fffffffffffffu),
        // 512, where the library's slow path begins, and its neighbours
        512.0, -512.0, std::nextafter(512.0, 0.0), std::nextafter(-512.0, 0.0),
        // overflow, subnormal results and underflow
        709.782712893384, 709.7827128933841, -708.3964185322641, -708.4, -720.0, -745.1332191019411,
        -745.1332191019412, -746.0, 1024.0, -1024.0, 1e308, -1e308, inf, -inf,
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        // halfway cases of k: x * 128/ln2 at n + 1/2
        0.5 * std::log(2.0) / 128.0, 1.5 * std::log(2.0) / 128.0, -2.5 * std::log(2.0) / 128.0,
    };
    // Every place in a group of four, and every length of the last group.
    for (size_t start = 0; start < 4; ++start) {
        std::vector<double> shifted(xs.begin() + static_cast<std::ptrdiff_t>(start), xs.end());
        for (size_t count = 0; count <= 9 && count <= shifted.size(); ++count) {
            expectSameAsLibrary(std::vector<double>(shifted.begin(), shifted.begin() + count));
        }
        expectSameAsLibrary(shifted);
    }
}

TEST(VectorExp, MillionsOfExponentsAgree) {
    SKIP_UNLESS_VECTOR_EXP();
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> weights(-40.0, 0.0), wide(-750.0, 720.0);
    std::vector<double> xs(1 << 20);
    for (int round = 0; round < 8; ++round) {
        for (double& x : xs) {
            const uint64_t pick = random();
            switch (pick & 3) {
                case 0: x = weights(random); break;
                case 1: x = wide(random); break;
                // every binade of either sign, from subnormal to beyond the range
                case 2: x = std::ldexp(1.0 + (pick >> 11) * 0x1p-53, static_cast<int>(pick >> 2 & 127) - 100) *
                            (pick & 4 ? -1.0 : 1.0);
                        break;
                default: x = fromBits(random()); break;
            }
        }
        expectSameAsLibrary(xs);
    }
}

TEST(VectorExp, WritesOnlyTheLengthItIsGiven) {
    SKIP_UNLESS_VECTOR_EXP();
    for (uint32_t count = 0; count <= 8; ++count) {
        std::vector<double> xs(12, -1.25);
        xs[count] = 7.0;  // a sentinel just past the end
        vectorExp(xs.data(), count);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(bitsOf(xs[i]), bitsOf(reference(-1.25)));
        EXPECT_EQ(xs[count], 7.0) << count;
        for (uint32_t i = count + 1; i < xs.size(); ++i) EXPECT_EQ(xs[i], -1.25);
    }
}
