// The worker threads of a call: started with the caller's floating-point environment, and joined before the call returns.
#include "worker_threads.h"

#include "float_environment.h"
#include "native_threads.h"
#include "worker_threads_start.h"

namespace tolvanik {

namespace {

struct Worker {
    const FloatEnvironment* environment;
    void (*body)(void*, uint32_t);
    void* context;
    uint32_t block;
};

// POSIX threads start with their creator's environment, Windows threads with
// the default one, whatever the host set.
void runWorker(void* argument) {
    const Worker& worker = *static_cast<const Worker*>(argument);
    putFloatEnvironment(*worker.environment);
    worker.body(worker.context, worker.block);
}

}  // namespace

void runBlocks(uint32_t count, void (*body)(void* context, uint32_t block), void* context) {
    runBlocksStartedBy(startThread, count, body, context);
}

void runBlocksStartedBy(ThreadStart start, uint32_t count, void (*body)(void* context, uint32_t block), void* context) {
    if (count == 0) return;
    if (count > maxWorkerThreads) count = maxWorkerThreads;
    FloatEnvironment environment;
    takeFloatEnvironment(environment);
    // No allocation and nothing that can throw: the workers' records on this stack.
    Worker workers[maxWorkerThreads];
    NativeThread threads[maxWorkerThreads];
    bool started[maxWorkerThreads];
    for (uint32_t b = 1; b < count; ++b) {
        workers[b] = Worker{&environment, body, context, b};
        started[b] = start(threads[b], runWorker, &workers[b]);
    }
    body(context, 0);
    for (uint32_t b = 1; b < count; ++b) {
        if (!started[b]) body(context, b);
    }
    for (uint32_t b = 1; b < count; ++b) {
        if (started[b]) joinThread(threads[b]);
    }
}

}  // namespace tolvanik
