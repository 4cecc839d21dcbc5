// Exponentials of a run of doubles, four at a time, with the platform's own steps so that every bit agrees.
#include "no_contraction.h"

#include "exp_four_lane.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "exp_four_lane_steps.h"
#include "processor.h"

#if TOLVANIK_VECTOR_EXP_IS_LIBRARY
#include <gnu/libc-version.h>
#endif

namespace tolvanik {

namespace fourLane {

alignas(64) const uint64_t scaleTable[256] = {
    0x0000000000000000u, 0x3ff0000000000000u, 0x3c9b3b4f1a88bf6eu, 0x3feff63da9fb3335u,
    0xbc7160139cd8dc5du, 0x3fefec9a3e778061u, 0xbc905e7a108766d1u, 0x3fefe315e86e7f85u,
    0x3c8cd2523567f613u, 0x3fefd9b0d3158574u, 0xbc8bce8023f98efau, 0x3fefd06b29ddf6deu,
    0x3c60f74e61e6c861u, 0x3fefc74518759bc8u, 0x3c90a3e45b33d399u, 0x3fefbe3ecac6f383u,
    0x3c979aa65d837b6du, 0x3fefb5586cf9890fu, 0x3c8eb51a92fdeffcu, 0x3fefac922b7247f7u,
    0x3c3ebe3d702f9cd1u, 0x3fefa3ec32d3d1a2u, 0xbc6a033489906e0bu, 0x3fef9b66affed31bu,
    0xbc9556522a2fbd0eu, 0x3fef9301d0125b51u, 0xbc5080ef8c4eea55u, 0x3fef8abdc06c31ccu,
    0xbc91c923b9d5f416u, 0x3fef829aaea92de0u, 0x3c80d3e3e95c55afu, 0x3fef7a98c8a58e51u,
    0xbc801b15eaa59348u, 0x3fef72b83c7d517bu, 0xbc8f1ff055de323du, 0x3fef6af9388c8deau,
    0x3c8b898c3f1353bfu, 0x3fef635beb6fcb75u, 0xbc96d99c7611eb26u, 0x3fef5be084045cd4u,
    0x3c9aecf73e3a2f60u, 0x3fef54873168b9aau, 0xbc8fe782cb86389du, 0x3fef4d5022fcd91du,
    0x3c8a6f4144a6c38du, 0x3fef463b88628cd6u, 0x3c807a05b0e4047du, 0x3fef3f49917ddc96u,
    0x3c968efde3a8a894u, 0x3fef387a6e756238u, 0x3c875e18f274487du, 0x3fef31ce4fb2a63fu,
    0x3c80472b981fe7f2u, 0x3fef2b4565e27cddu, 0xbc96b87b3f71085eu, 0x3fef24dfe1f56381u,
    0x3c82f7e16d09ab31u, 0x3fef1e9df51fdee1u, 0xbc3d219b1a6fbffau, 0x3fef187fd0dad990u,
    0x3c8b3782720c0ab4u, 0x3fef1285a6e4030bu, 0x3c6e149289cecb8fu, 0x3fef0cafa93e2f56u,
    0x3c834d754db0abb6u, 0x3fef06fe0a31b715u, 0x3c864201e2ac744cu, 0x3fef0170fc4cd831u,
    0x3c8fdd395dd3f84au, 0x3feefc08b26416ffu, 0xbc86a3803b8e5b04u, 0x3feef6c55f929ff1u,
    0xbc924aedcc4b5068u, 0x3feef1a7373aa9cbu, 0xbc9907f81b512d8eu, 0x3feeecae6d05d866u,
    0xbc71d1e83e9436d2u, 0x3feee7db34e59ff7u, 0xbc991919b3ce1b15u, 0x3feee32dc313a8e5u,
    0x3c859f48a72a4c6du, 0x3feedea64c123422u, 0xbc9312607a28698au, 0x3feeda4504ac801cu,
    0xbc58a78f4817895bu, 0x3feed60a21f72e2au, 0xbc7c2c9b67499a1bu, 0x3feed1f5d950a897u,
    0x3c4363ed60c2ac11u, 0x3feece086061892du, 0x3c9666093b0664efu, 0x3feeca41ed1d0057u,
    0x3c6ecce1daa10379u, 0x3feec6a2b5c13cd0u, 0x3c93ff8e3f0f1230u, 0x3feec32af0d7d3deu,
    0x3c7690cebb7aafb0u, 0x3feebfdad5362a27u, 0x3c931dbdeb54e077u, 0x3feebcb299fddd0du,
    0xbc8f94340071a38eu, 0x3feeb9b2769d2ca7u, 0xbc87deccdc93a349u, 0x3feeb6daa2cf6642u,
    0xbc78dec6bd0f385fu, 0x3feeb42b569d4f82u, 0xbc861246ec7b5cf6u, 0x3feeb1a4ca5d920fu,
    0x3c93350518fdd78eu, 0x3feeaf4736b527dau, 0x3c7b98b72f8a9b05u, 0x3feead12d497c7fdu,
    0x3c9063e1e21c5409u, 0x3feeab07dd485429u, 0x3c34c7855019c6eau, 0x3feea9268a5946b7u,
    0x3c9432e62b64c035u, 0x3feea76f15ad2148u, 0xbc8ce44a6199769fu, 0x3feea5e1b976dc09u,
    0xbc8c33c53bef4da8u, 0x3feea47eb03a5585u, 0xbc845378892be9aeu, 0x3feea34634ccc320u,
    0xbc93cedd78565858u, 0x3feea23882552225u, 0x3c5710aa807e1964u, 0x3feea155d44ca973u,
    0xbc93b3efbf5e2228u, 0x3feea09e667f3bcdu, 0xbc6a12ad8734b982u, 0x3feea012750bdabfu,
    0xbc6367efb86da9eeu, 0x3fee9fb23c651a2fu, 0xbc80dc3d54e08851u, 0x3fee9f7df9519484u,
    0xbc781f647e5a3ecfu, 0x3fee9f75e8ec5f74u, 0xbc86ee4ac08b7db0u, 0x3fee9f9a48a58174u,
    0xbc8619321e55e68au, 0x3fee9feb564267c9u, 0x3c909ccb5e09d4d3u, 0x3feea0694fde5d3fu,
    0xbc7b32dcb94da51du, 0x3feea11473eb0187u, 0x3c94ecfd5467c06bu, 0x3feea1ed0130c132u,
    0x3c65ebe1abd66c55u, 0x3feea2f336cf4e62u, 0xbc88a1c52fb3cf42u, 0x3feea427543e1a12u,
    0xbc9369b6f13b3734u, 0x3feea589994cce13u, 0xbc805e843a19ff1eu, 0x3feea71a4623c7adu,
    0xbc94d450d872576eu, 0x3feea8d99b4492edu, 0x3c90ad675b0e8a00u, 0x3feeaac7d98a6699u,
    0x3c8db72fc1f0eab4u, 0x3feeace5422aa0dbu, 0xbc65b6609cc5e7ffu, 0x3feeaf3216b5448cu,
    0x3c7bf68359f35f44u, 0x3feeb1ae99157736u, 0xbc93091fa71e3d83u, 0x3feeb45b0b91ffc6u,
    0xbc5da9b88b6c1e29u, 0x3feeb737b0cdc5e5u, 0xbc6c23f97c90b959u, 0x3feeba44cbc8520fu,
    0xbc92434322f4f9aau, 0x3feebd829fde4e50u, 0xbc85ca6cd7668e4bu, 0x3feec0f170ca07bau,
    0x3c71affc2b91ce27u, 0x3feec49182a3f090u, 0x3c6dd235e10a73bbu, 0x3feec86319e32323u,
    0xbc87c50422622263u, 0x3feecc667b5de565u, 0x3c8b1c86e3e231d5u, 0x3feed09bec4a2d33u,
    0xbc91bbd1d3bcbb15u, 0x3feed503b23e255du, 0x3c90cc319cee31d2u, 0x3feed99e1330b358u,
    0x3c8469846e735ab3u, 0x3feede6b5579fdbfu, 0xbc82dfcd978e9db4u, 0x3feee36bbfd3f37au,
    0x3c8c1a7792cb3387u, 0x3feee89f995ad3adu, 0xbc907b8f4ad1d9fau, 0x3feeee07298db666u,
    0xbc55c3d956dcaebau, 0x3feef3a2b84f15fbu, 0xbc90a40e3da6f640u, 0x3feef9728de5593au,
    0xbc68d6f438ad9334u, 0x3feeff76f2fb5e47u, 0xbc91eee26b588a35u, 0x3fef05b030a1064au,
    0x3c74ffd70a5fddcdu, 0x3fef0c1e904bc1d2u, 0xbc91bdfbfa9298acu, 0x3fef12c25bd71e09u,
    0x3c736eae30af0cb3u, 0x3fef199bdd85529cu, 0x3c8ee3325c9ffd94u, 0x3fef20ab5fffd07au,
    0x3c84e08fd10959acu, 0x3fef27f12e57d14bu, 0x3c63cdaf384e1a67u, 0x3fef2f6d9406e7b5u,
    0x3c676b2c6c921968u, 0x3fef3720dcef9069u, 0xbc808a1883ccb5d2u, 0x3fef3f0b555dc3fau,
    0xbc8fad5d3ffffa6fu, 0x3fef472d4a07897cu, 0xbc900dae3875a949u, 0x3fef4f87080d89f2u,
    0x3c74a385a63d07a7u, 0x3fef5818dcfba487u, 0xbc82919e2040220fu, 0x3fef60e316c98398u,
    0x3c8e5a50d5c192acu, 0x3fef69e603db3285u, 0x3c843a59ac016b4bu, 0x3fef7321f301b460u,
    0xbc82d52107b43e1fu, 0x3fef7c97337b9b5fu, 0xbc892ab93b470dc9u, 0x3fef864614f5a129u,
    0x3c74b604603a88d3u, 0x3fef902ee78b3ff6u, 0x3c83c5ec519d7271u, 0x3fef9a51fbc74c83u,
    0xbc8ff7128fd391f0u, 0x3fefa4afa2a490dau, 0xbc8dae98e223747du, 0x3fefaf482d8e67f1u,
    0x3c8ec3bc41aa2008u, 0x3fefba1bee615a27u, 0x3c842b94c3a9eb32u, 0x3fefc52b376bba97u,
    0x3c8a64a931d185eeu, 0x3fefd0765b6e4540u, 0xbc8e37bae43be3edu, 0x3fefdbfdad9cbe14u,
    0x3c77893b4d91cd9du, 0x3fefe7c1819e90d8u, 0x3c5305c14160cc89u, 0x3feff3c22b8f71f1u,
};

}  // namespace fourLane

namespace {

using namespace fourLane;

double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// A fused multiply-add rounded once, by the library.
struct LibraryFma {
    double operator()(double a, double b, double c) const { return std::fma(a, b, c); }
};

// glibc's steps for |x| in [512, 1024), where the scale's exponent would
// leave the range of doubles: scaled by 2^1009 above, and below, rounded once
// more before scaling into the subnormal numbers. Below, the library forms
// scale * tmp once and uses it twice, so neither sum is fused with it.
template <typename Fma>
double specialExp(Fma fma, double tmp, uint64_t sbits, uint64_t ki) {
    if ((ki & 0x80000000u) == 0) {
        const double scale = fromBits(sbits - (uint64_t{1009} << 52));
        return fromBits(0x7f00000000000000u) * fma(scale, tmp, scale);  // 2^1009
    }
    const double scale = fromBits(sbits + (uint64_t{1022} << 52));
    const double product = scale * tmp;
    double y = scale + product;
    if (y < 1.0) {
        double lo = scale - y + product;
        const double hi = 1.0 + y;
        lo = 1.0 - hi + y + lo;
        y = (hi + lo) - 1.0;
        if (y == 0.0) y = 0.0;  // no -0 under downward rounding
    }
    return fromBits(0x0010000000000000u) * y;  // 2^-1022
}

template <typename Fma>
double steps(Fma fma, double x) {
    const uint64_t bits = bitsOf(x);
    const uint32_t abstop = static_cast<uint32_t>(bits >> 52) & 0x7ff;
    const uint32_t tinyTop = 0x3c9, largeTop = 0x408, hugeTop = 0x409;  // of 2^-54, 512 and 1024
    bool large = false;
    if (abstop - tinyTop >= largeTop - tinyTop) {
        if (abstop - tinyTop >= 0x80000000u) return 1.0 + x;
        if (abstop >= hugeTop) {
            if (bits == 0xfff0000000000000u) return 0.0;  // exp(-inf)
            if (abstop >= 0x7ff) return 1.0 + x;          // inf and NaN
            return bits >> 63 ? 0.0 : fromBits(0x7ff0000000000000u);
        }
        large = true;
    }
    const double shift = fromBits(shiftBits);
    const double kShifted = fma(x, fromBits(invLn2NBits), shift);
    const uint64_t ki = bitsOf(kShifted);
    const double kd = kShifted - shift;
    double r = fma(kd, fromBits(negLn2HiNBits), x);
    r = fma(kd, fromBits(negLn2LoNBits), r);
    const uint64_t at = 2 * (ki % 128);
    const double tail = fromBits(scaleTable[at]);
    const uint64_t sbits = scaleTable[at + 1] + (ki << 45);
    const double p23 = fma(r, fromBits(c3Bits), fromBits(c2Bits));
    const double tailR = r + tail;
    const double r2 = r * r;
    const double p45 = fma(r, fromBits(c5Bits), fromBits(c4Bits));
    const double low = fma(p23, r2, tailR);
    const double tmp = fma(r2 * r2, p45, low);
    if (large) return specialExp(fma, tmp, sbits, ki);
    const double scale = fromBits(sbits);
    return fma(scale, tmp, scale);
}

#if TOLVANIK_VECTOR_EXP
// The processor's own fused multiply-add. MinGW-w64's std::fma is not always
// rounded once, so where the processor has the instruction it is used, one
// call each: the steps are for rare lanes and for tests.
__attribute__((target("fma"))) double processorFma(double a, double b, double c) { return __builtin_fma(a, b, c); }

struct ProcessorFma {
    double operator()(double a, double b, double c) const { return processorFma(a, b, c); }
};
#endif

}  // namespace

double stepsExp(double x) {
#if TOLVANIK_VECTOR_EXP
    if (processorHasFma()) return steps(ProcessorFma(), x);
#endif
    return steps(LibraryFma(), x);
}

namespace {

// Reads the decimal number at text and moves past its digits; false where
// text does not start with a digit. A longer number stops growing once it
// passes a hundred million, so it still compares as large without wrapping.
bool readNumber(const char*& text, uint32_t& value) {
    if (*text < '0' || *text > '9') return false;
    value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < 100000000u) value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return true;
}

}  // namespace

