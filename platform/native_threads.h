// Starting and joining a thread with the system's own routines (POSIX threads, or the C runtime's _beginthreadex on Windows), so that a module needs no C++ runtime for its threads.
#pragma once

#include <cstdint>

namespace tolvanik {

// A started thread: the system's handle, and what it runs. It must stay
// where it is until joined, as the new thread reads it.
struct NativeThread {
    uintptr_t handle;
    void (*run)(void* argument);
    void* argument;
};

// Starts run(argument) on a new thread; false, with nothing started, where
// the system refuses one.
bool startThread(NativeThread& thread, void (*run)(void* argument), void* argument);

// Waits for a started thread to end and gives back its handle.
void joinThread(NativeThread& thread);

}  // namespace tolvanik
