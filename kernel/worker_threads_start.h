// How runBlocks starts its workers, as a function that a test can give in place of the system's start (one that refuses some threads, or starts them in another floating-point environment than the caller's).
#pragma once

#include <cstdint>

#include "native_threads.h"

namespace tolvanik {

// Starts run(argument) on a new thread as startThread does; false, with
// nothing started, where it refuses one.
using ThreadStart = bool (*)(NativeThread& thread, void (*run)(void* argument), void* argument);

// runBlocks, each worker started through start.
void runBlocksStartedBy(ThreadStart start, uint32_t count, void (*body)(void* context, uint32_t block), void* context);

}  // namespace tolvanik
