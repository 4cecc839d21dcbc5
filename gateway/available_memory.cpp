// The memory that the system can still give, as Linux reports it in /proc/meminfo; unknown elsewhere.
#include "available_memory.h"

#include <cstdio>
#include <cstring>

namespace tolvanik {

uint64_t availableMemoryBytes() {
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

}  // namespace tolvanik
