// A stand-in MEX host with just the routines that the gateway uses, so it can be tested without an interpreter.
//
// Like a C host, it ends a call that fails by a long jump back to where the
// call began, so that it works the same linked into a test and, on Windows,
// as the host's two DLLs (libmx.dll, libmex.dll) that a module imports from,
// and on Linux as the two shared libraries (libmx.so, libmex.so) of a 64-bit
// MATLAB. Built for such a host (TOLVANIK_HOST_MATLAB64) it defines the
// routines under the names that the module's declarations give them, so that
// the plain names of the index-width routines are absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mex.h"

// Built as shared libraries, the stand-in's own interface for tests is libmx's too.
#if defined(_WIN32) && defined(STANDIN_SHARED)
#if defined(STANDIN_EXPORTS)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
#elif defined(STANDIN_SHARED)
#define STANDIN_API __attribute__((visibility("default")))
#else
#define STANDIN_API
#endif

struct mxArray {
    mxClassID classId = mxDOUBLE_CLASS;
    size_t rows = 0;
    size_t cols = 0;          // all dimensions after the first
    size_t dimensions = 2;
    // Each dimension, where a test sets them (cols is then the product of all
    // but the first); when empty, rows and cols followed by 1s.
    std::vector<mwSize> extent;
    bool complex = false;
    bool sparse = false;
    std::vector<double> storage;  // the data, in doubles so that any class is aligned
    size_t nzmax = 0;             // of a sparse matrix, the room in ir and storage
    std::vector<mwIndex> ir;
    std::vector<mwIndex> jc;
    bool destroyed = false;  // given back by the module
};

// What a test sees of the host.
namespace standin {

// The module's entry point, linked into the test or found in a loaded module.
typedef void (*MexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
STANDIN_API extern MexFunction entryPoint;

// Every routine call, in order, as "name" or "name:slot" where the array is
// one of the call's inputs, so that tests can see what the gateway asked.
STANDIN_API extern std::vector<std::string> calls;
STANDIN_API extern std::string printed;
// Each warning as "id: text" and a line end.
STANDIN_API extern std::string warnings;
STANDIN_API extern bool failCreate;
// Makes mxCreateSparse give no more room than rows times columns, as some
// hosts' documentation allows.
STANDIN_API extern bool trimNzmax;
// Makes mxCreateSparse give one entry less room than asked (of more than one
// asked), as a host short of memory might, and say so through mxGetNzmax. The
// entries asked for past the room are there, holding marks, so that a write
// past the room shows (roomKept) and is no fault of the test's own.
STANDIN_API extern bool shortRoom;
// Makes mxGetNzmax answer -1 in the host's mwSize (its largest value where
// that is unsigned), whatever room the matrix has.
STANDIN_API extern bool nzmaxMinusOne;
// How the host's zeros answers mexCallMATLABWithTrap: as asked, with an
// array of another class, with one row fewer than asked (of a count above
// 0), or with an error (as when it has no memory).
enum class ZerosFault { none, otherClass, oneRowShort, raisesError };
STANDIN_API extern ZerosFault zerosFault;

// Whether every sparse matrix made since reset() still holds its marks past
// its room: nothing was written there.
STANDIN_API bool roomKept();

// The size of one element of a class.
STANDIN_API size_t elementBytes(mxClassID classId);

// Arrays live until the next reset().
STANDIN_API void reset();
STANDIN_API mxArray* make(mxClassID classId, size_t rows, size_t cols, size_t elementBytes);
STANDIN_API mxArray* doubles(size_t rows, size_t cols, const std::vector<double>& values);
STANDIN_API mxArray* scalar(double value);
STANDIN_API mxArray* uint32s(size_t rows, size_t cols, const std::vector<uint32_t>& values);
STANDIN_API mxArray* int32s(size_t rows, size_t cols, const std::vector<int32_t>& values);

// The outcome of one call of the entry point with the given inputs.
struct Result {
    bool failed = false;
    std::string message;
    std::string misuse;  // empty unless the gateway asked the host what it cannot answer
    mxArray* output = nullptr;
    std::vector<mxArray*> outputs;  // every output slot, max (nlhs, 1) of them
};
// output is what the first output slot holds before the call.
STANDIN_API Result call(const std::vector<mxArray*>& inputs, int nlhs = 1, mxArray* output = nullptr);

// For the host's own routines: the log, and the end of a call, either with a
// message (as the host's error routine does) or because the gateway asked
// what a real host cannot answer (where it would stop the process or fail
// the call on its own).
STANDIN_API void record(const char* name, const mxArray* a = nullptr);
[[noreturn]] STANDIN_API void endCall(const char* message);
[[noreturn]] STANDIN_API void endCallByMisuse(const char* routine, int classId);

}  // namespace standin
