// All that Octave, to an oct-file, is to the module: arguments as views, the end of a call with a message, printed text, and arrays that Octave adopts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <octave/oct.h>

#include "array_view.h"
#include "huge_pages.h"
#include "stop_hook.h"

namespace tolvanik {
namespace octHost {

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

// The first element as a double, as the MEX interface's scalar read gives it
// (characters by their codes, the real part of a complex number, 0 for a
// sparse array that stores nothing).
inline double firstAsDouble(const octave_value& v) {
    if (v.issparse()) {
        if (v.iscomplex()) {
            const SparseComplexMatrix s = v.sparse_complex_matrix_value();
            return s.nnz() > 0 ? s.data(0).real() : 0.0;
        }
        const SparseMatrix s = v.sparse_matrix_value();
        return s.nnz() > 0 ? s.data(0) : 0.0;
    }
    const octave_value first = v.fast_elem_extract(0);
    if (first.is_defined()) {
        return first.iscomplex() ? first.complex_value().real() : first.double_value(v.is_string());
    }
    return v.iscomplex() ? v.complex_array_value()(0).real() : v.array_value()(0);
}

// The arrays that the views of a call's Slots arguments point into, kept
// alive for the length of the call.
template <int Slots>
struct Holders {
    NDArray doubles[Slots];
    uint32NDArray uint32s[Slots];
    int32NDArray int32s[Slots];
};

// The view of the argument in a slot: its class and shape, then its data and
// its first element where the function's checks read them.
template <int Slots>
ArrayView viewOf(const octave_value& v, int slot, const ArgumentReads& reads, Holders<Slots>& holders) {
    ArrayView a = shapeOf(v);
    if (reads.first(slot, a)) a.first = firstAsDouble(v);
    if (!reads.data(slot, a)) return a;
    if (a.arrayClass == ArrayClass::doubleClass) {
        holders.doubles[slot] = v.array_value();
        a.data = holders.doubles[slot].data();
    } else if (a.arrayClass == ArrayClass::uint32Class) {
        holders.uint32s[slot] = v.uint32_array_value();
        a.data = holders.uint32s[slot].data();
    } else if (a.arrayClass == ArrayClass::int32Class) {
        holders.int32s[slot] = v.int32_array_value();
        a.data = holders.int32s[slot].data();
    }
    return a;
}

// Ends the call with "NAME: TEXT", the prefix that Octave gives the messages
// of a MEX module; failCall marks it as a faulty call, as Octave's own count
// checks do.
[[noreturn]] inline void fail(const char* name, const char* text) { error("%s: %s", name, text); }
// The same with an identifier, which a caller's catch can tell apart.
[[noreturn]] inline void failWithId(const char* name, const char* id, const char* text) {
    error_with_id(id, "%s: %s", name, text);
}
[[noreturn]] inline void failCall(const char* name, const char* text) {
    error_with_id("Octave:invalid-fun-call", "%s: %s", name, text);
}

// Issues Octave's warning with the id as "NAME: TEXT", the prefix that Octave
// gives the warnings of a MEX module.
inline void warn(const char* name, const char* id, const char* text) { warning_with_id(id, "%s: %s", name, text); }

// The first, second and the product of the further dimensions of any value.
struct Extent3 {
    uint64_t first, second, rest;
};
inline Extent3 extentOf(const octave_value& v) {
    const dim_vector dims = v.dims();
    Extent3 e{static_cast<uint64_t>(dims(0)), static_cast<uint64_t>(dims(1)), 1};
    for (int d = 2; d < dims.ndims(); ++d) e.rest *= static_cast<uint64_t>(dims(d));
    return e;
}

// The characters of a character row of fewer than Size of them, with a
// terminating zero; false, with text empty, for anything else, a row that
// holds a zero among them too (its text would end there, and "memory" then
// anything would pass for the name).
template <size_t Size>
bool shortTextOf(const octave_value& v, char (&text)[Size]) {
    text[0] = '\0';
    if (!v.is_string()) return false;
    const dim_vector dims = v.dims();
    if (dims.ndims() != 2 || dims(0) != 1 || dims(1) >= static_cast<octave_idx_type>(Size)) return false;
    const std::string chars = v.string_value();
    if (chars.find('\0') != std::string::npos) return false;
    for (size_t k = 0; k < chars.size(); ++k) text[k] = chars[k];
    text[chars.size()] = '\0';
    return true;
}

// Calls use(elementClass, data) with the elements of a real full numeric or
// logical array in their own class, shared, not copied: so that a module can
// convert them itself, into memory of its own choosing.
template <typename ElementClass, typename Use>
void withElementsOf(const octave_value& v, Use use) {
    if (v.is_double_type()) {
        const NDArray a = v.array_value();
        use(ElementClass::float64, static_cast<const void*>(a.data()));
    } else if (v.is_single_type()) {
        const FloatNDArray a = v.float_array_value();
        use(ElementClass::float32, static_cast<const void*>(a.data()));
    } else if (v.is_int8_type()) {
        const int8NDArray a = v.int8_array_value();
        use(ElementClass::int8, static_cast<const void*>(a.data()));
    } else if (v.is_uint8_type()) {
        const uint8NDArray a = v.uint8_array_value();
        use(ElementClass::uint8, static_cast<const void*>(a.data()));
    } else if (v.is_int16_type()) {
        const int16NDArray a = v.int16_array_value();
        use(ElementClass::int16, static_cast<const void*>(a.data()));
    } else if (v.is_uint16_type()) {
        const uint16NDArray a = v.uint16_array_value();
        use(ElementClass::uint16, static_cast<const void*>(a.data()));
    } else if (v.is_int32_type()) {
        const int32NDArray a = v.int32_array_value();
        use(ElementClass::int32, static_cast<const void*>(a.data()));
    } else if (v.is_uint32_type()) {
        const uint32NDArray a = v.uint32_array_value();
        use(ElementClass::uint32, static_cast<const void*>(a.data()));
    } else if (v.is_int64_type()) {
        const int64NDArray a = v.int64_array_value();
        use(ElementClass::int64, static_cast<const void*>(a.data()));
    } else if (v.is_uint64_type()) {
        const uint64NDArray a = v.uint64_array_value();
        use(ElementClass::uint64, static_cast<const void*>(a.data()));
    } else if (v.islogical()) {
        const boolNDArray a = v.bool_array_value();
        use(ElementClass::logical, static_cast<const void*>(a.data()));
    } else {
        use(ElementClass::none, static_cast<const void*>(nullptr));
    }
}

static_assert(sizeof(octave_int8) == 1 && sizeof(octave_uint16) == 2 && sizeof(octave_int64) == 8 && sizeof(bool) == 1,
              "Octave's integers and logicals are plain integers and bytes in memory");

// Octave's own interrupt check as a kernel's stop hook: a Ctrl-C that Octave
// has caught is taken here, on the caller's thread, between blocks of
// columns, and raised as Octave's interrupt once the kernel has returned and
// the call has let go what it made.
struct Interrupts {
    bool caught = false;

