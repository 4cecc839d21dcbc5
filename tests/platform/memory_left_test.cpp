// The memory check: the cap's forms, what Linux's files say is left (on fixture trees of /proc and cgroups, v1 and v2), and the margin kept back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "memory_left.h"
#include "memory_limit.h"

namespace {

namespace detail = tolvanik::memoryDetail;
namespace fs = std::filesystem;

constexpr uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10, TiB = GiB << 10;
constexpr uint64_t unknown = ~uint64_t{0};

TEST(MemoryCap, TheFormsThatUsersWrite) {
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"100000000", 100000000},
        {"100000000 ", 100000000},
        {" \t100000000\n", 100000000},
        {"0", 0},
        {"18446744073709551615", unknown},
        {"7B", 7},
        {"7 b", 7},
        {"16G", 16 * GiB},
        {"16g", 16 * GiB},
        {" 16 G ", 16 * GiB},
        {"16Gi", 16 * GiB},
        {"16GiB", 16 * GiB},
        {"16GB", 16000000000},
        {"16gb", 16000000000},
        {"16 GB", 16000000000},
        {"500M", 500 * MiB},
        {"500m", 500 * MiB},
        {"500MB", 500000000},
        {"5kB", 5000},
        {"5KB", 5000},
        {"5k", 5 * KiB},
        {"5K", 5 * KiB},
        {"5KiB", 5 * KiB},
        {"2T", 2 * TiB},
        {"2TB", 2000000000000},
        {"1.5G", 3 * GiB / 2},
        {"0.5k", 512},
        {".25M", MiB / 4},
        {"2.5", 2},
        {"15.9999999999999999999999GB", 15999999999},
        // Decimals that are a whole number of bytes give it exactly, not a byte short.
        {"7.000249MB", 7000249},
        {"1.000001TB", 1000001000000},
        {"0.001kB", 1},
        {"0.999999999999999999T", TiB - 1},
        {"0.1k", 102},
        {"16777215T", unknown - TiB + 1},
    };
    for (const auto& c : cases) {
        uint64_t bytes = 12345;
        EXPECT_TRUE(detail::parseSize(c.text, bytes)) << '"' << c.text << '"';
        EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
    }
}

TEST(MemoryCap, WhatIsNotASize) {
    for (const char* text :
         {"", "  ", "16 gigs", "abc", "-5", "+5", "1e9", "0x10", "1,000", "16GG", "16 G B", "16GBi", "16iB", "5.",
          ".", "k", "5kBs", "16P", "16E", "18446744073709551616", "16777216T", "17179869184G", "NaN", "Inf",
          "5 5", "5\xc2\xa0G"}) {
        uint64_t bytes = 12345;
        EXPECT_FALSE(detail::parseSize(text, bytes)) << '"' << text << '"';
        EXPECT_EQ(bytes, 12345u) << '"' << text << '"';
    }
}

// A cap that is set but not a size refuses every call with its message,
// whatever the size and whatever the system has; a blank one is unset.
TEST(MemoryCap, OneThatIsNotASizeRefusesEveryCall) {
    for (uint64_t bytes : {uint64_t{0}, uint64_t{1}, 20 * MiB}) {
        const tolvanik::MemoryRoom room = detail::roomUnder(bytes, "16 gigs", nullptr);
        EXPECT_FALSE(room.fits);
        EXPECT_EQ(room.left, 0u);
        EXPECT_STREQ(room.fault, tolvanik::memoryLimitMessage);
    }
    for (const char* blank : {"", " ", "\t\n"}) {
        const tolvanik::MemoryRoom room = detail::roomUnder(20 * GiB, blank, nullptr);
        EXPECT_TRUE(room.fits) << '"' << blank << '"';
        EXPECT_EQ(room.left, unknown);
        EXPECT_EQ(room.fault, nullptr);
    }
}

// The cap holds to the byte, and "5kB" is 5000 bytes: neither 5 nor ignored.
TEST(MemoryCap, HoldsToTheByte) {
    const struct {
        const char* cap;
        uint64_t bytes;
        bool fits;
    } cases[] = {{"5kB", 5000, true},      {"5kB", 5001, false},     {"5kB", 6, true},
                 {"5k", 5120, true},       {"5k", 5121, false},      {"100000000 ", 100000000, true},
                 {"100000000 ", 100000001, false}, {"0", 1, false},  {"1", 0, true}};
    for (const auto& c : cases) {
        const tolvanik::MemoryRoom room = detail::roomUnder(c.bytes, c.cap, nullptr);
        EXPECT_EQ(room.fits, c.fits) << c.cap << " for " << c.bytes;
        EXPECT_EQ(room.fault, nullptr);
    }
}

