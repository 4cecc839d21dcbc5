// Arbitrary arrays of the stand-in host for the gateway fuzzers: any class, any shape, any contents.
#pragma once

#include <cstddef>

#include "fuzz_input.h"
#include "standin.h"

const mxClassID anyClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,  mxINT16_CLASS,
                                mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,  mxUINT64_CLASS,
                                mxLOGICAL_CLASS, mxCHAR_CLASS,  mxCELL_CLASS,   mxSTRUCT_CLASS, mxFUNCTION_CLASS,
                                mxOBJECT_CLASS};

// Any array: any class, small dimensions (often one element), any contents,
// and now and then dimensions far beyond the storage, whose elements past the
// first a gateway must never read.
inline mxArray* anyArray(FuzzInput& input) {
    const mxClassID c = anyClasses[input.take<uint8_t>() % (sizeof anyClasses / sizeof anyClasses[0])];
    const uint8_t flags = input.take<uint8_t>();
    size_t rows = input.upTo(5), cols = input.upTo(9);
    if (flags & 0x40) rows = cols = 1;
    mxArray* a = standin::make(c, rows, cols, rows * cols * standin::elementBytes(c));
    for (double& d : a->storage) d = input.take<double>();
    a->complex = (flags & 7) == 1;
    a->sparse = (flags & 7) == 2;
    if ((flags & 7) == 3) a->dimensions = 3;
    // A real array of such a size has its first element at least, which a
    // gateway may read before it rejects the size; nothing further exists here.
    const bool huge = (flags & 0x38) == 0x08 || (flags & 0x38) == 0x10;
    if (huge && a->storage.empty()) a->storage.push_back(input.take<double>());
    if ((flags & 0x38) == 0x08) a->rows = (size_t{1} << 31) + rows;
    if ((flags & 0x38) == 0x10) a->cols = (size_t{1} << 32) + cols;
    return a;
}