bool glibcRepeated(const char* version) {
    uint32_t major = 0, minor = 0;
    if (version == nullptr || !readNumber(version, major) || *version != '.') return false;
    ++version;
    if (!readNumber(version, minor)) return false;
    return major > 2 || (major == 2 && minor >= 28);
}

#if TOLVANIK_VECTOR_EXP

namespace {

// Exponents whose results tell this step-by-step copy from other ways of
// computing exp: the same steps without fused multiply-adds give other bits
// for the first 24, and the library rounds the last 24 away from the nearest
// double, as an exp rounded correctly would not. Ordinary exponents agree
// between such ways far too often for a handful of random ones to tell.
constexpr uint64_t telling[] = {
    0xc02a52c7f076b720u, 0xc03af6f5ef5511a7u, 0xc02f1502d56ad30bu, 0xc03623ccbbf4a9f9u,
    0xc002871c7f9a3898u, 0xbfa994d06bdcd524u, 0xc03649be1f76f308u, 0xc032c796fa637154u,
    0xc038cc73a9ea7ee4u, 0xc02c7728d83cb4c2u, 0xc017bcd937a401a7u, 0xc03197398bcc201au,
    0xc031c9006bcd8ac9u, 0xc046abd3d1c35678u, 0xc04fe51b433804f0u, 0x3f9e0d462480cfc3u,
    0xc0026b28b51473feu, 0xc03633460d4c42fau, 0xc02a87a7510befabu, 0xbff7847aa07b5334u,
    0xc02ac197ad4d02ceu, 0x4021bfa6d2b6bfbcu, 0xc041aa70f29f6503u, 0xbf989ca3b835f322u,
    0xc0303844772eff4bu, 0xbfb4624fe598ea80u, 0xc0316705577d87b7u, 0xc025011cfcc8c349u,
    0xc0220fbf3b2d28f4u, 0xc043850be87da750u, 0xc032cd83ab6d0057u, 0xc0315ce9a4dd2f5fu,
    0xc03e5f109ce3def6u, 0xc0211ab00ef01411u, 0xc02cc3a5aaa9e02au, 0xc03798f5154764ccu,
    0xc041dff8fdd402c5u, 0xc043d04109701c7bu, 0xc0404bcbc3dfb3c6u, 0xc0297d1f2bee965au,
    0xc0505b2aee675998u, 0x4073bccc6ccdb3dau, 0x407ff29658edd7acu, 0x407efa98d9810dd4u,
    0x406a911bcce8c57cu, 0xc07da0655da90c80u, 0x403c89887b5a78e0u, 0x40721a29f7fdf6a8u,
};

// The exponential that vectorExp must agree with, and whether the library
// is one whose exp it repeats.
#if TOLVANIK_VECTOR_EXP_IS_LIBRARY
bool libraryRepeated() { return glibcRepeated(gnu_get_libc_version()); }
double referenceExp(double x) { return std::exp(x); }
#else
bool libraryRepeated() { return true; }
double referenceExp(double x) { return stepsExp(x); }
#endif

}  // namespace