TEST(MemoryMargin, ATenthAndAtLeast256MiB) {
    const struct {
        uint64_t left, counted;
    } cases[] = {{0, 0},
                 {100 * MiB, 0},
                 {256 * MiB, 0},
                 {257 * MiB, MiB},
                 {2560 * MiB, 2304 * MiB},
                 {10 * GiB, 10 * GiB - GiB},
                 {21000000000, 18900000000},
                 {unknown, unknown}};
    for (const auto& c : cases) EXPECT_EQ(detail::lessMargin(c.left), c.counted) << c.left;
}

// A tree of files that stands for the root of a machine.
class Fixture {
public:
    Fixture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                (std::string("tolvanik_memory_") + info->name() + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void put(const std::string& relative, const std::string& text) const {
        const fs::path path = root_ / fs::path(relative).relative_path();
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The files of one level of a group.
    void group(const std::string& folder, const std::string& limitName, const std::string& limit,
               const std::string& usageName, uint64_t usage, const std::string& stat) const {
        if (!limit.empty()) put(folder + "/" + limitName, limit + "\n");
        put(folder + "/" + usageName, std::to_string(usage) + "\n");
        put(folder + "/memory.stat", stat);
    }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

// MemAvailable 20 GiB, SwapFree 1 GiB, as the kernel writes them.
const char* const meminfo =
    "MemTotal:       24680700 kB\nMemFree:         1000000 kB\nMemAvailable:   20971520 kB\n"
    "SwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n";
constexpr uint64_t machine = 21 * GiB;

// The mounts of a machine with v1 controllers and the unified hierarchy
// beside them, as Debian 10's systemd mounts them.
const char* const hybridMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "32 23 0:29 / /sys/fs/cgroup ro,nosuid shared:9 - tmpfs tmpfs ro,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/unified rw,nosuid shared:10 - cgroup2 cgroup2 rw,nsdelegate\n"
    "36 32 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:15 - cgroup cgroup rw,cpu,cpuacct\n"
    "37 32 0:34 / /sys/fs/cgroup/memory rw,nosuid shared:16 - cgroup cgroup rw,memory\n";

TEST(SystemLeft, TheMachineAloneWithoutGroups) {
    const Fixture f;
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), unknown);
    f.put("/proc/meminfo", meminfo);
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
    // A group without a limit ("max"), and one whose hierarchy is not mounted.
    f.put("/proc/self/cgroup", "0::/user.slice/session-1.scope\n");
    f.put("/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n");
    f.group("/sys/fs/cgroup/user.slice/session-1.scope", "memory.max", "max", "memory.current", 5 * GiB, "");
    f.group("/sys/fs/cgroup/user.slice", "memory.max", "max", "memory.current", 9 * GiB, "");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
    f.put("/proc/self/cgroup", "4:memory:/user.slice\n");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
    // A group outside the process's cgroup namespace, whose path climbs above
    // the mount: not looked for above it.
    f.put("/proc/self/cgroup", "0::/../../user.slice\n");
    f.group("/sys/user.slice", "memory.max", "1000", "memory.current", 0, "");
    f.group("/user.slice", "memory.max", "1000", "memory.current", 0, "");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
}

// A SLURM job under cgroup v2: the limit is the job's, two levels above the
// task's group; the inactive file cache is not counted as used.
TEST(SystemLeft, AJobsLimitAboveItsTaskInVersion2) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    f.put("/proc/self/cgroup", "0::/system.slice/slurmstepd.scope/job_7/step_0/user/task_0\n");
    f.put("/proc/self/mountinfo",
          "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
          "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n");
    const std::string job = "/sys/fs/cgroup/system.slice/slurmstepd.scope/job_7";
    f.group(job + "/step_0/user/task_0", "memory.max", "max", "memory.current", GiB,
            "anon 536870912\nfile 536870912\nactive_file 268435456\ninactive_file 268435456\n");
    f.group(job + "/step_0/user", "memory.max", "max", "memory.current", GiB, "inactive_file 268435456\n");
    f.group(job + "/step_0", "memory.max", "max", "memory.current", GiB, "inactive_file 268435456\n");
    f.group(job, "memory.max", std::to_string(4 * GiB), "memory.current", 2 * GiB,
            "anon 1073741824\nactive_file 536870912\ninactive_file 536870912\n");
    f.group("/sys/fs/cgroup/system.slice", "memory.max", "max", "memory.current", 3 * GiB, "");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), 4 * GiB - (2 * GiB - GiB / 2));
    // The same under a container's namespace: its own group is "/", the mount's root.
    f.put("/proc/self/cgroup", "0::/\n");
    f.put("/proc/self/mountinfo", "510 500 0:26 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n");
    f.group("/sys/fs/cgroup", "memory.max", std::to_string(3 * GiB), "memory.current", 3 * GiB + 1,
            "inactive_file 0\n");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), 0u);
}

