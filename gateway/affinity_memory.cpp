// The memory of a tolvanik_affinity call: its byte count, the message with the sizes where it does not fit, and the figure of what is left for the query ("memory").
#include "affinity_memory.h"

#include <cstdio>
#include <limits>

#include "memory_left.h"
#include "messages.h"

namespace tolvanik {

void describeBytes(char* text, size_t size, uint64_t bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double amount = static_cast<double>(bytes);
    int unit = 0;
    while (amount >= 1000.0 && unit < 6) {
        amount /= 1000.0;
        ++unit;
    }
    if (unit == 0) std::snprintf(text, size, "%llu bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(text, size, "%.1f %s", amount, units[unit]);
}

uint64_t affinityBytes(const AffinityCall& call, bool convertedImage, uint32_t indexBytes, uint32_t copies) {
    const uint64_t subCount = call.shape.subCount, entries = call.shape.entries;
    const uint64_t image = convertedImage ? 8 * call.imageElements : 0;
    const uint64_t lists = 8 * entries + 12 * subCount + 4;
    const uint64_t matrix = copies * ((8 + uint64_t{indexBytes}) * entries + indexBytes * (subCount + 1));
    return image + lists + matrix + 16 * subCount;
}

const char* checkAffinityRoom(uint64_t bytes, AffinityText& room) {
    // One reading, so that the numbers are those the check compared.
    const MemoryRoom verdict = memoryRoom(bytes);
    if (verdict.fits) return nullptr;
    if (verdict.fault != nullptr) return verdict.fault;
    char needs[32], left[32];
    describeBytes(needs, sizeof needs, bytes);
    describeBytes(left, sizeof left, verdict.left);
    std::snprintf(room.text, sizeof room.text, "%s: needs %s, %s left", affinityMessage::outOfMemory, needs, left);
    return room.text;
}

const char* memoryLeftAnswer(int outputs, double& bytes) {
    bytes = 0;
    if (outputs > 1) return neighbourMessage::tooManyOutputs;
    const MemoryRoom verdict = memoryRoom(~uint64_t{0});
    if (verdict.fault != nullptr) return verdict.fault;
    bytes = verdict.left == ~uint64_t{0} ? std::numeric_limits<double>::infinity() : static_cast<double>(verdict.left);
    return nullptr;
}

}  // namespace tolvanik
