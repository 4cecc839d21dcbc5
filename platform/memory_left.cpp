// The memory that the system can still give, as Linux reports it in /proc/meminfo (unknown elsewhere), within the caller's cap.
#include "memory_left.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvanik {

namespace {

uint64_t systemMemoryBytes() {
#if defined(__linux__)
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (info == nullptr) return 0;
    // MemAvailable counts what can be freed for a new allocation (caches
    // included); SwapFree what can be paged out to.
    unsigned long long available = 0, swapFree = 0, kib = 0;
    bool seen = false;
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = kib;
            seen = true;
        } else if (std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
            swapFree = kib;
        }
    }
    std::fclose(info);
    return seen ? (available + swapFree) * 1024 : 0;
#else
    return 0;
#endif
}

// The cap in bytes, or 0 where none is set or it is not a whole number of
// at least 1 (then it is ignored).
uint64_t limitBytes() {
    const char* text = std::getenv(memoryLimitVariable);
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long limit = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return 0;
    return limit;
}

}  // namespace

bool fitsMemoryLeft(uint64_t bytes) {
    const uint64_t limit = limitBytes();
    if (limit != 0 && bytes > limit) return false;
    if (bytes < smallOutputBytes) return true;
    const uint64_t system = systemMemoryBytes();
    return system == 0 || bytes <= system;
}

}  // namespace tolvanik
