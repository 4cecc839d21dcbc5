// The memory that the system can still give, as Linux reports it in /proc/meminfo and the process's memory cgroups (unknown elsewhere), less a margin, within the caller's cap.
#include "memory_left.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvanik {

namespace memoryDetail {

namespace {

constexpr uint64_t unknown = ~uint64_t{0};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// The unit at p, followed by blanks alone: 1 for none or "B"; for k, M, G
// or T, powers of 1024 alone or with "i" or "iB", powers of 1000 with "B";
// 0 for anything else.
uint64_t unitAt(const char* p) {
    uint64_t unit = 1;
    if (lower(*p) == 'b') {
        ++p;
    } else if (*p != '\0') {
        static const char prefixes[] = "kmgt";
        const char* found = std::strchr(prefixes, lower(*p));
        if (found == nullptr || *found == '\0') return 0;
        const int power = static_cast<int>(found - prefixes) + 1;
        ++p;
        uint64_t base = 1024;
        if (lower(*p) == 'i') {
            ++p;
            if (lower(*p) == 'b') ++p;
        } else if (lower(*p) == 'b') {
            base = 1000;
            ++p;
        }
        for (int k = 0; k < power; ++k) unit *= base;
    }
    return *skipBlanks(p) == '\0' ? unit : 0;
}

// fraction / scale of a unit in bytes, rounded down, exactly (as a double
// it can come out a byte short: 7.000249MB as 7000248): a long division, one
// digit of the unit's base (10 for powers of 1000, 2 for powers of 1024) at
// a time. fraction < scale <= 10^18, so that rest * 10 stays below 2^64.
uint64_t partOfUnit(uint64_t fraction, uint64_t scale, uint64_t unit) {
    const uint64_t base = unit % 10 == 0 ? 10 : 2;
    uint64_t part = 0, rest = fraction;
    for (uint64_t u = unit; u > 1; u /= base) {
        rest *= base;
        part = part * base + rest / scale;
        rest %= scale;
    }
    return part;
}

// The file's first line into line (without its newline); false where it
// cannot be read.
bool readFirstLine(const char* path, char* line, size_t size) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    const bool read = std::fgets(line, static_cast<int>(size), file) != nullptr;
    std::fclose(file);
    if (!read) return false;
    line[std::strcspn(line, "\n")] = '\0';
    return true;
}

// A whole number of bytes alone on the file's first line; false for "max",
// a missing file or anything else.
bool readBytes(const char* path, uint64_t& value) {
    char line[64];
    if (!readFirstLine(path, line, sizeof line)) return false;
    const char* p = skipBlanks(line);
    if (!isDigit(*p)) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (*skipBlanks(end) != '\0') return false;
    value = v;
    return true;
}

// The number after "key " on a line of memory.stat, 0 where there is none.
uint64_t statValue(const char* path, const char* key) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    const size_t length = std::strlen(key);
    uint64_t value = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ' ') {
            value = std::strtoull(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// A path joined from parts into out, false where it would not fit.
bool joinPath(char* out, size_t size, const char* a, const char* b, const char* c = "") {
    const int n = std::snprintf(out, size, "%s%s%s", a, b, c);
    return n >= 0 && static_cast<size_t>(n) < size;
}

constexpr size_t pathSize = 4096;

// The kind of hierarchy a group belongs to: its files' names.
struct Hierarchy {
    const char* limit;
    const char* usage;
    const char* inactiveFile;  // the key in memory.stat, counted over the group and those below it
};
constexpr Hierarchy version2{"memory.max", "memory.current", "inactive_file"};
constexpr Hierarchy version1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// Limits at or above this are none: cgroup v1 writes an unset limit as the
// largest count of pages (2^63 less a page).
constexpr uint64_t noLimit = uint64_t{1} << 62;

// The least that the levels of the group in folder have left, from folder up
// to its first top characters (the mount point, the highest level that this
// process sees): at each level with a limit, the limit less the usage without
// the inactive file cache. folder is cut short on the way.
uint64_t groupLeft(char* folder, size_t top, const Hierarchy& kind) {
    uint64_t least = unknown;
    for (;;) {
        char path[pathSize];
        uint64_t limit = 0, usage = 0;
        // The usage is read only where there is a limit: most levels have none.
        if (joinPath(path, sizeof path, folder, "/", kind.limit) && readBytes(path, limit) && limit < noLimit &&
            joinPath(path, sizeof path, folder, "/", kind.usage) && readBytes(path, usage)) {
            uint64_t dropped = 0;
            if (joinPath(path, sizeof path, folder, "/memory.stat")) dropped = statValue(path, kind.inactiveFile);
            const uint64_t used = usage - (dropped < usage ? dropped : usage);
            const uint64_t left = limit > used ? limit - used : 0;
            least = left < least ? left : least;
        }
        if (std::strlen(folder) <= top) break;
        *std::strrchr(folder, '/') = '\0';  // folder[top] is the '/' that begins the group's path
    }
    return least;
}

// mountinfo's octal escapes (\040 for a space, \134 for a backslash) decoded in place.
void decodeEscapes(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
            in[3] <= '7') {
            *out++ = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 3;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// Whether the comma-separated list holds the word.
bool listHolds(const char* list, const char* word) {
    const size_t length = std::strlen(word);
    for (const char* p = list; *p != '\0';) {
        const size_t item = std::strcspn(p, ",");
        if (item == length && std::strncmp(p, word, length) == 0) return true;
        p += item;
        if (*p == ',') ++p;
    }
    return false;
}

// Splits line at blanks into at most capacity words, in place; their count.
int splitWords(char* line, char** words, int capacity) {
    int count = 0;
    char* p = line;
    while (count < capacity) {
        while (isBlank(*p)) *p++ = '\0';
        if (*p == '\0') break;
        words[count++] = p;
        while (*p != '\0' && !isBlank(*p)) ++p;
    }
    return count;
}

// A group of one hierarchy: its path as /proc/self/cgroup names it, then
// its folder as mountinfo places it, and the length of the mount point's part.
struct Group {
    bool named = false;
    bool placed = false;
    char path[pathSize];
    char folder[pathSize];
    size_t top = 0;
};

// Places the group in the mount (root and mount point as mountinfo gives
// them) if the mount's root holds it: the mount point followed by the
// group's path below that root.
void place(Group& group, const char* root, const char* mountRoot, const char* mountPoint) {
    // A root of "/" holds every group.
    const size_t rootLength = std::strcmp(mountRoot, "/") == 0 ? 0 : std::strlen(mountRoot);
    if (std::strncmp(group.path, mountRoot, rootLength) != 0 ||
        (group.path[rootLength] != '/' && group.path[rootLength] != '\0')) {
        return;
    }
    const char* below = group.path + rootLength;
    if (std::strcmp(below, "/") == 0) below = "";
    if (!joinPath(group.folder, sizeof group.folder, root, mountPoint)) return;
    size_t length = std::strlen(group.folder);
    while (length > 0 && group.folder[length - 1] == '/') group.folder[--length] = '\0';
    group.top = length;
    group.placed = joinPath(group.folder + length, sizeof group.folder - length, below, "");
}

// Places the v2 group and the v1 memory group in the first mounts of their
// hierarchies that hold them, reading mountinfo once.
void placeGroups(const char* root, Group& unified, Group& memory) {
    char path[pathSize];
    if (!joinPath(path, sizeof path, root, "/proc/self/mountinfo")) return;
    std::FILE* info = std::fopen(path, "r");
    if (info == nullptr) return;
    char line[2 * pathSize];
    while ((unified.named && !unified.placed) || (memory.named && !memory.placed)) {
        if (std::fgets(line, sizeof line, info) == nullptr) break;
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        char* words[24];
        const int count = splitWords(line, words, 24);
        int dash = 6;
        while (dash < count && std::strcmp(words[dash], "-") != 0) ++dash;
        if (dash + 1 >= count) continue;
        const char* type = words[dash + 1];
        const char* superOptions = dash + 3 < count ? words[dash + 3] : "";
        Group* group = nullptr;
        if (std::strcmp(type, "cgroup2") == 0) group = &unified;
        else if (std::strcmp(type, "cgroup") == 0 && listHolds(superOptions, "memory")) group = &memory;
        if (group == nullptr || !group->named || group->placed) continue;
        decodeEscapes(words[3]);
        decodeEscapes(words[4]);
        place(*group, root, words[3], words[4]);
    }
    std::fclose(info);
}

// Whether the path has a ".." among its parts.
bool hasParentStep(const char* path) {
    for (const char* p = std::strstr(path, ".."); p != nullptr; p = std::strstr(p + 1, "..")) {
        if ((p == path || p[-1] == '/') && (p[2] == '/' || p[2] == '\0')) return true;
    }
    return false;
}

// What the process's memory cgroups have left, the least of every level of
// the v2 group and the v1 memory group that it belongs to; UINT64_MAX where
// neither has a limit.
uint64_t cgroupLeft(const char* root) {
    char path[pathSize];
    if (!joinPath(path, sizeof path, root, "/proc/self/cgroup")) return unknown;
    std::FILE* groups = std::fopen(path, "r");
    if (groups == nullptr) return unknown;
    Group unified, memory;
    char line[pathSize];
    while (std::fgets(line, sizeof line, groups) != nullptr) {
        // hierarchy-id:controllers:path; "0::path" is the v2 group.
        line[std::strcspn(line, "\n")] = '\0';
        char* controllers = std::strchr(line, ':');
        char* groupPath = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (groupPath == nullptr) continue;
        *controllers++ = '\0';
        *groupPath++ = '\0';
        Group* group = nullptr;
        if (std::strcmp(line, "0") == 0 && *controllers == '\0') group = &unified;
        else if (listHolds(controllers, "memory")) group = &memory;
        // A group outside this process's namespace ("/../x") has no folder here.
        if (group == nullptr || group->named || hasParentStep(groupPath)) continue;
        group->named = joinPath(group->path, sizeof group->path, groupPath, "");
    }
    std::fclose(groups);
    if (!unified.named && !memory.named) return unknown;
    placeGroups(root, unified, memory);
    uint64_t least = unknown;
    if (unified.placed) least = groupLeft(unified.folder, unified.top, version2);
    if (memory.placed) {
        const uint64_t left = groupLeft(memory.folder, memory.top, version1);
        least = left < least ? left : least;
    }
    return least;
}

// MemAvailable + SwapFree in bytes; UINT64_MAX where the file does not say.
uint64_t machineLeft(const char* root) {
    char path[pathSize];
    if (!joinPath(path, sizeof path, root, "/proc/meminfo")) return unknown;
    std::FILE* info = std::fopen(path, "r");
    if (info == nullptr) return unknown;
    // MemAvailable counts what can be freed for a new allocation (caches
    // included); SwapFree what can be paged out to.
    unsigned long long available = 0, swapFree = 0, kib = 0;
    bool seen = false;
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = kib;
            seen = true;
        } else if (std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
            swapFree = kib;
        }
    }
    std::fclose(info);
    return seen ? (available + swapFree) * 1024 : unknown;
}

}  // namespace