bool vectorExpMatches() {
    if (!processorHasAvx2AndFma() || !libraryRepeated() || std::fegetround() != FE_TONEAREST ||
        !sseRoundsToNearest()) {
        return false;
    }
    constexpr uint32_t tellingCount = sizeof telling / sizeof telling[0];
    constexpr uint32_t spreadCount = 32;
    double probe[tellingCount + spreadCount];
    for (uint32_t i = 0; i < tellingCount; ++i) std::memcpy(&probe[i], &telling[i], sizeof(double));
    // Exponents spread evenly between -64 and 64, then over binades from 2^-54 to 2^8.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (uint32_t i = 0; i < spreadCount; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double unit = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
        probe[tellingCount + i] = i < spreadCount / 2 ? 128.0 * unit - 64.0
                                                      : std::ldexp(1.0 + unit, static_cast<int>(i * 37 % 63) - 54) *
                                                            (i % 2 ? -1.0 : 1.0);
    }
    double got[tellingCount + spreadCount];
    std::memcpy(got, probe, sizeof got);
    vectorExp(got, tellingCount + spreadCount);
    for (uint32_t i = 0; i < tellingCount + spreadCount; ++i) {
        const double want = referenceExp(probe[i]);
        if (std::memcmp(&want, &got[i], sizeof want) != 0) return false;
    }
    return true;
}

__attribute__((target("avx2,fma"))) void vectorExp(double* x, uint32_t count) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        __m256d y;
        const int slow = expFour(v, y);
        _mm256_storeu_pd(x + i, y);
        if (slow != 0) slowLanes(x + i, v, slow);
    }
    if (i < count) {
        // The lanes past the end read as 0 and are neither stored nor sent on.
        const long long left = count - i;
        const __m256i live = _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256d v = _mm256_maskload_pd(x + i, live);
        __m256d y;
        const int slow = expFour(v, y) & ((1 << left) - 1);
        _mm256_maskstore_pd(x + i, live, y);
        if (slow != 0) slowLanes(x + i, v, slow);
    }
}

#else

bool vectorExpMatches() { return false; }

void vectorExp(double* x, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) x[i] = std::exp(x[i]);
}

#endif

}  // namespace tolvanik
