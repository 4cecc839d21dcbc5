// The worker threads of a call: started, given the caller's floating-point environment, and joined before the call returns.
#include "worker_threads.h"

#include <cfenv>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvanik {

namespace {

// POSIX threads start with their creator's environment, Windows threads with
// the default one, whatever the host set.
void runInEnvironment(const std::fenv_t* environment, void (*body)(void*, uint32_t), void* context, uint32_t block) {
    std::fesetenv(environment);
    body(context, block);
}

}  // namespace

void runBlocks(uint32_t count, void (*body)(void* context, uint32_t block), void* context) {
    if (count == 0) return;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    std::fenv_t environment;
    std::fegetenv(&environment);
    // Room for every thread first, so that no exception can come between a
    // thread's start and its join.
    std::vector<std::thread> threads;
    std::vector<uint32_t> unstarted;
    try {
        threads.reserve(count - 1);
        unstarted.reserve(count - 1);
    } catch (...) {
        for (uint32_t b = 0; b < count; ++b) body(context, b);
        return;
    }
    for (uint32_t b = 1; b < count; ++b) {
        try {
            threads.emplace_back(runInEnvironment, &environment, body, context, b);
        } catch (const std::system_error&) {
            unstarted.push_back(b);
        }
    }
    body(context, 0);
    for (uint32_t b : unstarted) body(context, b);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace tolvanik
