// How much memory the system could still give a call: a guard against outputs that could never be held.
#pragma once

#include <cstdint>

namespace tolvanik {

// The environment variable that lowers what availableMemoryBytes reports to
// a number of bytes of the caller's choice: a cap on what one call may make,
// and the way the tests try the refusal without a machine's worth of memory.
// It can only lower the amount, never raise it past what the system says.
constexpr const char* memoryLimitVariable = "TOLVANIK_MEMORY_LIMIT";

// The bytes that the system says it can still give, in memory and swap, or 0
// where it does not say, and no more than TOLVANIK_MEMORY_LIMIT where that
// holds a whole number of bytes. A call whose outputs are larger would be
// ended by the system (on Linux, by killing the whole session) while writing
// them.
uint64_t availableMemoryBytes();

// Whether outputs of the given bytes fit in what is available (0: not known,
// and then anything fits). The one test of both functions' outputs.
bool fitsMemoryLeft(uint64_t bytes, uint64_t available);

}  // namespace tolvanik
