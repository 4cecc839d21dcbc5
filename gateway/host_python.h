// All that Python, through pybind11 and NumPy, is to the module: arguments as views, the end of a call with an exception, its warning category, Ctrl-C between blocks, and arrays that NumPy adopts.
#pragma once

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <new>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "affinity_options.h"
#include "array_view.h"
#include "blocks_python.h"
#include "huge_pages.h"
#include "messages.h"

namespace tolvanik {
namespace pyHost {

namespace py = pybind11;

// The class of a NumPy dtype. Only the native byte order counts as one of
// the three classes that a check accepts: data of the other order would be
// read as other values.
inline ArrayClass classOf(const py::dtype& dtype) {
    const char kind = dtype.kind();
    const bool native = dtype.attr("isnative").cast<bool>();
    const py::ssize_t size = dtype.itemsize();
    if (kind == 'b') return ArrayClass::logicalClass;
    if (kind == 'f' || kind == 'c') {
        const py::ssize_t realSize = kind == 'c' ? size / 2 : size;
        return realSize == 8 && native ? ArrayClass::doubleClass : ArrayClass::otherNumeric;
    }
    if (kind == 'u' || kind == 'i') {
        if (size != 4 || !native) return ArrayClass::otherNumeric;
        return kind == 'u' ? ArrayClass::uint32Class : ArrayClass::int32Class;
    }
    // Strings, objects, records, dates: nothing that a check takes.
    return ArrayClass::other;
}

// What the views of a call's arguments point into, kept for the length of
// the call: the values of Python numbers, and the arrays made of NumPy scalars.
struct Scalars {
    double values[16];
    py::object arrays[16];
};

// The view of the argument in a slot: a NumPy array (of any dimensions, its
// elements in column-major order, as Octave's), a NumPy scalar, or a Python
// int, float, complex or bool as a 1 x 1 array. Anything else, None and
// lists among them, is of class other (None of size 0 x 0, a list or tuple
// a column of its length, anything else 1 x 1), which every check refuses with its
// message. The data of an array is taken only where the function's checks
// read it, and only of an array contiguous in column-major order: any other
// would be read in the wrong order, so it ends the call with its own message.
inline ArrayView viewOf(const py::handle& v, int slot, const ArgumentReads& reads, Scalars& scalars,
                        int imageSlot) {
    ArrayView a{};
    a.arrayClass = ArrayClass::other;
    a.rows = 1;
    a.cols = 1;
    a.dimensions = 2;
    const bool isBool = PyBool_Check(v.ptr());
    const bool isNumber = !isBool && (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()) || PyComplex_Check(v.ptr()));
    if (isBool || isNumber) {
        a.arrayClass = isBool ? ArrayClass::logicalClass : ArrayClass::doubleClass;
        a.complex = PyComplex_Check(v.ptr());
        double& value = scalars.values[slot];
        if (a.complex) {
            value = PyComplex_RealAsDouble(v.ptr());
        } else {
            value = PyFloat_AsDouble(v.ptr());
            // An int beyond the doubles: taken as the infinity of its sign.
            if (value == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                value = py::reinterpret_borrow<py::int_>(v) < py::int_(0) ? -HUGE_VAL : HUGE_VAL;
            }
        }
        if (reads.first(slot, a)) a.first = value;
        if (reads.data(slot, a)) a.data = &value;
        return a;
    }
    const bool isScalar = py::isinstance(v, py::module_::import("numpy").attr("generic"));
    if (!isScalar && !py::isinstance<py::array>(v)) {
        // Sized as Octave sizes the nearest of its own: None as [], a list or a
        // tuple as a cell column, so that the size checks come in their order.
        if (v.is_none()) a.rows = a.cols = 0;
        if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr())) a.rows = static_cast<uint64_t>(PySequence_Size(v.ptr()));
        return a;
    }
    if (isScalar) scalars.arrays[slot] = py::module_::import("numpy").attr("asarray")(v);
    const py::array array = py::reinterpret_borrow<py::array>(isScalar ? scalars.arrays[slot] : v);
    a.arrayClass = classOf(array.dtype());
    a.complex = array.dtype().kind() == 'c';
    const py::ssize_t dims = array.ndim();
    a.rows = dims > 0 ? static_cast<uint64_t>(array.shape(0)) : 1;
    for (py::ssize_t d = 1; d < dims; ++d) a.cols *= static_cast<uint64_t>(array.shape(d));
    a.dimensions = dims > 2 ? static_cast<uint64_t>(dims) : 2;
    if (reads.first(slot, a)) {
        const py::object first = array.attr("flat")[py::int_(0)];
        a.first = a.complex ? py::cast<std::complex<double>>(first).real() : py::float_(first).cast<double>();
    }
    if (!reads.data(slot, a)) return a;
    // An image of three or more dimensions is refused by its checks, with the
    // message that says why, before anything reads it.
    if (slot == imageSlot && a.dimensions > 2) return a;
    if (!(array.flags() & py::array::f_style)) {
        throw py::value_error(slot == imageSlot ? pythonMessage::imageOrder : pythonMessage::contiguous);
    }
    a.data = array.data();
    return a;
}