bool parseSize(const char* text, uint64_t& bytes) {
    const char* p = skipBlanks(text);
    if (!isDigit(*p) && !(*p == '.' && isDigit(p[1]))) return false;
    uint64_t whole = 0;
    for (; isDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (whole > (unknown - digit) / 10) return false;
        whole = whole * 10 + digit;
    }
    // A fraction to 18 digits: a further digit would change the bytes by less
    // than a millionth, even in terabytes.
    uint64_t fraction = 0, scale = 1;
    if (*p == '.') {
        ++p;
        if (!isDigit(*p)) return false;
        for (; isDigit(*p); ++p) {
            if (scale < 1000000000000000000ull) {
                fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
                scale *= 10;
            }
        }
    }
    const uint64_t unit = unitAt(skipBlanks(p));
    if (unit == 0 || whole > unknown / unit) return false;
    const uint64_t part = partOfUnit(fraction, scale, unit);
    if (whole * unit > unknown - part) return false;
    bytes = whole * unit + part;
    return true;
}

uint64_t systemLeft(const char* root) {
    const uint64_t machine = machineLeft(root), group = cgroupLeft(root);
    return group < machine ? group : machine;
}

uint64_t lessMargin(uint64_t left) {
    if (left == unknown) return unknown;
    uint64_t margin = left / memoryMarginDivisor;
    if (margin < memoryMarginLeast) margin = memoryMarginLeast;
    return left > margin ? left - margin : 0;
}