    static bool check(void* self) {
        Interrupts& interrupts = *static_cast<Interrupts*>(self);
        if (interrupts.caught) return true;
        try {
            octave_quit();
        } catch (const octave::interrupt_exception&) {
            interrupts.caught = true;
        }
        return interrupts.caught;
    }

    StopHook hook() { return StopHook{check, this}; }

    // Octave's interrupt, where one was caught: what the call holds in
    // buffers is freed on the way out.
    void raiseCaught() const {
        if (caught) throw octave::interrupt_exception();
    }
};

// Prints text as it is, with no line end added: the kernel's warning hook.
inline void print(void*, const char* text) { octave_stdout << text << std::flush; }

// Prints a line of a long call's progress after its prefix (context, a
// character string), shown at once rather than when the call returns.
inline void printLine(void* prefix, const char* text) {
    octave_stdout << static_cast<const char*>(prefix) << text << '\n' << std::flush;
}

// The text of a character array, or of none (an empty one, of any shape).
inline std::string textOf(const octave_value& v) { return v.isempty() ? std::string() : v.string_value(); }

static_assert(sizeof(octave_uint32) == sizeof(uint32_t) && sizeof(octave_int32) == sizeof(int32_t),
              "Octave's integers are plain integers in memory");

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
    size_t size = 0;

    bool allocate(size_t count) {
        if (count == 0) count = 1;
        try {
            data = HostAllocator<T>().allocate(count);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        adviseHugePages(data, count * sizeof(T));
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
};

// A column that Octave takes over as it is: no copy, and no zeroing of memory
// that the kernel writes anyway. The buffer is let go only once the array
// holds it.
template <typename Result, typename T>
Result adoptColumn(Buffer<T>& buffer, uint64_t count, uint64_t cols = 1) {
    const Array<T> held(buffer.data,
                        dim_vector(static_cast<octave_idx_type>(count), static_cast<octave_idx_type>(cols)));
    buffer.release();
    return Result(held);
}

// A square sparse matrix that takes the three arrays over as they are.
inline SparseMatrix adoptSparse(octave_idx_type order, uint32_t capacity, Buffer<double>& value,
                                Buffer<octave_idx_type>& rowIndex, Buffer<octave_idx_type>& colStart) {
    const octave_idx_type nzmax = capacity > 0 ? capacity : 1;
    return SparseMatrix(Sparse<double>(dim_vector(order, order), nzmax, value.release(), rowIndex.release(),
                                       colStart.release()));
}

}  // namespace octHost
}  // namespace tolvanik
