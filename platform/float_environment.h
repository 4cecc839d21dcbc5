// The calling thread's floating-point environment, taken whole so that worker threads compute as it would: the C library's fenv, and on x86 the SSE unit's control register too.
#pragma once

#include <cfenv>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TOLVANIK_SSE_CONTROL 1
#else
#define TOLVANIK_SSE_CONTROL 0
#endif

namespace tolvanik {

// MinGW's fenv holds the x87 unit's control word alone, while the weights
// are computed on the SSE unit, whose rounding and flush-to-zero bits a host
// may set too: its control register is carried beside the fenv.
struct FloatEnvironment {
    std::fenv_t environment;
    uint32_t sseControl;
};

#if TOLVANIK_SSE_CONTROL
__attribute__((target("sse"))) inline uint32_t sseControlWord() { return _mm_getcsr(); }
__attribute__((target("sse"))) inline void setSseControlWord(uint32_t word) { _mm_setcsr(word); }
#else
inline uint32_t sseControlWord() { return 0; }
inline void setSseControlWord(uint32_t) {}
#endif

inline void takeFloatEnvironment(FloatEnvironment& e) {
    std::fegetenv(&e.environment);
    e.sseControl = sseControlWord();
}

// Puts a taken environment on this thread, the SSE unit's status flags (the
// register's low six bits) left as they are.
inline void putFloatEnvironment(const FloatEnvironment& e) {
    std::fesetenv(&e.environment);
    setSseControlWord((e.sseControl & ~0x3Fu) | (sseControlWord() & 0x3Fu));
}

}  // namespace tolvanik
