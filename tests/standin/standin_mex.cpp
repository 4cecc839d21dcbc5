// The stand-in MEX host's mex routines: the error routine, which ends the call, the print routine, and a call of zeros.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin.h"

// Answers the mex routines on top of the shared state in namespace standin, each logging itself
// through record() first. Printed text and warnings are appended to strings that a test reads,
// while an error goes to endCall() and does not return. The call of zeros decodes its arguments,
// makes the array through make() and lets zerosFault alter or refuse it.
void mexErrMsgTxt(const char* text) {
    standin::record("mexErrMsgTxt");
    standin::endCall(text);
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    standin::record("mexErrMsgIdAndTxt");
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // In a buffer, not a string: the call ends without unwinding this frame, as MATLAB's does.
    char buffer[1200];
    std::snprintf(buffer, sizeof buffer, "%s: %s", id, text);
    standin::endCall(buffer);
}

int mexPrintf(const char* format, ...) {
    standin::record("mexPrintf");
    va_list args;
    va_start(args, format);
    char buffer[1024];
    // Cuts the text to 1023 characters but returns the full length.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    standin::printed += buffer;
    return length;
}

void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
    standin::record("mexWarnMsgIdAndTxt");
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    standin::warnings += std::string(id) + ": " + buffer + "\n";
}

namespace {

// Reads the storage directly, as mxGetString would add an entry to the log.
std::string textOf(const mxArray* a) {
    std::string text;
    if (a->classId != mxCHAR_CLASS) return text;
    const uint16_t* codes = reinterpret_cast<const uint16_t*>(a->storage.data());
    for (size_t k = 0; k < a->rows * a->cols; ++k) text += static_cast<char>(codes[k]);
    return text;
}

double valueOf(const mxArray* a) {
    double value = 0;
    // Another class or an empty array counts as 0.
    if (a->classId == mxDOUBLE_CLASS && !a->storage.empty()) std::memcpy(&value, a->storage.data(), sizeof value);
    return value;
}

}  // namespace

// Of the host's functions only builtin ("zeros", rows, columns, class), as
// the neighbour module asks for its outputs, and the flush of printed text; an error comes back as a
// character array, as the trap hands it back.
mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    standin::record("mexCallMATLABWithTrap");
    // What a module calls to have its printed text shown at once: Octave's
    // fflush (stdout), MATLAB's drawnow. Nothing to flush here.
    if ((std::string(name) == "fflush" || std::string(name) == "drawnow") && nlhs == 0) {
        standin::printed += "<shown>";
        return nullptr;
    }
    const std::string function = nrhs > 0 ? textOf(prhs[0]) : "";
    if (std::string(name) != "builtin" || function != "zeros" || nrhs != 4 || nlhs != 1) {
        standin::endCallByMisuse(("mexCallMATLAB of " + std::string(name) + " " + function).c_str(), 0);
    }
    const std::string className = textOf(prhs[3]);
    mxClassID classId = className == "double"   ? mxDOUBLE_CLASS
                        : className == "uint32" ? mxUINT32_CLASS
                        : className == "int32"  ? mxINT32_CLASS
                                                : mxUNKNOWN_CLASS;
    if (classId == mxUNKNOWN_CLASS) standin::endCallByMisuse(("zeros of class " + className).c_str(), 0);
    size_t rows = static_cast<size_t>(valueOf(prhs[1]));
    const size_t cols = static_cast<size_t>(valueOf(prhs[2]));
    switch (standin::zerosFault) {
        case standin::ZerosFault::otherClass: classId = mxUINT32_CLASS == classId ? mxDOUBLE_CLASS : mxUINT32_CLASS; break;
        case standin::ZerosFault::oneRowShort: rows -= rows > 0 ? 1 : 0; break;
        case standin::ZerosFault::raisesError: plhs[0] = nullptr; return mxCreateString("out of memory");
        case standin::ZerosFault::none: break;
    }
    plhs[0] = standin::make(classId, rows, cols, rows * cols * standin::elementBytes(classId));
    return nullptr;
}
