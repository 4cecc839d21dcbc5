// The host's MEX routines as the module uses them, for builds without a host's own header (Windows, MATLAB on Linux, the stand-in host).
//
// Written from what the module relies on, not from any host's header. The
// width of the sparse index is the host's: TOLVANIK_INDEX_INT32 for 32-bit
// hosts (as on 32-bit Windows), TOLVANIK_INDEX_SIZE_T for hosts that use
// size_t (as on 64-bit Windows), and a 64-bit signed index otherwise, as
// Octave has. On Windows a module that imports the routines from the host's
// DLLs defines TOLVANIK_HOST_DLL, and a build of those DLLs themselves (or of
// the stand-in host's shared libraries on Linux) TOLVANIK_HOST_EXPORTS.
//
// A 64-bit MATLAB host (TOLVANIK_HOST_MATLAB64, with the size_t index) gives
// the routines whose types follow the index width only under versioned names,
// with the suffix _730; what its plain names of them mean is not documented,
// so such a module must not bind to those. The names are chosen here and
// nowhere else: the import lists and the stand-in host follow from these
// declarations. Such a module also tells the host which interface it was
// built for, through mexfilerequiredapiversion.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(TOLVANIK_HOST_MATLAB64) && !defined(TOLVANIK_INDEX_SIZE_T)
#error "A 64-bit MATLAB host's index is size_t: define TOLVANIK_INDEX_SIZE_T too"
#endif

#if defined(TOLVANIK_INDEX_INT32)
typedef int32_t mwSize;
typedef int32_t mwIndex;
#elif defined(TOLVANIK_INDEX_SIZE_T)
typedef size_t mwSize;
typedef size_t mwIndex;
#else
typedef int64_t mwSize;
typedef int64_t mwIndex;
#endif

#if defined(_WIN32) && defined(TOLVANIK_HOST_EXPORTS)
#define TOLVANIK_HOST_API __declspec(dllexport)
#elif defined(_WIN32) && defined(TOLVANIK_HOST_DLL)
#define TOLVANIK_HOST_API __declspec(dllimport)
#elif defined(TOLVANIK_HOST_EXPORTS)
#define TOLVANIK_HOST_API __attribute__((visibility("default")))
#else
#define TOLVANIK_HOST_API
#endif

#if defined(TOLVANIK_HOST_MATLAB64)
#define mxCreateSparse mxCreateSparse_730
#define mxGetIr mxGetIr_730
#define mxGetJc mxGetJc_730
#define mxGetNzmax mxGetNzmax_730
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_730
#define mxGetDimensions mxGetDimensions_730
#define mxGetString mxGetString_730
// What mexfilerequiredapiversion gives: the release the module was built for
// and the interface it targets, 64-bit dimensions with separate complex parts.
#define TOLVANIK_BUILT_BY_RELEASE 0x2017b
#define TOLVANIK_TARGET_API_VERSION 0x07300000
#endif

struct mxArray;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

// The host's class numbers, in its order: mxVOID_CLASS and mxOPAQUE_CLASS,
// which no module meets, still take their numbers, so that double is 6 and
// an object 18 as the host has them. No module compares a class with
// mxOBJECT_CLASS; the stand-in host labels an object with it.
// documented_values.cpp checks the numbers.
enum mxClassID {
    mxUNKNOWN_CLASS,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS,
    mxOPAQUE_CLASS,
    mxOBJECT_CLASS
};

extern "C" {

TOLVANIK_HOST_API size_t mxGetM(const mxArray* a);
TOLVANIK_HOST_API size_t mxGetN(const mxArray* a);
TOLVANIK_HOST_API mwSize mxGetNumberOfDimensions(const mxArray* a);
TOLVANIK_HOST_API const mwSize* mxGetDimensions(const mxArray* a);
TOLVANIK_HOST_API double* mxGetPr(const mxArray* a);
TOLVANIK_HOST_API void* mxGetData(const mxArray* a);
TOLVANIK_HOST_API double mxGetScalar(const mxArray* a);
TOLVANIK_HOST_API bool mxIsUint32(const mxArray* a);
TOLVANIK_HOST_API bool mxIsInt32(const mxArray* a);
TOLVANIK_HOST_API bool mxIsDouble(const mxArray* a);
TOLVANIK_HOST_API bool mxIsNumeric(const mxArray* a);
TOLVANIK_HOST_API bool mxIsLogical(const mxArray* a);
TOLVANIK_HOST_API bool mxIsChar(const mxArray* a);
TOLVANIK_HOST_API bool mxIsComplex(const mxArray* a);
TOLVANIK_HOST_API bool mxIsSparse(const mxArray* a);
TOLVANIK_HOST_API mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
TOLVANIK_HOST_API mwSize mxGetNzmax(const mxArray* a);
TOLVANIK_HOST_API mwIndex* mxGetIr(const mxArray* a);
TOLVANIK_HOST_API mwIndex* mxGetJc(const mxArray* a);
TOLVANIK_HOST_API mxArray* mxCreateDoubleScalar(double value);
TOLVANIK_HOST_API void mxDestroyArray(mxArray* a);
TOLVANIK_HOST_API mxArray* mxCreateString(const char* text);
TOLVANIK_HOST_API mxClassID mxGetClassID(const mxArray* a);
// Copies the characters of a character array, and a terminating zero, into
// buf of length bytes: 0 when they fit, 1 when they were cut short or a is
// not of characters.
TOLVANIK_HOST_API int mxGetString(const mxArray* a, char* buf, mwSize length);

// Ends the call with the text; it does not return.
[[noreturn]] TOLVANIK_HOST_API void mexErrMsgTxt(const char* text);
// The same with an identifier, which a caller's catch can tell apart.
[[noreturn]] TOLVANIK_HOST_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
TOLVANIK_HOST_API int mexPrintf(const char* format, ...);
// Issues the host's warning with an identifier; the call goes on.
TOLVANIK_HOST_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);
// Calls the host's function of that name; null when it succeeded, otherwise
// the error it raised, which does not end the call.
TOLVANIK_HOST_API mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                                 const char* name);

}
