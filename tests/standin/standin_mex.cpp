// The stand-in MEX host's mex routines: the error routine, which ends the call, and the print routine.
#include <cstdarg>
#include <cstdio>

#include "standin.h"

void mexErrMsgTxt(const char* text) {
    standin::record("mexErrMsgTxt");
    standin::endCall(text);
}

int mexPrintf(const char* format, ...) {
    standin::record("mexPrintf");
    va_list args;
    va_start(args, format);
    char buffer[1024];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    standin::printed += buffer;
    return length;
}
