// Runs a number of blocks of work at once, one on the caller's thread and each other on a thread of its own.
#pragma once

#include <cstdint>

namespace tolvanik {

// The most threads that one call starts; a larger request gets this many.
constexpr uint32_t maxWorkerThreads = 256;

// Calls body(context, b) for every b from 0 to count - 1 and returns when all
// have returned: block 0 on the caller's thread, the others on threads of
// their own, each started with the caller's floating-point environment
// (rounding, and subnormals flushed or not), so that every block computes as
// the caller's thread would. A block whose thread cannot be started runs on
// the caller's thread after block 0. body must not call into a host.
void runBlocks(uint32_t count, void (*body)(void* context, uint32_t block), void* context);

}  // namespace tolvanik
