// The versioned routines of a 64-bit MATLAB (NAME_730, with size_t sizes) over Octave's MEX library, so that the .mexa64 modules load in Octave.
//
// Octave gives these routines under their plain names only, with its int64_t
// mwSize and mwIndex; on x86-64 both types are 64 bits wide, and the modules
// never pass a size at or above 2^63. Each versioned routine is its plain
// counterpart with the documented size_t types, and nothing more: what the
// module does with the arrays is Octave's to answer. Built as libmx.so (the
// soname a .mexa64 needs), and, with TOLVANIK_NO_ROUTINES, as an empty
// libmex.so, the other library it needs; Octave's own routines of both are
// already loaded with Octave.
#if !defined(TOLVANIK_NO_ROUTINES)
#include <cstddef>

#include "mex.h"

static_assert(sizeof(mwSize) == sizeof(size_t) && sizeof(mwIndex) == sizeof(size_t),
              "Octave's sizes are as wide as a 64-bit MATLAB's");

#define VERSIONED extern "C" __attribute__((visibility("default")))

VERSIONED mxArray* mxCreateSparse_730(size_t m, size_t n, size_t nzmax, mxComplexity flag) {
    return mxCreateSparse(static_cast<mwSize>(m), static_cast<mwSize>(n), static_cast<mwSize>(nzmax), flag);
}
VERSIONED size_t* mxGetIr_730(const mxArray* a) { return reinterpret_cast<size_t*>(mxGetIr(a)); }
VERSIONED size_t* mxGetJc_730(const mxArray* a) { return reinterpret_cast<size_t*>(mxGetJc(a)); }
VERSIONED size_t mxGetNzmax_730(const mxArray* a) { return static_cast<size_t>(mxGetNzmax(a)); }
VERSIONED size_t mxGetNumberOfDimensions_730(const mxArray* a) {
    return static_cast<size_t>(mxGetNumberOfDimensions(a));
}
VERSIONED const size_t* mxGetDimensions_730(const mxArray* a) {
    return reinterpret_cast<const size_t*>(mxGetDimensions(a));
}
VERSIONED int mxGetString_730(const mxArray* a, char* text, size_t length) {
    return mxGetString(a, text, static_cast<mwSize>(length));
}
#endif
