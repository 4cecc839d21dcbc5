// The stand-in MEX host's arrays and mx routines: arrays in plain vectors, calls recorded, failed calls ended by a long jump.
#include "standin.h"

#include <csetjmp>
#include <cstring>
#include <memory>

namespace standin {

// Runs a MEX entry point inside the test process. call() hands the inputs to entryPoint, which
// must be set first, and arms the jump target in callStart. endCall and endCallByMisuse store why
// the call ended and jump back there, and call() turns what they stored into a Result. The mx
// routines log themselves through record() and work on arrays owned by arena, which live until
// reset(). All of this state is global, so calls cannot be nested or run from several threads at
// once.
MexFunction entryPoint = nullptr;
std::vector<std::string> calls;
std::string printed;
std::string warnings;
bool failCreate = false;
bool trimNzmax = false;
bool shortRoom = false;
bool nzmaxMinusOne = false;
ZerosFault zerosFault = ZerosFault::none;

namespace {

// Holding arrays by pointer keeps the addresses handed out valid when the vector grows.
std::vector<std::unique_ptr<mxArray>> arena;
// Not owners: these point into arena and must be cleared together with it.
std::vector<const mxArray*> sparseMade;

// What the entries past a short room hold until something writes there.
constexpr uint64_t valueMark = 0x7ff4dead7ff4deadu;
constexpr mwIndex indexMark = static_cast<mwIndex>(0x5a5a5a5a);
// Whether a matrix given back had lost a mark: its storage is gone since.
bool markLost = false;

// Checks the entries from nzmax up to the allocated size. Without a short room there are none, so
// the answer is true; a destroyed matrix has no storage left and passes as well.
bool marksKept(const mxArray* a) {
    for (size_t k = a->nzmax; k < a->ir.size() && k < a->storage.size(); ++k) {
        uint64_t bits;
        // Compared as bits because comparing doubles is not exact: a NaN never equals itself, and
        // -0.0 equals 0.0.
        std::memcpy(&bits, &a->storage[k], sizeof bits);
        if (bits != valueMark || a->ir[k] != indexMark) return false;
    }
    return true;
}
// Filled only while call() runs, so record() adds slot numbers only then.
std::vector<const mxArray*> currentInputs;

// Where a call that ends goes back to, and why it ended.
std::jmp_buf* callStart = nullptr;
// Set by endCall alone; a call ended by misuse leaves it false and fills endMisuse instead.
bool endedByError = false;
std::string endMessage;
std::string endMisuse;

template <typename T>
mxArray* filled(mxClassID classId, size_t rows, size_t cols, const std::vector<T>& values) {
    // Storage is sized from the values, not from rows times cols, so the caller must pass a
    // matching count.
    mxArray* a = make(classId, rows, cols, values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(a->storage.data(), values.data(), values.size() * sizeof(T));
    return a;
}

// Copies the bytes out instead of casting the pointer, which would break aliasing rules. Storage
// must not be empty, and 64-bit integers beyond 2^53 are rounded.
template <typename T>
double firstAs(const mxArray* a) {
    T value;
    std::memcpy(&value, a->storage.data(), sizeof value);
    return static_cast<double>(value);
}

}  // namespace

void record(const char* name, const mxArray* a) {
    std::string entry = name;
    // An array passed in two slots is logged under the lower one. The second input gives
    // "mxGetM:1"; an array that is no input gives the bare name.
    for (size_t slot = 0; slot < currentInputs.size(); ++slot) {
        if (currentInputs[slot] == a) {
            entry += ":" + std::to_string(slot);
            break;
        }
    }
    calls.push_back(entry);
}

// Nothing with a destructor is alive between the entry point's start and
// here, on either side, so the jump leaves nothing behind.
void endCall(const char* message) {
    // The reason must be stored before the jump, since nothing after longjmp runs. Valid only
    // during call(), while callStart is set.
    endedByError = true;
    endMessage = message;
    std::longjmp(*callStart, 1);
}

void endCallByMisuse(const char* routine, int classId) {
    // Builds text such as "mxGetPr of class 12" for a uint32 array, the number being the position
    // in mxClassID.
    endMisuse = routine;
    endMisuse += " of class " + std::to_string(classId);
    std::longjmp(*callStart, 1);
}

size_t elementBytes(mxClassID classId) {
    switch (classId) {
        case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
        default: return 1;
    }
}

// Invalidates arrays from make() and outputs of earlier results. entryPoint is kept, so it need
// not be set again.
void reset() {
    arena.clear();
    calls.clear();
    printed.clear();
    warnings.clear();
    failCreate = false;
    trimNzmax = false;
    shortRoom = false;
    nzmaxMinusOne = false;
    sparseMade.clear();
    markLost = false;
    zerosFault = ZerosFault::none;
}

// Covers live matrices through sparseMade and destroyed ones through markLost. Ask before reset(),
// which clears both.
bool roomKept() {
    for (const mxArray* a : sparseMade) {
        if (!marksKept(a)) return false;
    }
    return !markLost;
}

// Here bytes is the size of the whole data, not of one element.
mxArray* make(mxClassID classId, size_t rows, size_t cols, size_t bytes) {
    arena.push_back(std::make_unique<mxArray>());
    mxArray* a = arena.back().get();
    a->classId = classId;
    a->rows = rows;
    a->cols = cols;
    // Rounds up to whole doubles and zero-fills: three uint32 values take 12 bytes, so (12 + 7) /
    // 8 gives 2 doubles.
    a->storage.resize((bytes + 7) / 8);
    return a;
}

mxArray* doubles(size_t rows, size_t cols, const std::vector<double>& values) {
    return filled(mxDOUBLE_CLASS, rows, cols, values);
}

mxArray* scalar(double value) { return doubles(1, 1, {value}); }

mxArray* uint32s(size_t rows, size_t cols, const std::vector<uint32_t>& values) {
    return filled(mxUINT32_CLASS, rows, cols, values);
}

mxArray* int32s(size_t rows, size_t cols, const std::vector<int32_t>& values) {
    return filled(mxINT32_CLASS, rows, cols, values);
}

Result call(const std::vector<mxArray*>& inputs, int nlhs, mxArray* output) {
    currentInputs.assign(inputs.begin(), inputs.end());
    // Static, like plhs and start below, so that it is not a local whose destructor or value the
    // long jump could disturb.
    static std::vector<const mxArray*> prhs;
    prhs.assign(inputs.begin(), inputs.end());
    // As many output slots as a host makes, and guards past them that a
    // gateway must leave alone.
    const size_t given = nlhs > 0 ? static_cast<size_t>(nlhs) : 1;
    static std::vector<mxArray*> plhs;
    static mxArray guard;
    // With nlhs 2 there are six entries: slots 0 and 1 for outputs, 2 to 5 pointing at the guard.
    plhs.assign(given + 4, &guard);
    plhs[0] = output;
    for (size_t k = 1; k < given; ++k) plhs[k] = nullptr;
    endedByError = false;
    endMessage.clear();
    endMisuse.clear();
    static std::jmp_buf start;
    callStart = &start;
    // setjmp gives 0 the first time and 1 after a jump, so the entry point runs once and both
    // endings continue below.
    if (setjmp(start) == 0) entryPoint(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    callStart = nullptr;
    Result result;
    result.failed = endedByError;
    result.message = endMessage;
    result.misuse = endMisuse;
    for (size_t k = given; k < plhs.size(); ++k) {
        // A misuse already noted is kept, and of several overwritten guards the first is reported.
        if (plhs[k] != &guard && result.misuse.empty()) result.misuse = "output slot " + std::to_string(k) + " written";
    }
    result.output = plhs[0];
    result.outputs.assign(plhs.begin(), plhs.begin() + given);
    currentInputs.clear();
    return result;
}

}  // namespace standin

using standin::record;

namespace {

bool hasNoData(const mxArray* a) { return a->classId == mxFUNCTION_CLASS || a->classId == mxOBJECT_CLASS; }

[[noreturn]] void misuse(const char* routine, const mxArray* a) { standin::endCallByMisuse(routine, a->classId); }

// A negative count, whatever the signedness of the index type.
bool negative(mwSize v) { return static_cast<long long>(v) < 0; }

// A zeroed full array, its storage exactly its elements' bytes (rounded up to
// whole doubles), so that a write past it shows under the sanitizers.
mxArray* createFull(mxClassID classId, mwSize m, mwSize n, mxComplexity flag) {
    // The sign is tested before the casts to size_t, where a negative count would become a huge
    // one.
    if (standin::failCreate || negative(m) || negative(n) || flag != mxREAL) return nullptr;
    const size_t rows = static_cast<size_t>(m), cols = static_cast<size_t>(n);
    return standin::make(classId, rows, cols, rows * cols * standin::elementBytes(classId));
}

}  // namespace

size_t mxGetM(const mxArray* a) { record("mxGetM", a); return a->rows; }
size_t mxGetN(const mxArray* a) { record("mxGetN", a); return a->cols; }
mwSize mxGetNumberOfDimensions(const mxArray* a) {
    record("mxGetNumberOfDimensions", a);
    return static_cast<mwSize>(a->dimensions);
}
const mwSize* mxGetDimensions(const mxArray* a) {
    record("mxGetDimensions", a);
    // Built on first request and then kept, so later changes to rows or cols do not show. A 3 by 4
    // array with dimensions 3 gives 3, 4, 1; dimensions must be at least 2.
    if (a->extent.empty()) {
        mxArray* held = const_cast<mxArray*>(a);
        held->extent.assign(a->dimensions, 1);
        held->extent[0] = static_cast<mwSize>(a->rows);
        held->extent[1] = static_cast<mwSize>(a->cols);
    }
    return a->extent.data();
}
double* mxGetPr(const mxArray* a) {
    record("mxGetPr", a);
    if (a->classId != mxDOUBLE_CLASS) misuse("mxGetPr", a);
    return const_cast<double*>(a->storage.data());
}
void* mxGetData(const mxArray* a) {
    record("mxGetData", a);
    if (hasNoData(a)) misuse("mxGetData", a);
    return const_cast<double*>(a->storage.data());
}

double mxGetScalar(const mxArray* a) {
    record("mxGetScalar", a);
    if (hasNoData(a) || a->classId == mxCELL_CLASS || a->classId == mxSTRUCT_CLASS || a->rows == 0 ||
        a->cols == 0) {
        misuse("mxGetScalar", a);
    }
    // An array can have rows and columns but no storage, as after make() with zero bytes; firstAs
    // must not read it.
    if (a->storage.empty()) return 0.0;
    switch (a->classId) {
        case mxDOUBLE_CLASS: return standin::firstAs<double>(a);
        case mxSINGLE_CLASS: return standin::firstAs<float>(a);
        case mxINT8_CLASS: return standin::firstAs<int8_t>(a);
        case mxUINT8_CLASS: return standin::firstAs<uint8_t>(a);
        case mxINT16_CLASS: return standin::firstAs<int16_t>(a);
        case mxUINT16_CLASS: return standin::firstAs<uint16_t>(a);
        case mxINT32_CLASS: return standin::firstAs<int32_t>(a);
        case mxUINT32_CLASS: return standin::firstAs<uint32_t>(a);
        case mxINT64_CLASS: return standin::firstAs<int64_t>(a);
        case mxUINT64_CLASS: return standin::firstAs<uint64_t>(a);
        case mxLOGICAL_CLASS: return standin::firstAs<uint8_t>(a);
        case mxCHAR_CLASS: return standin::firstAs<uint16_t>(a);
        default: return 0.0;
    }
}

bool mxIsUint32(const mxArray* a) { record("mxIsUint32", a); return a->classId == mxUINT32_CLASS; }
bool mxIsInt32(const mxArray* a) { record("mxIsInt32", a); return a->classId == mxINT32_CLASS; }
bool mxIsDouble(const mxArray* a) { record("mxIsDouble", a); return a->classId == mxDOUBLE_CLASS; }
bool mxIsNumeric(const mxArray* a) {
    record("mxIsNumeric", a);
    // Relies on the order of mxClassID: double to uint64 are contiguous, with logical and char
    // before them.
    return a->classId >= mxDOUBLE_CLASS && a->classId <= mxUINT64_CLASS;
}
bool mxIsComplex(const mxArray* a) { record("mxIsComplex", a); return a->complex; }
bool mxIsSparse(const mxArray* a) { record("mxIsSparse", a); return a->sparse; }
bool mxIsLogical(const mxArray* a) { record("mxIsLogical", a); return a->classId == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* a) { record("mxIsChar", a); return a->classId == mxCHAR_CLASS; }

// The room is exactly what is made, so that a write past it shows under the sanitizers.
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag) {
    record("mxCreateSparse");
    if (standin::failCreate || negative(m) || negative(n) || negative(nzmax) || flag != mxREAL) return nullptr;
    // A request for zero entries still gets room for one.
    size_t capacity = nzmax > 0 ? static_cast<size_t>(nzmax) : 1;
    const size_t cells = static_cast<size_t>(m) * static_cast<size_t>(n);
    // A 2 by 3 matrix asked for 10 entries gets 6; one without cells gets 0.
    if (standin::trimNzmax && capacity > cells) capacity = cells;
    // Only the reported room shrinks. Asked for 5, nzmax says 4 while 5 are allocated, so a write
    // one past the room lands on a marked entry, where marksKept sees it.
    const size_t room = standin::shortRoom && capacity > 1 ? capacity - 1 : capacity;
    mxArray* a = standin::make(mxDOUBLE_CLASS, static_cast<size_t>(m), static_cast<size_t>(n), capacity * 8);
    a->sparse = true;
    a->nzmax = room;
    // Row indices and column starts begin at -1, not zero, so entries the gateway never wrote
    // stand out. jc needs one more entry than there are columns.
    a->ir.assign(capacity, static_cast<mwIndex>(-1));
    a->jc.assign(static_cast<size_t>(n) + 1, static_cast<mwIndex>(-1));
    for (size_t k = room; k < capacity; ++k) {
        std::memcpy(&a->storage[k], &standin::valueMark, sizeof standin::valueMark);
        a->ir[k] = standin::indexMark;
    }
    standin::sparseMade.push_back(a);
    return a;
}

// -1 as the host's mwSize: 0 - 1 wraps where mwSize is unsigned.
mwSize mxGetNzmax(const mxArray* a) {
    record("mxGetNzmax", a);
    return standin::nzmaxMinusOne ? static_cast<mwSize>(0) - 1 : static_cast<mwSize>(a->nzmax);
}

mwIndex* mxGetIr(const mxArray* a) { record("mxGetIr", a); return const_cast<mwIndex*>(a->ir.data()); }
mwIndex* mxGetJc(const mxArray* a) { record("mxGetJc", a); return const_cast<mwIndex*>(a->jc.data()); }

mxArray* mxCreateDoubleScalar(double value) {
    record("mxCreateDoubleScalar");
    if (standin::failCreate) return nullptr;
    return standin::scalar(value);
}

void mxDestroyArray(mxArray* a) {
    record("mxDestroyArray");
    // The array itself stays in arena after being destroyed, which is what lets a second destroy
    // be noticed.
    if (a->destroyed) misuse("mxDestroyArray twice", a);
    a->destroyed = true;
    // Must come before the storage is cleared, because the marks are in it.
    if (a->sparse && !standin::marksKept(a)) standin::markLost = true;
    a->storage.clear();
    // clear() alone keeps the memory; shrinking asks for its release, so that later use can show
    // under the sanitizers.
    a->storage.shrink_to_fit();
}

mxArray* mxCreateString(const char* text) {
    record("mxCreateString");
    const std::string chars = text;
    // Text becomes a single row with two bytes per character; empty text becomes 0 by 0.
    mxArray* a = standin::make(mxCHAR_CLASS, chars.empty() ? 0 : 1, chars.size(), 2 * chars.size());
    uint16_t* codes = reinterpret_cast<uint16_t*>(a->storage.data());
    // Going through unsigned char keeps bytes above 127 in 128 to 255 instead of sign-extending
    // them.
    for (size_t k = 0; k < chars.size(); ++k) codes[k] = static_cast<unsigned char>(chars[k]);
    return a;
}

int mxGetString(const mxArray* a, char* buf, mwSize length) {
    record("mxGetString", a);
    // Without room even for the terminator, buf is left untouched.
    if (length <= 0) return 1;
    const size_t room = static_cast<size_t>(length) - 1;
    size_t count = 0;
    if (a->classId == mxCHAR_CLASS) {
        const uint16_t* codes = reinterpret_cast<const uint16_t*>(a->storage.data());
        count = a->rows * a->cols;
        for (size_t k = 0; k < count && k < room; ++k) buf[k] = static_cast<char>(codes[k]);
    }
    buf[count < room ? count : room] = '\0';
    // Returns 0 only if the whole text fitted. With length 4, "abc" gives 0, while "abcd" is cut
    // to "abc" and gives 1. An array of another class leaves an empty string and gives 1.
    return a->classId == mxCHAR_CLASS && count <= room ? 0 : 1;
}

mxClassID mxGetClassID(const mxArray* a) {
    record("mxGetClassID", a);
    return a->classId;
}
