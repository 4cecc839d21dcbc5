// A stand-in MEX host with just the routines that the gateway uses, so it can be tested without an interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A build with STANDIN_INDEX32 has the 32-bit sparse index of older hosts;
// the default is a 64-bit signed index.
#ifdef STANDIN_INDEX32
typedef int32_t mwIndex;
typedef int32_t mwSize;
#else
typedef int64_t mwIndex;
typedef int64_t mwSize;
#endif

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

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

struct mxArray {
    mxClassID classId = mxDOUBLE_CLASS;
    size_t rows = 0;
    size_t cols = 0;          // all dimensions after the first
    size_t dimensions = 2;
    bool complex = false;
    bool sparse = false;
    std::vector<double> storage;  // the data, in doubles so that any class is aligned
    size_t nzmax = 0;             // of a sparse matrix, the room in ir and storage
    std::vector<mwIndex> ir;
    std::vector<mwIndex> jc;
};

size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
double* mxGetPr(const mxArray* a);
void* mxGetData(const mxArray* a);
double mxGetScalar(const mxArray* a);
bool mxIsUint32(const mxArray* a);
bool mxIsInt32(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsChar(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
mwSize mxGetNzmax(const mxArray* a);
mwIndex* mxGetIr(const mxArray* a);
mwIndex* mxGetJc(const mxArray* a);
void mexErrMsgTxt(const char* text);
int mexPrintf(const char* format, ...);

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// What a test sees of the host.
namespace standin {

// What mexErrMsgTxt throws: the call ends, as in a real host.
struct HostError {
    std::string message;
};

// What the stand-in throws where a real host would stop the process or fail
// the call on its own: data asked of a function handle or an object, or a
// scalar read of a value that has none.
struct Misuse {
    std::string what;
};

// Every routine call, in order, as "name" or "name:slot" where the array is
// one of the call's inputs, so that tests can see what the gateway asked.
extern std::vector<std::string> calls;
extern std::string printed;
extern bool failCreate;
// Makes mxCreateSparse give no more room than rows times columns, as some
// hosts' documentation allows.
extern bool trimNzmax;

// The size of one element of a class.
size_t elementBytes(mxClassID classId);

// Arrays live until the next reset().
void reset();
mxArray* make(mxClassID classId, size_t rows, size_t cols, size_t elementBytes);
mxArray* doubles(size_t rows, size_t cols, const std::vector<double>& values);
mxArray* scalar(double value);
mxArray* uint32s(size_t rows, size_t cols, const std::vector<uint32_t>& values);
mxArray* int32s(size_t rows, size_t cols, const std::vector<int32_t>& values);

// The outcome of one call of mexFunction with the given inputs.
struct Result {
    bool failed = false;
    std::string message;
    std::string misuse;  // empty unless the gateway asked the host what it cannot answer
    mxArray* output = nullptr;
};
Result call(const std::vector<mxArray*>& inputs, int nlhs = 1);

}  // namespace standin
