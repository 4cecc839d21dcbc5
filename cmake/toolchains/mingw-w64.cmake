# What the two Windows toolchain files share: MinGW-w64 for the triple TOLVANIK_MINGW, static linking, Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TOLVANIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVANIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVANIK_MINGW}-windres)
set(CMAKE_DLLTOOL ${TOLVANIK_MINGW}-dlltool)
set(CMAKE_OBJDUMP ${TOLVANIK_MINGW}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked statically: a module that needs the compiler's runtime DLLs
# (libstdc++, libgcc, winpthread) does not load in a host that lacks them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env;WINEDEBUG=-all;wine)
set(TOLVANIK_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")
