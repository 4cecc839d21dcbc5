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

// divMod by one divisor for many dividends. For a positive divisor and a
// non-negative dividend it multiplies by a rounded-up reciprocal instead of
// dividing: with l = ceil(log2 m) and magic = ceil(2^(31 + l) / m), which is
// below 2^32, q = (a * magic) >> (31 + l) for every a below 2^31 (Granlund and
// Montgomery, "Division by invariant integers using multiplication", theorem
// 4.2). The other cases go through divMod.
struct Divider {
    explicit Divider(int32_t m) : divisor(m) {
        if (m <= 0) return;
        unsigned bits = 0;
        while ((uint64_t{1} << bits) < static_cast<uint64_t>(m)) ++bits;
        shift = 31 + bits;
        magic = ((uint64_t{1} << shift) + static_cast<uint64_t>(m) - 1) / static_cast<uint64_t>(m);
    }

    bool multiplies() const { return magic != 0; }

    // The quotient of a non-negative dividend, when multiplies().
    uint32_t quotient(uint32_t a) const { return static_cast<uint32_t>((a * magic) >> shift); }

    QuotRem operator()(int32_t a) const {
        if (multiplies() && a >= 0) {
            const uint32_t q = quotient(static_cast<uint32_t>(a));
            return {static_cast<int32_t>(q),
                    static_cast<int32_t>(static_cast<uint32_t>(a) - q * static_cast<uint32_t>(divisor))};
        }
        return divMod(a, divisor);
    }

    int32_t divisor;
    uint64_t magic = 0;
    unsigned shift = 0;
};

}  // namespace tolvanik
