#include <windows.h>

#include <string>

#include "shell/module_services.h"

namespace ormisto::module_platform {

namespace {

constexpr const char* kUtilityLibraryName = "zoZivad.dll";

}  // namespace

std::string HostExecutablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: the path is longer than the buffer
    }
}

// The ANSI functions already speak the system's code page.
std::string PathText(const std::string& path) {
    return path;
}

Handle CreateInstanceMutex(const std::string& name) {
    // Opens the existing mutex when another process of the same executable made it.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    return mutex == nullptr ? kNoHandle : reinterpret_cast<Handle>(mutex);
}

void CloseInstanceMutex(Handle mutex) {
    CloseHandle(reinterpret_cast<HANDLE>(mutex));
}

// By absolute path from the host executable's folder: a library of that name
// planted in the current folder or on PATH is never taken instead. The altered
// search lets the library find its own dependencies beside itself.
Handle LoadUtilityLibrary(const std::string& hostExePath) {
    const auto slash = hostExePath.find_last_of("\\/");
    if (slash == std::string::npos) return kNoHandle;
    const std::string path = hostExePath.substr(0, slash + 1) + kUtilityLibraryName;
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return library == nullptr ? kNoHandle : reinterpret_cast<Handle>(library);
}

void FreeUtilityLibrary(Handle library) {
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}

void EndHostProcess() {
    ExitProcess(0);
}

// A library that the host frees runs its unload under the loader's lock, where
// no thread can end and so none can be joined: pinned, the library is never
// unmapped, and its threads finish on their own or end with the process.
void KeepModuleLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepModuleLoaded), &self);
}

}  // namespace ormisto::module_platform
