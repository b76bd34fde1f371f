// startup_host_win [MUTEX]: a minimal host. Loads Ormisto.dll from its own
// folder, as the station's host does, and reports through its exit code:
//   3  loaded, the exports found by name and ordinal, MUTEX (when given) held
//      while loaded and gone after unloading
//   1  the module did not load          4  an export is missing
//   5  MUTEX not held while loaded      6  MUTEX still held after unloading
// The module's own start-up may end the process first, with exit code 0.
#include <windows.h>

#include <string>

namespace {

bool MutexExists(const char* name) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

bool HasExport(HMODULE module, const char* name, WORD ordinal) {
    const FARPROC byName = GetProcAddress(module, name);
    return byName != nullptr && byName == GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

}  // namespace

int main(int argc, char** argv) {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    folder.resize(folder.find_last_of('\\'));
    HMODULE module = LoadLibraryA((folder + "\\Ormisto.dll").c_str());
    if (module == nullptr) return 1;
    if (!HasExport(module, "StartAutoTerm", 1) || !HasExport(module, "StopAutoTerm", 2) ||
        !HasExport(module, "EndTransEx", 3))
        return 4;
    if (argc > 1 && !MutexExists(argv[1])) return 5;
    FreeLibrary(module);
    if (argc > 1 && MutexExists(argv[1])) return 6;
    return 3;
}
