// The numbers and types of the MEX interface as its documentation gives them, checked at compile time against mex.h.
//
// The stand-in host is built from mex.h too, so a wrong number there passes
// every test of the stand-in; only a real host or this file shows it. The
// values below are written from the documented interface, each by hand, and
// must never be derived from the header they check. Every build that uses
// mex.h compiles this file: the modules for MATLAB and the stand-in host.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "mex.h"

namespace {

// mxClassID, in the documented order; mxVOID_CLASS is 5, so that double is 6.
static_assert(mxUNKNOWN_CLASS == 0, "mxUNKNOWN_CLASS is 0");
static_assert(mxCELL_CLASS == 1, "mxCELL_CLASS is 1");
static_assert(mxSTRUCT_CLASS == 2, "mxSTRUCT_CLASS is 2");
static_assert(mxLOGICAL_CLASS == 3, "mxLOGICAL_CLASS is 3");
static_assert(mxCHAR_CLASS == 4, "mxCHAR_CLASS is 4");
static_assert(mxVOID_CLASS == 5, "mxVOID_CLASS is 5");
static_assert(mxDOUBLE_CLASS == 6, "mxDOUBLE_CLASS is 6");
static_assert(mxSINGLE_CLASS == 7, "mxSINGLE_CLASS is 7");
static_assert(mxINT8_CLASS == 8, "mxINT8_CLASS is 8");
static_assert(mxUINT8_CLASS == 9, "mxUINT8_CLASS is 9");
static_assert(mxINT16_CLASS == 10, "mxINT16_CLASS is 10");
static_assert(mxUINT16_CLASS == 11, "mxUINT16_CLASS is 11");
static_assert(mxINT32_CLASS == 12, "mxINT32_CLASS is 12");
static_assert(mxUINT32_CLASS == 13, "mxUINT32_CLASS is 13");
static_assert(mxINT64_CLASS == 14, "mxINT64_CLASS is 14");
static_assert(mxUINT64_CLASS == 15, "mxUINT64_CLASS is 15");
static_assert(mxFUNCTION_CLASS == 16, "mxFUNCTION_CLASS is 16");
static_assert(mxOPAQUE_CLASS == 17, "mxOPAQUE_CLASS is 17");
static_assert(mxOBJECT_CLASS == 18, "mxOBJECT_CLASS is 18");

// mxComplexity, passed to mxCreateSparse as a C enum, the width of an int.
static_assert(mxREAL == 0, "mxREAL is 0");
static_assert(mxCOMPLEX == 1, "mxCOMPLEX is 1");
static_assert(sizeof(mxComplexity) == sizeof(int), "mxComplexity is passed as an int");
static_assert(sizeof(mxClassID) == sizeof(int), "mxClassID is returned as an int");

// mwSize and mwIndex: size_t on 64-bit MATLAB (64-bit Windows and Linux),
// 32 bits wide on 32-bit Windows MATLAB, and int64_t in Octave's MEX
// interface, the default.
#if defined(TOLVANIK_INDEX_SIZE_T)
static_assert(std::is_same<mwSize, size_t>::value && std::is_same<mwIndex, size_t>::value,
              "64-bit MATLAB: mwSize and mwIndex are size_t");
#elif defined(TOLVANIK_INDEX_INT32)
static_assert(sizeof(mwSize) == 4 && sizeof(mwIndex) == 4, "32-bit MATLAB: mwSize and mwIndex are 32 bits wide");
#else
static_assert(std::is_same<mwSize, int64_t>::value && std::is_same<mwIndex, int64_t>::value,
              "Octave: mwSize and mwIndex are int64_t");
#endif

// The routines the modules call, with their documented types.
template <typename Declared, typename Documented>
constexpr bool sameType = std::is_same<Declared, Documented>::value;

static_assert(sameType<decltype(&mxGetM), size_t (*)(const mxArray*)>, "mxGetM");
static_assert(sameType<decltype(&mxGetN), size_t (*)(const mxArray*)>, "mxGetN");
static_assert(sameType<decltype(&mxGetNumberOfDimensions), mwSize (*)(const mxArray*)>, "mxGetNumberOfDimensions");
static_assert(sameType<decltype(&mxGetDimensions), const mwSize* (*)(const mxArray*)>, "mxGetDimensions");
static_assert(sameType<decltype(&mxGetPr), double* (*)(const mxArray*)>, "mxGetPr");
static_assert(sameType<decltype(&mxGetData), void* (*)(const mxArray*)>, "mxGetData");
static_assert(sameType<decltype(&mxGetScalar), double (*)(const mxArray*)>, "mxGetScalar");
static_assert(sameType<decltype(&mxIsUint32), bool (*)(const mxArray*)>, "mxIsUint32");
static_assert(sameType<decltype(&mxIsInt32), bool (*)(const mxArray*)>, "mxIsInt32");
static_assert(sameType<decltype(&mxIsDouble), bool (*)(const mxArray*)>, "mxIsDouble");
static_assert(sameType<decltype(&mxIsNumeric), bool (*)(const mxArray*)>, "mxIsNumeric");
static_assert(sameType<decltype(&mxIsLogical), bool (*)(const mxArray*)>, "mxIsLogical");
static_assert(sameType<decltype(&mxIsChar), bool (*)(const mxArray*)>, "mxIsChar");
static_assert(sameType<decltype(&mxIsComplex), bool (*)(const mxArray*)>, "mxIsComplex");
static_assert(sameType<decltype(&mxIsSparse), bool (*)(const mxArray*)>, "mxIsSparse");
static_assert(sameType<decltype(&mxCreateSparse), mxArray* (*)(mwSize, mwSize, mwSize, mxComplexity)>,
              "mxCreateSparse");
static_assert(sameType<decltype(&mxGetNzmax), mwSize (*)(const mxArray*)>, "mxGetNzmax");
static_assert(sameType<decltype(&mxGetIr), mwIndex* (*)(const mxArray*)>, "mxGetIr");
static_assert(sameType<decltype(&mxGetJc), mwIndex* (*)(const mxArray*)>, "mxGetJc");
static_assert(sameType<decltype(&mxCreateDoubleScalar), mxArray* (*)(double)>, "mxCreateDoubleScalar");
static_assert(sameType<decltype(&mxDestroyArray), void (*)(mxArray*)>, "mxDestroyArray");
static_assert(sameType<decltype(&mxCreateString), mxArray* (*)(const char*)>, "mxCreateString");
static_assert(sameType<decltype(&mxGetClassID), mxClassID (*)(const mxArray*)>, "mxGetClassID");
static_assert(sameType<decltype(&mexErrMsgTxt), void (*)(const char*)>, "mexErrMsgTxt");
static_assert(sameType<decltype(&mexErrMsgIdAndTxt), void (*)(const char*, const char*, ...)>, "mexErrMsgIdAndTxt");
static_assert(sameType<decltype(&mexPrintf), int (*)(const char*, ...)>, "mexPrintf");
static_assert(sameType<decltype(&mexWarnMsgIdAndTxt), void (*)(const char*, const char*, ...)>, "mexWarnMsgIdAndTxt");
static_assert(sameType<decltype(&mexCallMATLABWithTrap), mxArray* (*)(int, mxArray*[], int, mxArray*[], const char*)>,
              "mexCallMATLABWithTrap");

}  // namespace
