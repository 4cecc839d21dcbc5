// Sets or clears the modules' cap on the memory left, so that the tests of their refusal need no machine's worth of memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_left.h"

namespace memorylimit {

// bytes 0 clears the cap.
inline void set(uint64_t bytes) {
    const std::string text = bytes == 0 ? std::string() : std::to_string(bytes);
#if defined(_WIN32)
    _putenv_s(tolvanik::memoryLimitVariable, text.c_str());  // an empty value removes it
#else
    if (bytes == 0) unsetenv(tolvanik::memoryLimitVariable);
    else setenv(tolvanik::memoryLimitVariable, text.c_str(), 1);
#endif
}

// Sets the cap for the length of a test, and puts back what was there
// before (a cap of the user's own, or none), whatever the test's outcome.
struct Scope {
    explicit Scope(uint64_t bytes) {
        const char* old = std::getenv(tolvanik::memoryLimitVariable);
        hadOld = old != nullptr;
        if (hadOld) oldValue = old;
        set(bytes);
    }
    ~Scope() {
#if defined(_WIN32)
        _putenv_s(tolvanik::memoryLimitVariable, hadOld ? oldValue.c_str() : "");
#else
        if (hadOld) setenv(tolvanik::memoryLimitVariable, oldValue.c_str(), 1);
        else unsetenv(tolvanik::memoryLimitVariable);
#endif
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool hadOld = false;
    std::string oldValue;
};

}  // namespace memorylimit
