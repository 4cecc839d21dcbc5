// The image of a tolvanik_affinity call as doubles, from any class of element that a host gives.
#pragma once

#include <cstdint>

namespace tolvanik {

// The classes of an image's elements, each taken as its value, as double takes it.
enum class ElementClass { float64, float32, int8, uint8, int16, uint16, int32, uint32, int64, uint64, logical, none };

// Copies count elements of the class at data into out as doubles.
void imageAsDoubles(const void* data, ElementClass elementClass, uint64_t count, double* out);

}  // namespace tolvanik