MemoryRoom roomUnder(uint64_t bytes, const char* capText, const char* root) {
    uint64_t cap = unknown;
    if (capText != nullptr && *skipBlanks(capText) != '\0' && !parseSize(capText, cap)) {
        return MemoryRoom{false, 0, memoryLimitMessage};
    }
    if (bytes < smallOutputBytes) return MemoryRoom{bytes <= cap, cap, nullptr};
    const uint64_t system = root != nullptr ? lessMargin(systemLeft(root)) : unknown;
    const uint64_t left = system < cap ? system : cap;
    return MemoryRoom{bytes <= left, left, nullptr};
}

}  // namespace memoryDetail

namespace {

MemoryRoom roomFor(uint64_t bytes) {
    // Only Linux says here what is left; elsewhere the cap alone counts.
#if defined(__linux__)
    const char* root = "";
#else
    const char* root = nullptr;
#endif
    return memoryDetail::roomUnder(bytes, std::getenv(memoryLimitVariable), root);
}

}  // namespace

MemoryRoom memoryRoom(uint64_t bytes) { return roomFor(bytes); }

const char* memoryRefusal(uint64_t bytes, const char* notEnough) {
    const MemoryRoom room = roomFor(bytes);
    if (room.fits) return nullptr;
    return room.fault != nullptr ? room.fault : notEnough;
}

bool fitsMemoryLeft(uint64_t bytes) { return roomFor(bytes).fits; }

uint64_t memoryLeftBytes() { return roomFor(~uint64_t{0}).left; }

}  // namespace tolvanik