// Ends the call with an exception of the kind that the fault is: a wrong
// class is a TypeError, room that cannot be had a MemoryError, and any
// other fault (sizes, shapes, values) a ValueError.
[[noreturn]] inline void fail(const char* text, bool typeFault) {
    if (typeFault) throw py::type_error(text);
    throw py::value_error(text);
}
[[noreturn]] inline void failMemory(const char* text) {
    PyErr_SetString(PyExc_MemoryError, text);
    throw py::error_already_set();
}

// The thread count of a call from its threads= keyword: None for the default
// (OMP_NUM_THREADS, or the process's cores up to the bandwidth limit), or a
// positive whole number, with tolvanik_affinity's message otherwise: a
// TypeError for what is no real number, a ValueError for one out of range.
inline uint32_t threadsOf(const py::handle& v) {
    if (v.is_none()) return affinityThreads(0);
    Scalars scalars{};
    const ArrayView view = viewOf(v, 0, affinityOptionReads, scalars, -1);
    uint32_t threads = 0;
    AffinityText text;
    if (const char* fault = checkThreadCount(view, threads, text)) {
        const bool noNumber = view.arrayClass == ArrayClass::other || view.arrayClass == ArrayClass::charClass ||
                              view.arrayClass == ArrayClass::logicalClass || view.complex;
        fail(fault, noNumber);
    }
    return affinityThreads(threads);
}

// The category of the module's warnings, tolvanik.TolvanikWarning, a
// UserWarning: made when the module is loaded.
extern PyObject* warningCategory;

// The identity of the interpreter's main thread, the one that Python's signal
// handlers run on: set when the module is loaded.
extern unsigned long mainThread;

// The answer to Ctrl-C between a kernel's blocks, while the interpreter's
// lock is let go: every interval the lock is taken for a moment to run
// Python's signal handlers, and a handler that raises (KeyboardInterrupt)
// stops the call with its exception set. Only on the main thread, where the
// handlers run; a call on another thread goes on to its end undisturbed.
struct Interrupts {
    static constexpr std::chrono::milliseconds interval{40};
    bool watched = PyThread_get_thread_ident() == mainThread;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now() + interval;

    static bool goOn(void* self) {
        Interrupts& s = *static_cast<Interrupts*>(self);
        if (!s.watched) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now < s.next) return true;
        s.next = now + interval;
        py::gil_scoped_acquire held;
        return PyErr_CheckSignals() == 0;
    }
    BlockStop stop() { return BlockStop{goOn, this}; }
};

// An array for a result, left uninitialised; freed unless NumPy adopts it.
template <typename T>
struct Buffer {
    T* data = nullptr;

    bool allocate(uint64_t count) {
        if (count == 0) count = 1;
        data = new (std::nothrow) T[count];
        if (data == nullptr) return false;
        adviseHugePages(data, count * sizeof(T));
        return true;
    }

    // The first count elements as a NumPy array that owns the whole buffer:
    // no copy, and freed with the last array that refers to it.
    py::array adopt(uint64_t count) {
        T* held = data;
        const py::capsule owner(held, [](void* p) { delete[] static_cast<T*>(p); });
        data = nullptr;
        return py::array_t<T>({static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(sizeof(T))}, held, owner);
    }

    ~Buffer() { delete[] data; }
};

}  // namespace pyHost
}  // namespace tolvanik
