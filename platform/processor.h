// What the processor offers the kernel's four-lane exponential: its vector units, and how its SSE unit rounds. x86 only.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

namespace tolvanik {

inline bool processorHasFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

inline bool processorHasAvx2AndFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The four-lane code rounds by the SSE control register, which fegetround
// does not read everywhere (MinGW's reads only the x87 unit's): rounding to
// nearest, and subnormal numbers neither flushed to zero nor read as zero.
__attribute__((target("sse2"))) inline bool sseRoundsToNearest() { return (_mm_getcsr() & 0xE040u) == 0; }

}  // namespace tolvanik
#endif
