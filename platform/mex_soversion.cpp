// The version of Octave's MEX library that Octave 10 and later find in a .mex before they load it, as mkoctfile --mex records it.
#include "export.h"

#ifndef TOLVANIK_OCTMEX_SOVERSION
#error "TOLVANIK_OCTMEX_SOVERSION, the SOVERSION of the liboctmex that the module links, is not set"
#endif

// Octave refuses a .mex without this symbol ("No SOVERSION found") and one
// whose number is not its own liboctmex's, whose interface may differ.
extern "C" TOLVANIK_EXPORT const int __octave_mex_soversion__ = TOLVANIK_OCTMEX_SOVERSION;
