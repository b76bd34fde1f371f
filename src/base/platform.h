#pragma once
// The one place that decides platform macros; nothing else tests the compiler or OS.

#if defined(_WIN32)
#define ORMISTO_WINDOWS 1
#define ORMISTO_EXPORT extern "C" __declspec(dllexport)
#else
#define ORMISTO_POSIX 1
#define ORMISTO_EXPORT extern "C" __attribute__((visibility("default")))
#endif
