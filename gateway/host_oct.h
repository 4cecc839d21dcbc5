// What the two Octave-native gateways share: the first questions asked of every input, and arrays that Octave adopts.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include <octave/oct.h>

#include "arguments.h"

namespace tolvanik {

// The class and shape of any value; nothing else is read here.
inline ArrayView shapeOf(const octave_value& v) {
    ArrayView a{};
    a.arrayClass = v.is_double_type()   ? ArrayClass::doubleClass
                   : v.is_uint32_type() ? ArrayClass::uint32Class
                   : v.is_int32_type()  ? ArrayClass::int32Class
                   : v.isnumeric()      ? ArrayClass::otherNumeric
                   : v.islogical()      ? ArrayClass::logicalClass
                   : v.is_string()      ? ArrayClass::charClass
                                        : ArrayClass::other;
    // Columns as the MEX interface counts them: all dimensions after the first.
    const dim_vector dims = v.dims();
    a.rows = static_cast<uint64_t>(dims(0));
    a.cols = 1;
    for (int d = 1; d < dims.ndims(); ++d) a.cols *= static_cast<uint64_t>(dims(d));
    a.dimensions = static_cast<uint64_t>(dims.ndims());
    a.complex = v.iscomplex();
    a.sparse = v.issparse();
    return a;
}

// An array for a result, from operator new as the Octave array that adopts it
// expects, left uninitialised; freed unless adopted.
template <typename T>
struct Buffer {
    T* data = nullptr;

    bool allocate(size_t count) {
        if (count == 0) count = 1;
        try {
            data = std::allocator<T>().allocate(count);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
#ifdef MADV_HUGEPAGE
        // Large pages make the first touch of a big result much cheaper.
        const uintptr_t page = 2u << 20, start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data + count)) & ~(page - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
        size = count;
        return true;
    }

    T* release() {
        T* adopted = data;
        data = nullptr;
        return adopted;
    }

    ~Buffer() {
        if (data != nullptr) std::allocator<T>().deallocate(data, size);
    }

    size_t size = 0;
};

}  // namespace tolvanik
