#include <windows.h>

#include <exception>
#include <string>
#include <utility>

#include "base/module_thread.h"
#include "plugin/module_services.h"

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

namespace {

// The module's handle, also one more reference to it when `addReference`.
HMODULE Self(bool addReference) {
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                        (addReference ? 0 : GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&Self), &self);
    return self;
}

}  // namespace

void AddModuleReference() {
    Self(true);
}

void ReleaseModuleReference() {
    if (HMODULE self = Self(false)) FreeLibrary(self);
}

// The thread holds a reference of its own while it runs, so the one that
// `work`'s objects held can go from inside it.
bool RunThenReleaseModule(std::function<void()> work) {
    try {
        ModuleThread thread([work = std::move(work)] {
            try {
                work();
            } catch (...) {  // NOLINT(bugprone-empty-catch): `work` reports its own failures
            }
            ReleaseModuleReference();
        });
        thread.LetGo();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ormisto::module_platform
