// What a MEX module built for a 64-bit MATLAB tells its host: the release it was built for and the interface it targets.
#include "mex.h"

#include "export.h"

#if defined(TOLVANIK_TARGET_API_VERSION)
// A host may refuse a module that binds to the versioned routines and lacks
// this; hosts of the plain interface never ask.
extern "C" TOLVANIK_EXPORT void mexfilerequiredapiversion(unsigned int* builtByRelease, unsigned int* targetApiVersion) {
    *builtByRelease = TOLVANIK_BUILT_BY_RELEASE;
    *targetApiVersion = TOLVANIK_TARGET_API_VERSION;
}
#endif
