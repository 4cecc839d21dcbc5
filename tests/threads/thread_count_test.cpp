// The default thread count: OMP_NUM_THREADS where it holds a positive whole number, else the cores the process may run on, up to the bandwidth limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sched.h>
#endif

#include "affinity_options.h"
#include "thread_count.h"

using namespace tolvanik;

namespace {

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

// Sets OMP_NUM_THREADS (or unsets it, for null) for the length of a scope.
class OmpNumThreads {
public:
    explicit OmpNumThreads(const char* value) {
        const char* old = std::getenv("OMP_NUM_THREADS");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setVariable("OMP_NUM_THREADS", value);
    }
    ~OmpNumThreads() {
        setVariable("OMP_NUM_THREADS", had_ ? old_.c_str() : nullptr);
    }

private:
    bool had_;
    std::string old_;
};

}  // namespace

TEST(ThreadCount, OmpNumThreadsAsAPositiveWholeNumber) {
    const struct {
        const char* text;
        uint32_t threads;
    } cases[] = {{"1", 1},      {"8", 8},     {"12", 12},  {" 3 ", 3},  {"4,2", 4},   {"16,1", 16},
                 {"0", 0},      {"-2", 0},    {"2.5", 0},  {"4x", 0},   {"", 0},      {"  ", 0},
                 {"x4", 0},     {"1e3", 0},   {"+3", 0},   {"99999999999", 65535}, {nullptr, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(threadsFromEnvironmentText(c.text), c.threads) << (c.text ? c.text : "(unset)");
    }
}

// The batch example's workers run with OMP_NUM_THREADS=1: one thread each.
TEST(ThreadCount, OneThreadWhereOmpNumThreadsIsOne) {
    const OmpNumThreads one("1");
    EXPECT_EQ(defaultThreadCount(), 1u);
    EXPECT_EQ(affinityThreads(0), 1u);
    // A count given in the call wins over the environment.
    EXPECT_EQ(affinityThreads(5), 5u);
}

TEST(ThreadCount, WithoutOmpNumThreadsTheCoresUpToTheLimit) {
    for (const char* value : {static_cast<const char*>(nullptr), "0", "many"}) {
        const OmpNumThreads unset(value);
        const uint32_t cores = availableCores();
        EXPECT_GE(cores, 1u);
        EXPECT_EQ(defaultThreadCount(), cores < bandwidthThreads ? cores : bandwidthThreads);
    }
    const OmpNumThreads many("40");
    EXPECT_EQ(defaultThreadCount(), 40u);
}

// The count on machines of every size, the cores given: all of them up to
// the bandwidth limit, that many beyond it; a value of OMP_NUM_THREADS wins
// over both, above the limit too.
TEST(ThreadCount, TheCoresUpToTheLimitOnEveryMachine) {
    const struct {
        const char* omp;
        uint32_t cores, threads;
    } cases[] = {{nullptr, 1, 1},   {nullptr, 7, 7},    {nullptr, 8, 8},  {nullptr, 9, 8},  {nullptr, 64, 8},
                 {nullptr, 1024, 8}, {"0", 12, 8},      {"many", 3, 3},   {"40", 2, 40},    {"2", 64, 2},
                 {"12,4", 16, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(threadCountFor(c.omp, c.cores), c.threads)
            << (c.omp != nullptr ? c.omp : "(unset)") << ", " << c.cores << " cores";
    }
}

#if defined(__linux__)
// The cores of the process's affinity mask, not of the machine: as taskset or
// a job scheduler leaves them.
TEST(ThreadCount, TheCoresOfTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one core to run on";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const uint32_t cores = availableCores();
    const OmpNumThreads unset(nullptr);
    const uint32_t threads = defaultThreadCount();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(cores, 2u);
    EXPECT_EQ(threads, 2u);
}
#endif
