// How much memory the system could still give a call: a guard against outputs that could never be held.
#pragma once

#include <cstdint>

namespace tolvanik {

// The bytes that the system says it can still give, in memory and swap, or 0
// where it does not say. A call whose outputs are larger would be ended by
// the system (on Linux, by killing the whole session) while writing them.
uint64_t availableMemoryBytes();

}  // namespace tolvanik
