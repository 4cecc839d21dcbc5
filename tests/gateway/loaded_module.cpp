// The gateway's tests through a module that the driver loads, as a host does (LoadLibrary on Windows, dlopen on Linux): module_test MODULE.
#include <gtest/gtest.h>

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "standin.h"

namespace {

typedef void (*ApiVersion)(unsigned int* builtByRelease, unsigned int* targetApiVersion);

#if defined(_WIN32)
void* load(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
unsigned long loadError() { return GetLastError(); }
#else
void* load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* symbol(void* module, const char* name) { return dlsym(module, name); }
const char* loadError() { return dlerror(); }
#endif

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: module_test MODULE\n");
        return 2;
    }
    void* const module = load(argv[1]);
    if (module == nullptr) {
#if defined(_WIN32)
        std::fprintf(stderr, "module_test: %s does not load (error %lu)\n", argv[1], loadError());
#else
        std::fprintf(stderr, "module_test: %s does not load (%s)\n", argv[1], loadError());
#endif
        return 2;
    }
    void* const entry = symbol(module, "mexFunction");
    if (entry == nullptr) {
        std::fprintf(stderr, "module_test: %s has no mexFunction\n", argv[1]);
        return 2;
    }
    // A 64-bit MATLAB asks a module that binds to its versioned routines which
    // interface it targets; a 32-bit one never asks, and such a module has
    // nothing else to export.
    void* const version = symbol(module, "mexfilerequiredapiversion");
#if defined(TOLVANIK_HOST_MATLAB64)
    if (version == nullptr) {
        std::fprintf(stderr, "module_test: %s has no mexfilerequiredapiversion\n", argv[1]);
        return 2;
    }
    unsigned int release = 0, api = 0;
    reinterpret_cast<ApiVersion>(version)(&release, &api);
    if (release != 0x2017b || api != 0x07300000) {
        std::fprintf(stderr, "module_test: %s gives release 0x%x and interface 0x%08x, not 0x2017b and 0x07300000\n",
                     argv[1], release, api);
        return 2;
    }
#else
    if (version != nullptr) {
        std::fprintf(stderr, "module_test: %s exports mexfilerequiredapiversion\n", argv[1]);
        return 2;
    }
#endif
    standin::entryPoint = reinterpret_cast<standin::MexFunction>(entry);
    return RUN_ALL_TESTS();
}