// A SLURM job under cgroup v1, on a machine that also mounts the unified
// hierarchy (which holds no memory files here): the job's group has the limit.
TEST(SystemLeft, AJobsLimitInVersion1) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    f.put("/proc/self/cgroup",
          "11:pids:/slurm/uid_1000/job_9/step_0\n4:memory:/slurm/uid_1000/job_9/step_0/task_0\n"
          "3:cpu,cpuacct:/slurm/uid_1000/job_9/step_0\n0::/slurm/uid_1000/job_9/step_0/task_0\n");
    f.put("/proc/self/mountinfo", hybridMounts);
    const std::string job = "/sys/fs/cgroup/memory/slurm/uid_1000/job_9";
    const std::string none = "9223372036854771712";
    f.group(job + "/step_0/task_0", "memory.limit_in_bytes", none, "memory.usage_in_bytes", GiB,
            "inactive_file 100\ntotal_inactive_file 100\n");
    f.group(job + "/step_0", "memory.limit_in_bytes", none, "memory.usage_in_bytes", GiB, "total_inactive_file 100\n");
    f.group(job, "memory.limit_in_bytes", std::to_string(2 * GiB), "memory.usage_in_bytes", 3 * GiB / 2,
            "cache 536870912\ninactive_file 0\ntotal_cache 536870912\ntotal_inactive_file 268435456\n");
    f.group("/sys/fs/cgroup/memory/slurm", "memory.limit_in_bytes", none, "memory.usage_in_bytes", 10 * GiB, "");
    f.group("/sys/fs/cgroup/memory", "memory.limit_in_bytes", none, "memory.usage_in_bytes", 12 * GiB, "");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), 2 * GiB - (3 * GiB / 2 - GiB / 4));
    // A limit above the machine's memory: the machine's is the smaller.
    f.put(job + "/memory.limit_in_bytes", std::to_string(64 * GiB) + "\n");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
}

// A process in both a v2 group and a v1 memory group (a hybrid machine),
// each with or without a limit: the least that either has left counts,
// whichever hierarchy it is in.
TEST(SystemLeft, TheLessOfBothHierarchiesOnAHybridMachine) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    f.put("/proc/self/cgroup", "4:memory:/job_9\n0::/job_9\n");
    f.put("/proc/self/mountinfo", hybridMounts);
    const std::string unified = "/sys/fs/cgroup/unified/job_9", memory = "/sys/fs/cgroup/memory/job_9";
    const std::string none = "9223372036854771712";
    const struct {
        std::string unifiedLimit, memoryLimit;
        uint64_t left;
    } cases[] = {
        {std::to_string(2 * GiB), std::to_string(4 * GiB), GiB},
        {std::to_string(4 * GiB), std::to_string(2 * GiB), GiB},
        {"max", std::to_string(2 * GiB), GiB},
        {std::to_string(2 * GiB), none, GiB},
        {"max", none, machine},
    };
    for (const auto& c : cases) {
        f.group(unified, "memory.max", c.unifiedLimit, "memory.current", GiB, "inactive_file 0\n");
        f.group(memory, "memory.limit_in_bytes", c.memoryLimit, "memory.usage_in_bytes", GiB,
                "total_inactive_file 0\n");
        EXPECT_EQ(detail::systemLeft(f.root().c_str()), c.left) << c.unifiedLimit << " and " << c.memoryLimit;
    }
}

