// How a module exports its entry point, on each platform.
#pragma once

#if defined(_WIN32)
#define TOLVANIK_EXPORT __declspec(dllexport)
#else
#define TOLVANIK_EXPORT __attribute__((visibility("default")))
#endif
