#pragma once
// What runs when the host loads the plug-in, before any export can be called:
// a named mutex marks the host's executable, and the host installation's
// database utility library must load, or the plug-in refuses to run and the
// host process ends. Both are released when the plug-in is unloaded.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ormisto {

inline constexpr std::string_view kMutexPrefix = "ZOZivadMutex";

// Prefix + the lower-cased path, doubled backslashes collapsed, and the
// characters a mutex name must not carry replaced by "_".
std::string MakeMutexName(std::string_view prefix, std::string_view exePath);

// Start-up at load, in this order: the mutex, then the utility library (or the
// refusal, which does not return). Unload releases both.
void LoadModuleServices();
void UnloadModuleServices();

// Said by the platform's unload hook when the process itself is ending rather
// than the host unloading the plug-in: the system has ended every other thread
// already, possibly inside a lock of its own, so nothing may be waited for.
void NoteProcessEnding();
bool ProcessEnding();

// The platform's side (module_services_posix.cpp / module_services_win.cpp).
namespace module_platform {

// A platform handle as a number; kNoHandle when there is none.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Full path of the host process's executable (not of the plug-in) as the file
// system spells it; empty when it cannot be found.
std::string HostExecutablePath();
// That path as text in the system's code page (Windows-1251), for the mutex name.
std::string PathText(const std::string& path);
// Creates the named mutex or opens the existing one; kNoHandle when neither works.
Handle CreateInstanceMutex(const std::string& name);
void CloseInstanceMutex(Handle mutex);
// Loads the utility library from the folder of the host executable, never
// through the library search path; kNoHandle when it does not load.
Handle LoadUtilityLibrary(const std::string& hostExePath);
void FreeUtilityLibrary(Handle library);
// Ends the host process with exit code 0 at once, running none of its exit handlers.
[[noreturn]] void EndHostProcess();
// Keeps the module in the process until the process ends, however often the
// host unloads it: threads still running on it must not lose their code.
void KeepModuleLoaded();
// One reference of the module's own to itself, held while something of the
// module may run without the host knowing (a started console table and its
// threads): the host's FreeLibrary then neither unmaps running code nor waits
// for it under the loader's lock. Where unloading can wait for threads (POSIX)
// these do nothing.
void AddModuleReference();
// Gives one back; only where the caller's code stays mapped meanwhile (on a
// thread of the host's call into the module).
void ReleaseModuleReference();
// Runs `work` on a thread of its own that, once `work` is done, gives back one
// reference of the module as it ends (the reference that `work`'s objects
// held), so the module may be unloaded under it without returning into freed
// code. False where there is no such thread: `work` has not run then.
bool RunThenReleaseModule(std::function<void()> work);

}  // namespace module_platform

}  // namespace ormisto
