#pragma once
// The one place that decides platform macros; nothing else tests the compiler or OS.

#if defined(_WIN32)
#define ORMISTO_WINDOWS 1
// The plug-in's exports are named, numbered and left undecorated by Ormisto.def.
#define ORMISTO_EXPORT extern "C"
// A C function that another module of the build looks up by name.
#define ORMISTO_PUBLIC extern "C" __declspec(dllexport)
#else
#define ORMISTO_POSIX 1
#define ORMISTO_EXPORT extern "C" __attribute__((visibility("default")))
#define ORMISTO_PUBLIC extern "C" __attribute__((visibility("default")))
#endif

// The host calls the exports with arguments on the stack that the callee
// removes; only 32-bit x86 has a choice of conventions.
#if defined(_WIN32) && defined(__i386__)
#define ORMISTO_STDCALL __attribute__((stdcall))
#else
#define ORMISTO_STDCALL
#endif
