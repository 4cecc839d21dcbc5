// Sets or clears the modules' cap on the memory left, so that the tests of their refusal need no machine's worth of memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_left.h"

namespace memorylimit {

// The cap as a user writes it ("16G", "500MB"); nullptr or "" clears it.
inline void set(const char* text) {
#if defined(_WIN32)
    _putenv_s(tolvanik::memoryLimitVariable, text != nullptr ? text : "");  // an empty value removes it
#else
    if (text == nullptr || *text == '\0') unsetenv(tolvanik::memoryLimitVariable);
    else setenv(tolvanik::memoryLimitVariable, text, 1);
#endif
}

// bytes 0 clears the cap.
inline void set(uint64_t bytes) { set(bytes == 0 ? nullptr : std::to_string(bytes).c_str()); }

// Sets the cap for the length of a test, and puts back what was there
// before (a cap of the user's own, or none), whatever the test's outcome.
struct Scope {
    explicit Scope(uint64_t bytes) {
        keep();
        set(bytes);
    }
    explicit Scope(const char* text) {
        keep();
        set(text);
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
    void keep() {
        const char* old = std::getenv(tolvanik::memoryLimitVariable);
        hadOld = old != nullptr;
        if (hadOld) oldValue = old;
    }
    bool hadOld = false;
    std::string oldValue;
};

}  // namespace memorylimit
