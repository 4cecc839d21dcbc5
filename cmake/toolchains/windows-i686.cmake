# Cross-builds for 32-bit Windows, the module's own platform (32-bit host index), with MinGW-w64; tests run under Wine.
set(TOLVANIK_MINGW i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# x87 arithmetic would round intermediate values otherwise than the formula's doubles;
# hosts built by other compilers may call with a stack aligned to 4 bytes only.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

set(TOLVANIK_HOST_INDEX INT32 CACHE STRING "The host's sparse index type: INT32, SIZE_T or INT64")
