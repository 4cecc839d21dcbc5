// 32-bit signed integer arithmetic with wrap-around, and the double-to-integer conversion, free of undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace tolvanik {

constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// The two's-complement reading of a 32-bit pattern, written so that it does
// not depend on the implementation-defined narrowing conversion.
constexpr int32_t toSigned(uint32_t bits) {
    return bits <= static_cast<uint32_t>(int32Max)
               ? static_cast<int32_t>(bits)
               : static_cast<int32_t>(bits - 0x80000000u) + int32Min;
}

constexpr int32_t wrapAdd(int32_t a, int32_t b) {
    return toSigned(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t wrapSub(int32_t a, int32_t b) {
    return toSigned(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t wrapMul(int32_t a, int32_t b) {
    return toSigned(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t wrapNeg(int32_t a) { return toSigned(0u - static_cast<uint32_t>(a)); }

// The low 32 bits of a host count, as the signed value that a 32-bit host would see.
constexpr int32_t wrapCount(uint64_t count) { return toSigned(static_cast<uint32_t>(count)); }

// Truncation toward zero; NaN and values whose truncation does not fit give
// the most negative value, as the x86 conversion instruction does.
constexpr int32_t toInt32(double x) {
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : int32Min;
}

// Signed division and remainder truncating toward zero. The two cases that C++
// leaves undefined get the results that keep a = q * m + r with wrap-around:
// a divisor of 0 gives q = 0 and r = a, and int32Min / -1 wraps to int32Min.
struct QuotRem {
    int32_t quot;
    int32_t rem;
};

constexpr QuotRem divMod(int32_t a, int32_t m) {
    return m == 0 ? QuotRem{0, a} : m == -1 ? QuotRem{wrapNeg(a), 0} : QuotRem{a / m, a % m};
}

}  // namespace tolvanik
