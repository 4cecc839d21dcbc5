// The default thread count: OMP_NUM_THREADS, or the process's cores (sched_getaffinity on Linux) capped at the bandwidth limit.
#include "thread_count.h"

#include <cstdlib>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tolvanik {

uint32_t threadsFromEnvironmentText(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + static_cast<uint32_t>(*digit - '0');
        if (value > 65535) value = 65535;
    }
    if (digit == text) return 0;
    while (*digit == ' ' || *digit == '\t') ++digit;
    // A whole number alone, or the first of a list; "2.5" or "4x" is none.
    if (*digit != '\0' && *digit != ',') return 0;
    return value;
}

uint32_t availableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
#endif
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<uint32_t>(info.dwNumberOfProcessors) : 1;
#else
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
#endif
}

uint32_t threadCountFor(const char* ompNumThreads, uint32_t cores) {
    if (const uint32_t fromEnvironment = threadsFromEnvironmentText(ompNumThreads)) return fromEnvironment;
    return cores < bandwidthThreads ? cores : bandwidthThreads;
}

uint32_t defaultThreadCount() { return threadCountFor(std::getenv("OMP_NUM_THREADS"), availableCores()); }

}  // namespace tolvanik
