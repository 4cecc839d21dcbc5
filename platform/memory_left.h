// How much memory the system could still give a call: a guard against outputs that could never be held.
#pragma once

#include <cstdint>

namespace tolvanik {

// The environment variable that caps the memory counted as left at a whole
// number of bytes of the caller's choice: a bound on what one call may make,
// and the way the tests try the refusal without a machine's worth of memory.
// It can only lower the amount, never raise it past what the system says.
constexpr const char* memoryLimitVariable = "TOLVANIK_MEMORY_LIMIT";

// Outputs below this size are held to TOLVANIK_MEMORY_LIMIT alone: reading
// what the system has left costs tens of microseconds, more than a small
// call takes, and a machine without 16 MiB to spare is past saving.
constexpr uint64_t smallOutputBytes = uint64_t{16} << 20;

// Whether outputs of the given bytes fit in what is left, in memory and swap
// as the system says (on Linux; elsewhere it does not say, and any size fits)
// and within the cap: the one check of both functions' outputs, made before
// any of them exists. Larger outputs would be granted by Linux's overcommit,
// and the system would end the session while they are written.
bool fitsMemoryLeft(uint64_t bytes);

}  // namespace tolvanik
