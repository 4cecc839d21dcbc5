// The 32-bit arithmetic helpers: conversion of doubles, wrap-around, division without undefined cases.
#include <gtest/gtest.h>

#include <cmath>

#include "int32_arithmetic.h"

using namespace tolvanik;

// In-range values lose their fraction toward zero, and the range is judged after that:
// 2147483647.9 still gives int32Max, while 2147483648.0 is out. NaN, both infinities and overflow
// on either side all give int32Min, so that result alone does not tell a failed conversion from a
// true -2147483648.
TEST(Int32, DoubleConversionTruncatesAndSaturatesToMostNegative) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {7.9, 7},           {7.0, 7},           {-7.9, -7},         {0.5, 0},
        {-0.5, 0},          {2147483647.9, int32Max}, {-2147483648.9, int32Min},
        {2147483648.0, int32Min}, {-2147483649.0, int32Min}, {NAN, int32Min},
        {INFINITY, int32Min}, {-INFINITY, int32Min}, {1e300, int32Min},
    };
    for (const auto& c : cases) EXPECT_EQ(toInt32(c.in), c.out) << c.in;
}

TEST(Int32, ArithmeticWrapsAround) {
    EXPECT_EQ(wrapAdd(int32Max, 1), int32Min);
    EXPECT_EQ(wrapSub(int32Min, 1), int32Max);
    EXPECT_EQ(wrapMul(65536, 65536), 0);
    // 46341 squared is 2147488281, just past int32Max; less 2^32 it is -2147479015.
    EXPECT_EQ(wrapMul(46341, 46341), -2147479015);
    EXPECT_EQ(wrapNeg(int32Min), int32Min);
    // Only the low 32 bits count: 2^32 + 6 leaves 6.
    EXPECT_EQ(wrapCount(0x100000006ull), 6);
    EXPECT_EQ(wrapCount(0x80000000ull), int32Min);
    EXPECT_EQ(toSigned(0xFFFFFFFFu), -1);
}

// A zero divisor gives quotient 0 and the dividend as remainder, so quot * m + rem == a holds
// there too. For int32Min / -1 the quotient 2^31 wraps back to int32Min.
TEST(Int32, DivisionTruncatesTowardZeroAndCoversTheUndefinedCases) {
    const struct {
        int32_t a, m, quot, rem;
    } cases[] = {
        {7, 3, 2, 1},    {-7, 3, -2, -1}, {7, -3, -2, 1},          {-1, 5, 0, -1},
        {5, 0, 0, 5},    {int32Min, -1, int32Min, 0},               {int32Min, 2, -1073741824, 0},
    };
    for (const auto& c : cases) {
        const QuotRem r = divMod(c.a, c.m);
        EXPECT_EQ(r.quot, c.quot) << c.a << " / " << c.m;
        EXPECT_EQ(r.rem, c.rem) << c.a << " % " << c.m;
    }
}

// The divider of pixel indices, against division itself, for every kind of
// divisor: a row count that wraps negative (an image of 2^32 - 3 rows gives
// -3), -1, 0 and the extremes, and dividends on both sides of 0.
TEST(Int32, TheDividerDividesAsDivisionDoes) {
    const int32_t divisors[] = {1, 2, 3, 7, 641, 46341, 65536, int32Max, -3, -1, 0, -46341, int32Min};
    const int32_t dividends[] = {0, 1, 2, 5, 6, 641, 2147483646, int32Max, -1, -5, -6, -2147483647, int32Min};
    for (int32_t m : divisors) {
        const Divider divider(m);
        // Exactly the positive divisors, 1 and int32Max included, must report multiplying.
        EXPECT_EQ(divider.multiplies(), m > 0) << m;
        for (int32_t a : dividends) {
            const QuotRem got = divider(a), want = divMod(a, m);
            EXPECT_EQ(got.quot, want.quot) << a << " / " << m;
            EXPECT_EQ(got.rem, want.rem) << a << " % " << m;
            // C++ leaves these two cases undefined, so only divMod can be the reference there.
            // Elsewhere the built-in operators also check the result, which would expose an error
            // that the divider and divMod share.
            if (m != 0 && !(a == int32Min && m == -1)) {
                EXPECT_EQ(got.quot, a / m) << a << " / " << m;
                EXPECT_EQ(got.rem, a % m) << a << " % " << m;
            }
        }
    }
}