// The walk up a group's levels ends at its mount point: what lies above it
// (here limit files in the folder that holds the mount) is no level of the
// process's groups, in either hierarchy.
TEST(SystemLeft, NothingAboveTheMountPointCounts) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    const struct {
        const char* cgroup;
        const char* mounts;
        const char* group;  // the folder of the process's group, its mount point here
        const char* above;  // the folder that holds the mount point
        const char* limitName;
        const char* usageName;
    } cases[] = {
        {"0::/\n", "510 500 0:26 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n", "/sys/fs/cgroup", "/sys/fs",
         "memory.max", "memory.current"},
        {"12:memory:/docker/0123abcd\n",
         "700 690 0:33 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid master:16 - cgroup cgroup rw,memory\n",
         "/sys/fs/cgroup/memory", "/sys/fs/cgroup", "memory.limit_in_bytes", "memory.usage_in_bytes"},
    };
    for (const auto& c : cases) {
        f.put("/proc/self/cgroup", c.cgroup);
        f.put("/proc/self/mountinfo", c.mounts);
        f.group(c.group, c.limitName, std::to_string(3 * GiB), c.usageName, GiB, "");
        f.group(c.above, c.limitName, std::to_string(GiB), c.usageName, GiB, "");
        EXPECT_EQ(detail::systemLeft(f.root().c_str()), 2 * GiB) << c.group;
    }
}

// A container under cgroup v1 without its own namespace: /proc/self/cgroup
// names the group on the machine, the mount's root is that group, and its
// mount point (here with a space, which mountinfo writes as \040) is the group.
TEST(SystemLeft, AContainersGroupAsItsMountsRoot) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    f.put("/proc/self/cgroup", "12:memory:/docker/0123abcd\n");
    f.put("/proc/self/mountinfo",
          "700 690 0:33 /docker/0123abcd /sys/fs/cgroup/my\\040memory ro,nosuid master:16 - cgroup cgroup "
          "rw,memory\n");
    f.group("/sys/fs/cgroup/my memory", "memory.limit_in_bytes", std::to_string(GiB), "memory.usage_in_bytes",
            GiB / 4, "total_inactive_file 0\n");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), 3 * GiB / 4);
    // A mount whose root does not hold the group is not the group's.
    f.put("/proc/self/cgroup", "12:memory:/docker/0123abcdef\n");
    EXPECT_EQ(detail::systemLeft(f.root().c_str()), machine);
}

// The check as a call meets it: the cap, then (from 16 MiB on) what the
// system has left less the margin, and the numbers for the message.
TEST(MemoryRoom, TheCapThenTheSystemLessTheMargin) {
    const Fixture f;
    f.put("/proc/meminfo", meminfo);
    f.put("/proc/self/cgroup", "0::/job\n");
    f.put("/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    f.group("/sys/fs/cgroup/job", "memory.max", std::to_string(8 * GiB), "memory.current", 0, "");
    const uint64_t counted = 8 * GiB - 8 * GiB / 10;
    const std::string root = f.root();
    const struct {
        uint64_t bytes;
        const char* cap;
        bool fits;
        uint64_t left;
    } cases[] = {
        {counted, nullptr, true, counted},
        {counted + 1, nullptr, false, counted},
        {8 * GiB, nullptr, false, counted},
        {counted + 1, "100G", false, counted},
        {GiB, "1G", true, GiB},
        {GiB + 1, "1G", false, GiB},
        // Below 16 MiB only the cap counts, and the system is not asked.
        {16 * MiB - 1, "5kB", false, 5000},
        {16 * MiB - 1, nullptr, true, unknown},
    };
    for (const auto& c : cases) {
        const tolvanik::MemoryRoom room = detail::roomUnder(c.bytes, c.cap, root.c_str());
        EXPECT_EQ(room.fits, c.fits) << c.bytes << " with " << (c.cap ? c.cap : "no cap");
        EXPECT_EQ(room.left, c.left) << c.bytes << " with " << (c.cap ? c.cap : "no cap");
        EXPECT_EQ(room.fault, nullptr);
    }
    // A call that was killed: 20.4 GB needed, 21 GiB of memory and swap left by
    // the machine's count, no group limit; the margin refuses it.
    f.put("/sys/fs/cgroup/job/memory.max", "max\n");
    const tolvanik::MemoryRoom room = detail::roomUnder(20400000000, nullptr, root.c_str());
    EXPECT_FALSE(room.fits);
    EXPECT_EQ(room.left, machine - machine / 10);
}

#if defined(__linux__)
// This machine's own files: something is read, and no more than its memory and swap.
TEST(SystemLeft, ThisMachine) {
    std::ifstream info("/proc/meminfo");
    uint64_t total = 0;
    for (std::string key; info >> key;) {
        uint64_t kib = 0;
        info >> kib;
        if (key == "MemTotal:" || key == "SwapTotal:") total += kib * 1024;
        info.ignore(64, '\n');
    }
    const uint64_t left = detail::systemLeft("");
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, total);
    const memorylimit::Scope noCap(nullptr);
    EXPECT_LE(tolvanik::memoryLeftBytes(), total - total / 10);
}
#endif

}  // namespace
