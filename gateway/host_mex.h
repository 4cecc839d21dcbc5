// What the two MEX gateways share: the export of the entry point, and the first questions asked of every input.
#pragma once

#include <cstdint>

#include "mex.h"

#include "arguments.h"

#if defined(_WIN32)
#define TOLVANIK_EXPORT __declspec(dllexport)
#else
#define TOLVANIK_EXPORT __attribute__((visibility("default")))
#endif

namespace tolvanik {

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

// The class and shape questions, which are safe for every kind of value; no
// data and no scalar is read here.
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

}  // namespace tolvanik
