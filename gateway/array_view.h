// How an argument looks to the argument checks of either function, whatever the host: its class, shape, data and first element.
#pragma once

#include <cstdint>
#include <limits>

namespace tolvanik {

// Function handles, cells, structs and objects are all other.
enum class ArrayClass { doubleClass, uint32Class, int32Class, otherNumeric, logicalClass, charClass, other };

// What a host adapter tells of one input array. An entry point makes no view
// of a slot that it never looks at, and the adapter asks its host for data
// and for the first element only where the checks say.
struct ArrayView {
    ArrayClass arrayClass;
    // 64 bits whatever the host's size_t (32 bits on 32-bit Windows), so that
    // every check counts the same on every host.
    uint64_t rows;
    uint64_t cols;        // all dimensions after the first, as the MEX interface counts them
    uint64_t dimensions;  // 2 or more
    bool complex;
    bool sparse;
    const void* data;  // the real data of a full array of class double, uint32 or int32; null otherwise
    double first;      // the first element as a double, where the function's checks read it
};

// Whether an adapter takes the data pointer of an array: only real full
// arrays of the three classes that some check accepts. A host need not have
// data of any other kind to give (Octave stops the process when asked for
// that of a function handle or an object).
inline bool hasData(const ArrayView& a) {
    return (a.arrayClass == ArrayClass::doubleClass || a.arrayClass == ArrayClass::uint32Class ||
            a.arrayClass == ArrayClass::int32Class) &&
           !a.complex && !a.sparse;
}

// What an entry point reads of an argument beyond its class and shape, asked
// of the slot and the shape: its data, and its first element as a double.
// Each function's checks say it once, for every host.
struct ArgumentReads {
    bool (*data)(int slot, const ArrayView& a);
    bool (*first)(int slot, const ArrayView& a);
};

// Whether a host's index or size type holds a count (32 bits on some hosts).
template <typename Index>
bool fitsIndex(uint64_t count) {
    return count <= static_cast<uint64_t>(std::numeric_limits<Index>::max());
}

}  // namespace tolvanik
