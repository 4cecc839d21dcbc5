// The gateway's tests through a module DLL that the driver loads, as a host on Windows does: tests module_test MODULE.
#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

#include "standin.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: module_test MODULE\n");
        return 2;
    }
    const HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "module_test: %s does not load (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    const FARPROC entry = GetProcAddress(module, "mexFunction");
    if (entry == nullptr) {
        std::fprintf(stderr, "module_test: %s has no mexFunction\n", argv[1]);
        return 2;
    }
    standin::entryPoint = reinterpret_cast<standin::MexFunction>(reinterpret_cast<void (*)()>(entry));
    return RUN_ALL_TESTS();
}
