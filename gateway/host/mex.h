// The host's MEX routines as the module uses them, for builds without a host's own header (Windows, the stand-in host).
//
// Written from what the module relies on, not from any host's header. The
// width of the sparse index is the host's: TOLVANIK_INDEX_INT32 for 32-bit
// hosts (as on 32-bit Windows), TOLVANIK_INDEX_SIZE_T for hosts that use
// size_t (as on 64-bit Windows), and a 64-bit signed index otherwise, as
// Octave has. On Windows a module that imports the routines from the host's
// DLLs defines TOLVANIK_HOST_DLL, and a build of those DLLs themselves
// TOLVANIK_HOST_EXPORTS.
#pragma once

#include <cstddef>
#include <cstdint>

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
#else
#define TOLVANIK_HOST_API
#endif

struct mxArray;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

enum mxClassID {
    mxUNKNOWN_CLASS,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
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

// Ends the call with the text; it does not return.
[[noreturn]] TOLVANIK_HOST_API void mexErrMsgTxt(const char* text);
TOLVANIK_HOST_API int mexPrintf(const char* format, ...);
// Issues the host's warning with an identifier; the call goes on.
TOLVANIK_HOST_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);
// Calls the host's function of that name; null when it succeeded, otherwise
// the error it raised, which does not end the call.
TOLVANIK_HOST_API mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                                 const char* name);

}
