// What the two Octave-native gateways share: the first questions asked of every input, and arrays that Octave adopts.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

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

// The allocator with which Octave's Array<T> frees its data, taken from the
// type itself: std::allocator, or std::pmr::polymorphic_allocator where Octave
// was built with it (Octave 11 as Debian builds it). Sparse matrices free
// theirs with the same one, rebound to each element type.
template <typename T, typename Alloc>
Alloc allocatorOf(const Array<T, Alloc>*);
template <typename T, typename Alloc>
Alloc allocatorOf(const Sparse<T, Alloc>*);
template <typename T>
using HostAllocator = decltype(allocatorOf(static_cast<const Array<T>*>(nullptr)));
using SparseAllocator = decltype(allocatorOf(static_cast<const Sparse<double>*>(nullptr)));
static_assert(std::is_same<SparseAllocator, HostAllocator<double>>::value &&
                  std::is_same<std::allocator_traits<SparseAllocator>::rebind_alloc<octave_idx_type>,
                               HostAllocator<octave_idx_type>>::value,
              "Octave's sparse matrices free their arrays as its other arrays do");

// An array for a result, from the allocator with which the Octave array that
// adopts it frees it, left uninitialised; freed unless adopted.
template <typename T>
struct Buffer {
    T* data = nullptr;

    bool allocate(size_t count) {
        if (count == 0) count = 1;
        try {
            data = HostAllocator<T>().allocate(count);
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
        if (data != nullptr) HostAllocator<T>().deallocate(data, size);
    }

    size_t size = 0;
};

}  // namespace tolvanik
