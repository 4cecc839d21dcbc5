# Cross-builds for 64-bit Windows with MinGW-w64, the module for 64-bit MATLAB (size_t host index, versioned routines); tests run under Wine.
set(TOLVANIK_MINGW x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

set(TOLVANIK_HOST_INDEX SIZE_T CACHE STRING "The host's sparse index type: INT32, SIZE_T or INT64")
# The module for 64-bit MATLAB: its versioned routines and its API version export.
set(TOLVANIK_HOST_MATLAB64 ON CACHE BOOL "Build for 64-bit MATLAB: its versioned routines and its API version export")
