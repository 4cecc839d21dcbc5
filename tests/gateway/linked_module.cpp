// The gateway's tests with the module linked in: its entry point is the stand-in host's to call.
#include "standin.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

const bool linked = (standin::entryPoint = mexFunction, true);

}  // namespace
