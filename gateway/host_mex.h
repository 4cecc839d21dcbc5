// All that a MEX host is to the module: arguments as views, the end of a call with a message, printed text, and the outputs the host makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "mex.h"

#include "array_view.h"
#include "export.h"

namespace tolvanik {
namespace mexHost {

// mxIsUint32 first: both index arrays are asked before any decision.
inline ArrayClass classOf(const mxArray* a) {
    if (mxIsUint32(a)) return ArrayClass::uint32Class;
    if (mxIsDouble(a)) return ArrayClass::doubleClass;
    if (mxIsInt32(a)) return ArrayClass::int32Class;
    if (mxIsNumeric(a)) return ArrayClass::otherNumeric;
    if (mxIsLogical(a)) return ArrayClass::logicalClass;
    if (mxIsChar(a)) return ArrayClass::charClass;
    return ArrayClass::other;
}

// The class and shape questions, which are safe for every kind of value.
inline ArrayView shapeOf(const mxArray* a) {
    ArrayView v{};
    v.arrayClass = classOf(a);
    v.rows = mxGetM(a);
    v.cols = mxGetN(a);
    v.dimensions = static_cast<uint64_t>(mxGetNumberOfDimensions(a));
    v.complex = mxIsComplex(a);
    v.sparse = mxIsSparse(a);
    return v;
}

// The view of the argument in a slot: its class and shape, then its data and
// its first element where the function's checks read them. The first element
// of a double comes from its data where that is taken, of anything else from
// the host's scalar read, which converts any number, logical or character.
inline ArrayView viewOf(const mxArray* a, int slot, const ArgumentReads& reads) {
    ArrayView v = shapeOf(a);
    if (reads.data(slot, v)) v.data = mxGetData(a);
    if (reads.first(slot, v)) {
        v.first = v.arrayClass == ArrayClass::doubleClass && v.data != nullptr ? *static_cast<const double*>(v.data)
                                                                                : mxGetScalar(a);
    }
    return v;
}

// Each dimension of an array: the first, the second, and the product of the
// rest, which a full array of any class has.
struct Extent3 {
    uint64_t first, second, rest;
};
inline Extent3 extentOf(const mxArray* a) {
    const mwSize count = mxGetNumberOfDimensions(a);
    const mwSize* dims = mxGetDimensions(a);
    Extent3 e{static_cast<uint64_t>(dims[0]), static_cast<uint64_t>(dims[1]), 1};
    for (mwSize d = 2; d < count; ++d) e.rest *= static_cast<uint64_t>(dims[d]);
    return e;
}

// The characters of a character row of fewer than Size of them, with a
// terminating zero; false, with text empty, for anything else, a row that
// holds a zero among them too (its text would end there, and "memory" then
// anything would pass for the name). The host's text has at least a byte a
// character, so one that ends before its count of characters held a zero.
template <size_t Size>
bool shortTextOf(const mxArray* a, char (&text)[Size]) {
    text[0] = '\0';
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != 1 || mxGetN(a) >= Size) return false;
    if (mxGetString(a, text, static_cast<mwSize>(Size)) == 0 && std::strlen(text) == static_cast<size_t>(mxGetN(a))) return true;
    text[0] = '\0';
    return false;
}

// The class of a numeric or logical array's elements, by the host's class
// number; what has none (characters, cells, handles) is the last.
template <typename ElementClass>
ElementClass elementClassOf(const mxArray* a) {
    switch (mxGetClassID(a)) {
        case mxDOUBLE_CLASS: return ElementClass::float64;
        case mxSINGLE_CLASS: return ElementClass::float32;
        case mxINT8_CLASS: return ElementClass::int8;
        case mxUINT8_CLASS: return ElementClass::uint8;
        case mxINT16_CLASS: return ElementClass::int16;
        case mxUINT16_CLASS: return ElementClass::uint16;
        case mxINT32_CLASS: return ElementClass::int32;
        case mxUINT32_CLASS: return ElementClass::uint32;
        case mxINT64_CLASS: return ElementClass::int64;
        case mxUINT64_CLASS: return ElementClass::uint64;
        case mxLOGICAL_CLASS: return ElementClass::logical;
        default: return ElementClass::none;
    }
}

// Issues the host's warning, whose text is given as it is (Octave puts the
// function's name before it).
inline void warn(const char* id, const char* text) { mexWarnMsgIdAndTxt(id, "%s", text); }

// Ends the call through the host, whose error routine does not return. Entry
// points still return right after it, so that no host could let a faulty
// call go on.
inline void fail(const char* text) { mexErrMsgTxt(text); }

// Ends the call with an identifier too, which a caller's catch can tell apart.
inline void failWithId(const char* id, const char* text) { mexErrMsgIdAndTxt(id, "%s", text); }

// Prints text as it is, with no line end added: the kernel's warning hook.
inline void print(void*, const char* text) { mexPrintf("%s", text); }

// Prints a line of a long call's progress after its prefix (context, a
// character string), and has the host show it at once: MATLAB shows a
// module's text only once the call returns or drawnow is called, Octave once
// its standard output is flushed. Neither call's failure matters to the call.
inline void printLine(void* prefix, const char* text) {
    mexPrintf("%s%s\n", static_cast<const char*>(prefix), text);
#if defined(TOLVANIK_HOST_MATLAB64) || defined(_WIN32)
    mxArray* error = mexCallMATLABWithTrap(0, nullptr, 0, nullptr, "drawnow");
    if (error != nullptr) mxDestroyArray(error);
#else
    mxArray* out = mxCreateDoubleScalar(1);
    if (out == nullptr) return;
    mxArray* error = mexCallMATLABWithTrap(0, nullptr, 1, &out, "fflush");
    mxDestroyArray(out);
    if (error != nullptr) mxDestroyArray(error);
#endif
}

// How many entries the host's sparse matrix has room for, within what was
// asked: a host may make less room than asked (some allow no more than the
// order squared). An answer of 0, or one that reads as negative in mwSize's
// width (-1 included, which an unsigned mwSize holds as its largest value, a
// room no memory could hold), is no room at all.
inline uint32_t roomOf(const mxArray* matrix, uint32_t asked) {
    using Bits = std::make_unsigned<mwSize>::type;
    const Bits room = static_cast<Bits>(mxGetNzmax(matrix));
    if (room == 0 || room > (std::numeric_limits<Bits>::max() >> 1)) return 0;
    return static_cast<uint64_t>(room) < asked ? static_cast<uint32_t>(room) : asked;
}

// A rows-by-cols array of zeros of the class, from the host's zeros function
// (through builtin, past any function of the user's of that name), or null
// where the host could not make it or made something else. Its arrays go
// back to the caller as they are; an array made by mxCreate* would be copied
// once more on its way back (by Octave), doubling a call's memory and time.
inline mxArray* zerosArray(uint64_t count, uint64_t cols, const char* className, mxClassID classId) {
    mxArray* args[4] = {mxCreateString("zeros"), mxCreateDoubleScalar(static_cast<double>(count)),
                        mxCreateDoubleScalar(static_cast<double>(cols)), mxCreateString(className)};
    // With the trap, a zeros that fails (no memory) hands back its error
    // instead of ending the call with its own message.
    mxArray* column = nullptr;
    bool made = true;
    for (const mxArray* arg : args) made = made && arg != nullptr;
    mxArray* error = made ? mexCallMATLABWithTrap(1, &column, 4, args, "builtin") : nullptr;
    for (mxArray* arg : args) {
        if (arg != nullptr) mxDestroyArray(arg);
    }
    if (error != nullptr) mxDestroyArray(error);
    if (!made || error != nullptr || column == nullptr) return nullptr;
    if (mxGetClassID(column) != classId || mxIsComplex(column) || mxIsSparse(column) ||
        mxGetNumberOfDimensions(column) != 2 || static_cast<uint64_t>(mxGetM(column)) != count ||
        static_cast<uint64_t>(mxGetN(column)) != cols || (count * cols > 0 && mxGetData(column) == nullptr)) {
        mxDestroyArray(column);
        return nullptr;
    }
    return column;
}

inline mxArray* zerosColumn(uint64_t count, const char* className, mxClassID classId) {
    return zerosArray(count, 1, className, classId);
}

}  // namespace mexHost
}  // namespace tolvanik
