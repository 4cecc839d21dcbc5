# Cross-builds the kernel and its tests for 64-bit ARM Linux with Debian's cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64;-L;/usr/aarch64-linux-gnu)

# No host to build the module for here: the kernel and, through the stand-in
# host, the gateway, at Octave's 64-bit signed index.
set(TOLVANIK_MODULE OFF CACHE BOOL "Build the module for the host")
set(TOLVANIK_HOST_INDEX INT64 CACHE STRING "The host's sparse index type: INT32, SIZE_T or INT64")
set(TOLVANIK_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")
