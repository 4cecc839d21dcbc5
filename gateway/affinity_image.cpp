// The image of a tolvanik_affinity call as doubles, each element taken as its value.
#include "affinity_image.h"

#include <cstdint>

namespace tolvanik {

namespace {

// Reads data as count consecutive elements of T and writes as many doubles, so T must be the class
// the array really holds: a wider T would step past its end. A count of 0 touches neither array.
template <typename T>
void copyAsDoubles(const void* data, uint64_t count, double* out) {
    const T* in = static_cast<const T*>(data);
    for (uint64_t k = 0; k < count; ++k) out[k] = static_cast<double>(in[k]);
}

}  // namespace

// Values are converted but not scaled: a uint8 255 becomes 255.0, not 1.0.
void imageAsDoubles(const void* data, ElementClass elementClass, uint64_t count, double* out) {
    switch (elementClass) {
        case ElementClass::float64: copyAsDoubles<double>(data, count, out); break;
        case ElementClass::float32: copyAsDoubles<float>(data, count, out); break;
        case ElementClass::int8: copyAsDoubles<int8_t>(data, count, out); break;
        case ElementClass::uint8: copyAsDoubles<uint8_t>(data, count, out); break;
        case ElementClass::int16: copyAsDoubles<int16_t>(data, count, out); break;
        case ElementClass::uint16: copyAsDoubles<uint16_t>(data, count, out); break;
        case ElementClass::int32: copyAsDoubles<int32_t>(data, count, out); break;
        case ElementClass::uint32: copyAsDoubles<uint32_t>(data, count, out); break;
        // A double holds whole numbers exactly up to 2^53, so larger 64-bit elements may be
        // rounded: 2^53 + 1 becomes 2^53.
        case ElementClass::int64: copyAsDoubles<int64_t>(data, count, out); break;
        case ElementClass::uint64: copyAsDoubles<uint64_t>(data, count, out); break;
        // A host's logical is one byte, 0 or 1.
        case ElementClass::logical: copyAsDoubles<uint8_t>(data, count, out); break;
        // Leaves out unwritten and gives the caller no sign of it.
        case ElementClass::none: break;
    }
}

}  // namespace tolvanik
