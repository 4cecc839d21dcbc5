// How many threads a call takes when its caller does not say: OMP_NUM_THREADS where set, else the cores the process may run on, up to where this machine's write bandwidth stops growing.
#pragma once

#include <cstdint>

namespace tolvanik {

// Beyond about this many threads the fill of a result gains nothing on the
// machines measured (doc/speed.md): it is bound by the memory's write
// bandwidth, which grows little after eight threads.
constexpr uint32_t bandwidthThreads = 8;

// The leading positive whole number of an OMP_NUM_THREADS value ("4", or
// "4,2", a list whose first entry is the outermost level), or 0 where text is
// null or holds none; at most 65535.
uint32_t threadsFromEnvironmentText(const char* text);

// The cores this process may run on (its affinity mask on Linux), at least 1.
uint32_t availableCores();

// The thread count of an OMP_NUM_THREADS value (null where unset) on so
// many cores: the value where it holds a positive whole number, else the
// cores, at most bandwidthThreads.
uint32_t threadCountFor(const char* ompNumThreads, uint32_t cores);

// OMP_NUM_THREADS where it holds a positive whole number, else the available
// cores, at most bandwidthThreads. Reads the environment: call it on the
// caller's thread, once per call, only when no thread count is given.
uint32_t defaultThreadCount();

}  // namespace tolvanik
