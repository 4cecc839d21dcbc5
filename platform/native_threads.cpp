// A thread started and joined through POSIX threads, or through the C runtime of Windows.
#include "native_threads.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tolvanik {

#if defined(_WIN32)

namespace {

unsigned __stdcall startWindowsThread(void* started) {
    const NativeThread& thread = *static_cast<const NativeThread*>(started);
    thread.run(thread.argument);
    return 0;
}

}  // namespace

bool startThread(NativeThread& thread, void (*run)(void*), void* argument) {
    thread.run = run;
    thread.argument = argument;
    // The C runtime's own start, so that its per-thread data is set up for the exponential.
    thread.handle = _beginthreadex(nullptr, 0, startWindowsThread, &thread, 0, nullptr);
    return thread.handle != 0;
}

void joinThread(NativeThread& thread) {
    const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

#else

namespace {

void* startPosixThread(void* started) {
    const NativeThread& thread = *static_cast<const NativeThread*>(started);
    thread.run(thread.argument);
    return nullptr;
}

}  // namespace

bool startThread(NativeThread& thread, void (*run)(void*), void* argument) {
    thread.run = run;
    thread.argument = argument;
    pthread_t id;
    if (pthread_create(&id, nullptr, startPosixThread, &thread) != 0) return false;
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's id fits its handle");
    thread.handle = static_cast<uintptr_t>(id);
    return true;
}

void joinThread(NativeThread& thread) { pthread_join(static_cast<pthread_t>(thread.handle), nullptr); }

#endif

}  // namespace tolvanik
