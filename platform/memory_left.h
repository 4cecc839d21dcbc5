// How much memory the system could still give a call: a guard against outputs that could never be held.
#pragma once

#include <cstdint>

namespace tolvanik {

// The environment variable that caps the memory counted as left, at a size of
// the caller's choice: a bound on what one call may make, and the way the
// tests try the refusal without a machine's worth of memory. It can only
// lower the amount, never raise it past what the system says. Its forms
// (surrounding blanks allowed, and blanks between number and unit): a whole
// or decimal number of bytes, optionally followed by "B"; by k, M, G or T
// (any case; also Ki, KiB and so on) for powers of 1024, as SLURM's --mem
// and Docker's -m count; by kB, MB, GB or TB (any case) for powers of
// 1000, as the modules' messages print sizes. Set but empty or blank, it is
// unset; any other value refuses every call with memoryLimitMessage.
constexpr const char* memoryLimitVariable = "TOLVANIK_MEMORY_LIMIT";

// Outputs below this size are held to TOLVANIK_MEMORY_LIMIT alone: reading
// what the system has left (/proc/meminfo, the process's groups, mountinfo,
// a file or two per level) costs a few tenths of a millisecond at most
// (0.16 ms measured here, mountinfo half of it), more than a small call
// takes, and a machine without 16 MiB to spare is past saving.
constexpr uint64_t smallOutputBytes = uint64_t{16} << 20;

// Of what the system says is left, this much is kept back and never counted
// as left: a tenth of it, and at least 256 MiB. MemAvailable is the kernel's
// estimate, counting caches that cannot all be dropped at once and memory
// that the kernel keeps in reserve; the host holds more than a call's
// outputs while they are made and returned; and other processes take memory
// between the check and the writing. Without it, a call of 20.4 GB that the
// check let through was killed by the system.
constexpr uint64_t memoryMarginDivisor = 10;
constexpr uint64_t memoryMarginLeast = uint64_t{256} << 20;

// The memory check's verdict on outputs of a given size.
struct MemoryRoom {
    // Whether they may be made: within the cap, and within what the system
    // has left less the margin.
    bool fits;
    // What counted as left, for a message that gives the numbers: the lower
    // of the cap and what the system has left less the margin; UINT64_MAX
    // where neither says (or, for small outputs, where there is no cap).
    uint64_t left;
    // memoryLimitMessage where TOLVANIK_MEMORY_LIMIT is set to what is not a
    // size (then fits is false and left 0); otherwise nullptr.
    const char* fault;
};

// The one check of a call's outputs, made before any of them exists. What the
// system has left is, on Linux, MemAvailable + SwapFree of /proc/meminfo,
// lowered to what the process's memory cgroups (v2 or v1, each level from its
// own group up to the root that it sees) have left: the group's limit less
// its usage, not counting the inactive file cache that it can drop at once.
// Elsewhere the system does not say, and only the cap counts. Larger outputs
// would be granted by Linux's overcommit or by the group's charge, and the
// system would end the session while they are written.
MemoryRoom memoryRoom(uint64_t bytes);

// For a call site's one line: nullptr where outputs of the given bytes fit;
// otherwise memoryLimitMessage, where the cap is not a size, or notEnough.
const char* memoryRefusal(uint64_t bytes, const char* notEnough);

// memoryRoom (bytes).fits.
bool fitsMemoryLeft(uint64_t bytes);

// What counts as left, asking the system whatever the size: the lower of the
// cap and what the system has left less the margin, UINT64_MAX where neither
// says, 0 where the cap is not a size.
uint64_t memoryLeftBytes();

// The message for a TOLVANIK_MEMORY_LIMIT that is not a size.
constexpr const char* memoryLimitMessage =
    "TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB "
    "for powers of 1000 (such as 16G or 500MB), or unset";

// The parts of the check, on the values and files that the tests give them.
namespace memoryDetail {

// Reads a cap in the forms above into bytes (rounded down); false where text
// is not one, or is 2^64 bytes or more. Blank text is not a cap either: the
// caller treats it as unset.
bool parseSize(const char* text, uint64_t& bytes);

// What the system has left before the margin, read from the files under root
// ("" for the system's own; a fixture tree in the tests): root/proc/meminfo,
// root/proc/self/cgroup and root/proc/self/mountinfo, and each group's files
// under root followed by the mount point that mountinfo gives.
// UINT64_MAX where nothing says.
uint64_t systemLeft(const char* root);

// What is left once the margin is kept back.
uint64_t lessMargin(uint64_t left);

// memoryRoom with the cap's text (nullptr where unset) and the files under
// root (nullptr where the system says nothing).
MemoryRoom roomUnder(uint64_t bytes, const char* capText, const char* root);

}  // namespace memoryDetail

}  // namespace tolvanik
